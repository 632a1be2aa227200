// Minimises the windows Tarnwhistle names, then tells it that it is done. The program fills in
// its bus name, the windows' ids and this script's name.
const service = "@SERVICE@";
const ids = @IDS@;
const windows = typeof workspace.windowList === "function" ? workspace.windowList()
                                                           : workspace.clientList();
for (const w of windows) {
    if (ids.indexOf(String(w.internalId)) >= 0 && !w.minimized) w.minimized = true;
}
callDBus(service, "/dev/tarnwhistle/KWinWindows", "dev.tarnwhistle.KWinWindows", "Done",
         "@PLUGIN@");
