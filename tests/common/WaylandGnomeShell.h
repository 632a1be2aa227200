#pragma once

// GNOME Shell (run with --unsafe-mode by scripts/with-wayland): its windows read with the Shell's
// Eval, keys through Mutter's RemoteDesktop interface (the one GNOME's remote desktop uses), the
// pointer as a virtual device of the Shell's seat, screenshots through the Shell's Screenshot
// interface.

#include <xkbcommon/xkbcommon.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/WaylandCompositor.h"

namespace tw::test::wayland {

class GnomeShell : public WaylandCompositor {
public:
    GnomeShell() : bus_(QDBusConnection::sessionBus()) {}
    ~GnomeShell() override {
        if (!session_.isEmpty()) remoteDesktop(QStringLiteral("Stop"), {});
    }

    QString name() const override { return QStringLiteral("gnome-shell"); }

    // Evaluates JavaScript in the Shell; returns its value as JSON text, nullopt if it threw.
    std::optional<QString> eval(const QString& script) {
        const QDBusMessage reply =
            call(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                 QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"), {script});
        if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool()) {
            fail(QStringLiteral("Eval failed: ") + reply.errorMessage() +
                 reply.arguments().value(1).toString());
            return std::nullopt;
        }
        return reply.arguments().value(1).toString();
    }

    std::optional<QList<Window>> windows() override {
        const auto json = eval(QStringLiteral(R"JS((() => {
const Meta = imports.gi.Meta;
const all = global.get_window_actors().map(a => a.meta_window);
const stacked = global.display.sort_windows_by_stacking(all);
const ordinary = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];
return JSON.stringify(all.map(w => {
    const r = w.get_frame_rect();
    return {handle: String(w.get_stable_sequence()), appId: w.get_wm_class() || "",
            title: w.get_title() || "",
            xwayland: w.get_client_type() === Meta.WindowClientType.X11,
            x: r.x, y: r.y, width: r.width, height: r.height, focused: w.has_focus(),
            minimized: w.minimized, keepAbove: w.is_above(), skipTaskbar: w.is_skip_taskbar(),
            normal: ordinary.includes(w.get_window_type()), stacking: stacked.indexOf(w)};
}));
})())JS"));
        if (!json) return std::nullopt;
        // Eval answers with the value as JSON: here a string holding the list's JSON.
        const QString list =
            QJsonDocument::fromJson("[" + json->toUtf8() + "]").array().at(0).toString();
        QList<std::pair<Window, int>> stack;
        for (const QJsonValue& v : QJsonDocument::fromJson(list.toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            Window w = windowFromJson(o);
            // Mutter gives a Wayland window's app id as its class.
            w.appId = o.value(QStringLiteral("appId")).toString();
            w.xwayland = o.value(QStringLiteral("xwayland")).toBool();
            stack.append({w, o.value(QStringLiteral("stacking")).toInt()});
        }
        return withOnTop(std::move(stack), true);
    }

    bool minimize(const Window& window) override {
        return withWindow(window, QStringLiteral("w.minimize()"));
    }

    bool pressKeys(const QString& combination) override {
        QList<quint32> held;
        bool ok = true;
        for (const QString& part : splitCombination(combination)) {
            const quint32 sym = keysym(part);
            if (sym == XKB_KEY_NoSymbol) {
                ok = fail(QStringLiteral("no key named ") + part);
                break;
            }
            if (!(ok = key(sym, true))) break;
            held.prepend(sym);
        }
        for (quint32 sym : held) ok = key(sym, false) && ok;
        return ok;
    }

    // Mutter finds each keysym's key and the level modifiers it needs.
    bool activate(const Window& window) override {
        return withWindow(window, QStringLiteral("w.activate(global.get_current_time())"));
    }
    bool typeText(const QString& text) override {
        for (const char32_t c : text.toUcs4()) {
            const quint32 sym = c == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
            if (!key(sym, true) || !key(sym, false)) return false;
        }
        return true;
    }

    // The pointer is a virtual pointer device of the Shell's own seat (scripts/with-wayland
    // makes it at the start, so that every window starts with a pointer on the seat), moved
    // through Eval by the distance from where the Shell has it (Mutter 48 moved to a place, it
    // reaches an XWayland window but never leaves it for X), again until it is there. It counts as
    // there once the stage has found what is under it: then the window below has heard it come.
    // Clicks go through Mutter's RemoteDesktop (Mutter 48 passes those of the Shell's virtual
    // pointer to no XWayland window).
    bool movePointer(const QPoint& to, bool click = false) override {
        std::optional<PointerState> at = pointer();
        for (int step = 0; step < 3 && at && at->place != to; ++step) {
            const QPoint from = at->place;
            if (!eval(kPointerScript + QStringLiteral("pointer.notify_relative_motion("
                                                      "GLib.get_monotonic_time(), %1, %2); true")
                                           .arg(to.x() - from.x())
                                           .arg(to.y() - from.y()))) {
                return false;
            }
            waitUntil([&] { return (at = pointer()) && at->place != from && at->picked; },
                      kEventWaitMs);
        }
        if (at && at->place == to && !at->picked) {
            waitUntil([&] { return (at = pointer()) && at->picked; }, kEventWaitMs);
        }
        if (!at || at->place != to || !at->picked) {
            return fail(
                QStringLiteral("the pointer did not arrive at %1,%2").arg(to.x()).arg(to.y()));
        }
        for (const bool pressed : {true, false}) {
            if (!click) break;
            if (!startSession()) return false;
            const QDBusMessage reply =
                remoteDesktop(QStringLiteral("NotifyPointerButton"), {int(0x110), pressed});
            if (reply.type() != QDBusMessage::ReplyMessage) {
                return fail(QStringLiteral("Mutter refused the click: ") + reply.errorMessage());
            }
        }
        return true;
    }

    bool screenshot(const QString& pngPath) override {
        const QDBusMessage reply = call(QStringLiteral("org.gnome.Shell.Screenshot"),
                                        QStringLiteral("/org/gnome/Shell/Screenshot"),
                                        QStringLiteral("org.gnome.Shell.Screenshot"),
                                        QStringLiteral("Screenshot"), {false, false, pngPath});
        if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool()) {
            return fail(QStringLiteral("GNOME Shell took no screenshot: ") + reply.errorMessage());
        }
        return true;
    }

private:
    // Runs `action` on the window (`w` in the script); false when the Shell has no such window.
    bool withWindow(const Window& window, const QString& action) {
        const auto done = eval(QStringLiteral(R"JS((() => {
const w = global.get_window_actors().map(a => a.meta_window)
    .find(w => String(w.get_stable_sequence()) === "%1");
if (w) %2;
return !!w;
})())JS")
                                   .arg(window.handle, action));
        if (!done) return false;
        return *done == QLatin1String("true") ||
               fail(QStringLiteral("GNOME Shell has no such window"));
    }

    static quint32 keysym(const QString& name) {
        static const QHash<QString, quint32> modifiers{
            {QStringLiteral("ctrl"), XKB_KEY_Control_L},
            {QStringLiteral("control"), XKB_KEY_Control_L},
            {QStringLiteral("alt"), XKB_KEY_Alt_L},
            {QStringLiteral("shift"), XKB_KEY_Shift_L},
            {QStringLiteral("super"), XKB_KEY_Super_L},
            {QStringLiteral("logo"), XKB_KEY_Super_L},
            {QStringLiteral("meta"), XKB_KEY_Super_L},
            {QStringLiteral("altgr"), XKB_KEY_ISO_Level3_Shift}};
        const auto it = modifiers.find(name);
        if (it != modifiers.end()) return *it;
        return xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        return bus_.call(message, QDBus::Block, kEventWaitMs);
    }

    QDBusMessage remoteDesktop(const QString& method, const QVariantList& args) {
        return call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session_,
                    QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method, args);
    }

    // A remote desktop session (with a keyboard) lives as long as the test's connection to the
    // bus: one for all.
    bool startSession() {
        if (session_.isEmpty()) {
            const QDBusMessage created = call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                              QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                              QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                              QStringLiteral("CreateSession"), {});
            if (created.type() != QDBusMessage::ReplyMessage) {
                return fail(QStringLiteral("no remote desktop session: ") + created.errorMessage());
            }
            session_ = qdbus_cast<QDBusObjectPath>(created.arguments().value(0)).path();
            const QDBusMessage started = remoteDesktop(QStringLiteral("Start"), {});
            if (started.type() != QDBusMessage::ReplyMessage) {
                session_.clear();
                return fail(QStringLiteral("the remote desktop session did not start: ") +
                            started.errorMessage());
            }
        }
        return true;
    }

    bool key(quint32 sym, bool pressed) {
        if (!startSession()) return false;
        const QDBusMessage reply =
            remoteDesktop(QStringLiteral("NotifyKeyboardKeysym"), {sym, pressed});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return fail(QStringLiteral("Mutter refused the key: ") + reply.errorMessage());
        }
        return true;
    }

    struct PointerState {
        QPoint place;  // where the Shell has it
        bool picked;   // the stage has found what is under it there
    };
    std::optional<PointerState> pointer() {
        const auto json = eval(kPointerScript + QStringLiteral(R"JS(
const [x, y] = global.get_pointer();
// The actor the stage last found under the pointer, and the one a pick finds there now: the same
// once the stage has taken in the motion.
const found = global.stage.get_device_actor(seat.get_pointer(), null);
const under = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y);
[x, y, found === under])JS"));
        if (!json) return std::nullopt;
        const QJsonArray state = QJsonDocument::fromJson(json->toUtf8()).array();
        if (state.size() != 3) return std::nullopt;
        return PointerState{QPoint(state.at(0).toInt(), state.at(1).toInt()), state.at(2).toBool()};
    }

    // Script lines giving `seat` and `pointer`, the virtual pointer made once per Shell.
    static inline const QString kPointerScript = QStringLiteral(R"JS(
const Clutter = imports.gi.Clutter;
const GLib = imports.gi.GLib;
const seat = (global.stage.context ? global.stage.context.get_backend()
                                   : Clutter.get_default_backend()).get_default_seat();
if (!global._twTestPointer)
    global._twTestPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
const pointer = global._twTestPointer;
)JS");

    QDBusConnection bus_;
    QString session_;
};

}  // namespace tw::test::wayland
