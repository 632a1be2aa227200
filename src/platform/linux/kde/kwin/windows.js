// Reports this session's top-level windows to Tarnwhistle: each window's identity, whether it is
// minimised, and the active one, sent again whenever one of them changes. Works with the
// scripting API of KWin 5.27 (clientList, clientAdded, clientActivated) and KWin 6 (windowList,
// windowAdded, windowActivated). The program fills in its bus name.
const service = "@SERVICE@";
const path = "/dev/tarnwhistle/KWinWindows";
const iface = "dev.tarnwhistle.KWinWindows";
const six = typeof workspace.windowList === "function";

function allWindows() {
    return six ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return six ? workspace.activeWindow : workspace.activeClient;
}

// KWin 5 hands some strings over as byte arrays.
function text(value) {
    if (value === undefined || value === null) return "";
    if (typeof value === "string") return value;
    if (value instanceof ArrayBuffer) {
        let s = "";
        for (const byte of new Uint8Array(value)) s += String.fromCharCode(byte);
        try {
            return decodeURIComponent(escape(s));
        } catch (e) {
            return s;
        }
    }
    return String(value);
}

function listed(w) {
    return !!w && (w.normalWindow || w.dialog);
}

function describe(w) {
    return {
        id: String(w.internalId),
        desktopFileName: text(w.desktopFileName),
        resourceClass: text(w.resourceClass),
        resourceName: text(w.resourceName),
        pid: w.pid,
        minimized: !!w.minimized,
    };
}

function report(removed) {
    const windows = allWindows().filter(w => listed(w) && w !== removed).map(describe);
    const active = activeWindow();
    const activeId = listed(active) && active !== removed ? String(active.internalId) : "";
    callDBus(service, path, iface, "Report", JSON.stringify({windows: windows, active: activeId}));
}

function follow(w) {
    const changed = () => report();
    for (const name of ["minimizedChanged", "desktopFileNameChanged", "windowClassChanged",
                        "windowTypeChanged"]) {
        if (w[name]) w[name].connect(changed);
    }
    // KWin 5 tells minimising through these instead.
    if (!w.minimizedChanged) {
        if (w.clientMinimized) w.clientMinimized.connect(changed);
        if (w.clientUnminimized) w.clientUnminimized.connect(changed);
    }
}

allWindows().forEach(follow);
const added = six ? workspace.windowAdded : workspace.clientAdded;
const removed = six ? workspace.windowRemoved : workspace.clientRemoved;
const activated = six ? workspace.windowActivated : workspace.clientActivated;
added.connect(w => {
    follow(w);
    report();
});
removed.connect(w => report(w));
activated.connect(() => report());
report();
