// The Shell side of Tarnwhistle: what the program needs to know and do about the applications
// on a GNOME Wayland session, where only the Shell sees every window. It answers on the session
// bus as dev.tarnwhistle.Shell at /dev/tarnwhistle/Shell, with the application in front, the
// running applications, minimising one and whether one is hidden, and it tells when the front
// application changes and when an application shows its first window. Nothing more: it runs no
// code it is sent and touches no window but those of the application it is asked about.
//
// An application is a desktop id as the Shell's window tracker gives it ("foot.desktop") and a
// process id; windows the tracker matched to no installed application have an empty id.

const BUS_NAME = 'dev.tarnwhistle.Shell';
const OBJECT_PATH = '/dev/tarnwhistle/Shell';
const INTERFACE_VERSION = 1;
const INTERFACE_XML = `<node>
  <interface name="dev.tarnwhistle.Shell">
    <property name="Version" type="u" access="read"/>
    <method name="FocusedApp">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="s" name="wm_class" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <method name="RunningApps">
      <arg type="a(ssu)" name="apps" direction="out"/>
    </method>
    <method name="MinimizeApp">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="pid" direction="in"/>
      <arg type="u" name="minimized" direction="out"/>
    </method>
    <method name="IsHidden">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="pid" direction="in"/>
      <arg type="b" name="hidden" direction="out"/>
    </method>
    <signal name="FocusedAppChanged">
      <arg type="s" name="app_id"/>
      <arg type="s" name="wm_class"/>
      <arg type="u" name="pid"/>
    </signal>
    <signal name="AppLaunched">
      <arg type="s" name="app_id"/>
      <arg type="s" name="wm_class"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;

// A desktop id: a file name ending in .desktop, of the characters desktop ids are made of.
const APP_ID = /^[A-Za-z0-9_][A-Za-z0-9_.+-]{0,250}\.desktop$/;
const MAX_PID = 0x3fffffff;
const APP_WINDOW_TYPES = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG,
    Meta.WindowType.MODAL_DIALOG, Meta.WindowType.UTILITY];

class TarnwhistleService {
    constructor() {
        this._exported = null;
        this._ownerId = 0;
        this._handlers = [];
        this._tracked = new Map();    // window → its handler and its application's key
        this._windowsOf = new Map();  // application key → its shown windows
        this._focused = null;
    }

    start() {
        this._tracker = Shell.WindowTracker.get_default();
        for (const w of global.display.list_all_windows()) {
            if (this._counts(w)) {
                this._track(w);
                this._remember(w);
            }
        }
        this._focused = this._describe(global.display.focus_window);
        this._connect(global.window_manager, 'map', (_wm, actor) =>
            this._windowMapped(actor.meta_window));
        this._connect(global.display, 'notify::focus-window', () => this._focusChanged());
        // The tracker may match a window to its application only after it took the focus.
        this._connect(this._tracker, 'notify::focus-app', () => this._focusChanged());

        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._ownerId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    stop() {
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        this._exported?.unexport();
        this._exported = null;
        for (const [object, id] of this._handlers)
            object.disconnect(id);
        this._handlers = [];
        for (const w of [...this._tracked.keys()])
            this._untrack(w);
        this._windowsOf.clear();
        this._focused = null;
    }

    // --- The interface --------------------------------------------------------------------

    get Version() {
        return INTERFACE_VERSION;
    }

    FocusedApp() {
        const f = this._describe(global.display.focus_window);
        return f ? [f.appId, f.wmClass, f.pid] : ['', '', 0];
    }

    RunningApps() {
        const seen = new Map();
        for (const w of global.display.list_all_windows()) {
            if (!this._counts(w))
                continue;
            const d = this._describe(w);
            if (!seen.has(d.key))
                seen.set(d.key, [d.appId, d.wmClass, d.pid]);
        }
        return new GLib.Variant('(a(ssu))', [[...seen.values()]]);
    }

    MinimizeAppAsync(parameters, invocation) {
        const windows = this._windowsFor(parameters, invocation);
        if (!windows)
            return;
        let minimized = 0;
        for (const w of windows) {
            if (w.minimized || !w.can_minimize())
                continue;
            w.minimize();
            minimized++;
        }
        invocation.return_value(new GLib.Variant('(u)', [minimized]));
    }

    IsHiddenAsync(parameters, invocation) {
        const windows = this._windowsFor(parameters, invocation);
        if (!windows)
            return;
        invocation.return_value(new GLib.Variant('(b)', [windows.every(w => w.minimized)]));
    }

    // --- Windows and applications ---------------------------------------------------------

    // The windows of the application named by the call's (app_id, pid), a pid of 0 meaning any
    // process; null, with the call answered as an error, when the arguments are not valid.
    _windowsFor([appId, pid], invocation) {
        if (typeof appId !== 'string' || !APP_ID.test(appId) ||
            !Number.isInteger(pid) || pid < 0 || pid > MAX_PID) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.INVALID_ARGS,
                'Expected a desktop id ending in .desktop and a process id.');
            return null;
        }
        return global.display.list_all_windows().filter(w => {
            if (!this._counts(w))
                return false;
            const d = this._describe(w);
            return d.appId === appId && (pid === 0 || d.pid === pid);
        });
    }

    // A window the user sees as one of an application's: a main window or a dialog in the
    // task list, no menu, popup or tooltip.
    _counts(w) {
        return w && APP_WINDOW_TYPES.includes(w.get_window_type()) && !w.is_skip_taskbar();
    }

    _describe(w) {
        if (!w)
            return null;
        const app = this._tracker.get_window_app(w);
        const appId = app && !app.is_window_backed() ? app.get_id() ?? '' : '';
        const wmClass = w.get_wm_class() ?? '';
        const pid = Math.max(w.get_pid(), 0);
        // Windows without a desktop id are told apart by their class as well.
        const key = `${appId}\n${pid}\n${appId ? '' : wmClass}`;
        return {appId, wmClass, pid, key};
    }

    // Follows a window until it goes.
    _track(w) {
        this._tracked.set(w, {id: w.connect('unmanaged', () => this._untrack(w)), key: null});
    }

    _untrack(w) {
        const tracked = this._tracked.get(w);
        if (!tracked)
            return;
        this._tracked.delete(w);
        w.disconnect(tracked.id);
        const windows = this._windowsOf.get(tracked.key);
        windows?.delete(w);
        if (windows?.size === 0)
            this._windowsOf.delete(tracked.key);
    }

    // Counts a shown window as its application's; whether it is the application's first.
    _remember(w) {
        const key = this._describe(w).key;
        this._tracked.get(w).key = key;
        const windows = this._windowsOf.get(key);
        if (windows) {
            windows.add(w);
            return false;
        }
        this._windowsOf.set(key, new Set([w]));
        return true;
    }

    // A window's application is known once the window maps: a Wayland client names itself
    // only after its window was created.
    _windowMapped(w) {
        if (!this._counts(w) || this._tracked.has(w))
            return;
        this._track(w);
        if (this._remember(w))
            this._emit('AppLaunched', this._describe(w));
    }

    _focusChanged() {
        const d = this._describe(global.display.focus_window);
        if (d?.key === this._focused?.key)
            return;
        this._focused = d;
        this._emit('FocusedAppChanged', d ?? {appId: '', wmClass: '', pid: 0});
    }

    _emit(signal, d) {
        this._exported?.emit_signal(signal,
            new GLib.Variant('(ssu)', [d.appId, d.wmClass, d.pid]));
    }

    _connect(object, signal, handler) {
        this._handlers.push([object, object.connect(signal, handler)]);
    }
}
