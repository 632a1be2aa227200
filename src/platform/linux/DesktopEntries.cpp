/*
 * Builds and keeps the index of installed application entries. defaultFolders gives the
 * applications folders in precedence order, and the constructor watches them; any change to a
 * watched folder marks the index stale and emits changed. index() rebuilds only when stale: it
 * walks each folder, lets the first folder that claims an id keep it, parses each file, and then
 * fills the lookup tables with shown entries before NoDisplay ones. programIndex adds the
 * executable table only when a window lookup first needs it, and desktopIdFor tries the tables in
 * turn until one hits.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <map>

namespace tw {

namespace {

// Keeps only the absolute, cleaned entries of a colon-separated list, so "a::/usr/share/" gives
// just "/usr/share".
QStringList absolutePaths(const QString& list) {
    QStringList out;
    for (const QString& p : list.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(p)) out << QDir::cleanPath(p);
    }
    return out;
}

// Reads at most 256 KiB and gives an empty array when the file cannot be opened; parseDesktopEntry
// turns that into Kind::other, and index() has already marked the id as taken by then.
QByteArray readEntryFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(256 * 1024);
}

// The executable a program name runs: an absolute path as it is, a bare name through PATH; with
// links resolved, as /proc shows a running executable.
QString canonicalProgram(const QString& program) {
    // An empty program, a relative path with a slash ("bin/foo"), or a name PATH does not hold
    // gives empty, and programIndex skips it.
    if (program.isEmpty()) return {};
    QString path = program;
    if (!QDir::isAbsolutePath(program)) {
        if (program.contains(u'/')) return {};
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) return {};
    }
    // canonicalFilePath resolves links and is empty for a file that does not exist, so an Exec
    // path that names a missing file yields nothing.
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace

// XDG_DATA_HOME counts only when it is absolute, else ~/.local/share is used; XDG_DATA_DIRS falls
// back to /usr/local/share and /usr/share when it holds no absolute entry. Each base gets
// "/applications" appended, and the first of any duplicates is kept, so the list stays in
// precedence order.
QStringList DesktopEntries::defaultFolders() {
    QStringList bases;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(home)) {
        bases << QDir::cleanPath(home);
    } else {
        bases << QDir::homePath() + QStringLiteral("/.local/share");
    }
    QStringList dirs = absolutePaths(qEnvironmentVariable("XDG_DATA_DIRS"));
    if (dirs.isEmpty()) dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    bases << dirs;
    QStringList folders;
    for (const QString& b : bases) {
        const QString f = b + QStringLiteral("/applications");
        if (!folders.contains(f)) folders << f;
    }
    return folders;
}

DesktopEntries::DesktopEntries(QStringList folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {
    // Only marks the index stale, so it is rebuilt at its next use. The watch list is rebuilt
    // because a folder made after the last watchFolders call is not watched yet.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        stale_ = true;
        watchFolders();  // subfolders come and go
        Q_EMIT changed();
    });
    watchFolders();
}

void DesktopEntries::watchFolders() {
    // Drops every watch first so that the list is built fresh each time and folders that are gone
    // stop being watched.
    const QStringList old = watcher_.directories();
    if (!old.isEmpty()) watcher_.removePaths(old);
    QStringList paths;
    for (const QString& folder : std::as_const(folders_)) {
        if (!QFileInfo(folder).isDir()) {
            // A folder made later (a first program installed for this user) shows in its parent.
            const QString parent = QFileInfo(folder).absolutePath();
            // When the parent is missing too, nothing is watched for that folder until a later
            // watchFolders call.
            if (QFileInfo(parent).isDir()) paths << parent;
            continue;
        }
        paths << folder;
        // Subfolders are watched as well because a directory watch reports changes to its direct
        // contents only, and entry files below them give ids such as "kde-okular".
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) paths << it.next();
    }
    // A parent added for a missing folder can also be a folder or subfolder already in the list.
    paths.removeDuplicates();
    if (!paths.isEmpty()) watcher_.addPaths(paths);
}

// Sets stale_ first so that the folders are read even when no change was seen.
void DesktopEntries::reload() {
    stale_ = true;
    watchFolders();
    index();
}

// Returns the cached index until a watched change or reload marks it stale. A rebuild replaces the
// whole index, byProgram included, so the program table is made again when it is next needed.
const DesktopEntries::Index& DesktopEntries::index() const {
    if (!stale_) return index_;
    stale_ = false;
    Index fresh;
    const QString locale = QLocale::system().name();
    QSet<QString> seen;  // ids taken by a folder of higher precedence, deleted ones included
    for (const QString& folder : folders_) {
        std::map<QString, QString> files;  // id → file, in id order
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString id = desktopIdOf(folder, file);
            // emplace keeps the first file the iterator meets when two paths map to one id
            // ("a/b.desktop" and "a-b.desktop" both give "a-b").
            if (!id.isEmpty() && !seen.contains(id)) files.emplace(id, file);
        }
        for (const auto& [id, file] : files) {
            // The id is taken whatever the file holds, so a Hidden=true or non-application entry
            // still hides the same id in later folders.
            seen.insert(id);
            ParsedDesktopEntry parsed = parseDesktopEntry(readEntryFile(file), id, locale);
            if (parsed.kind != ParsedDesktopEntry::Kind::application) continue;
            parsed.entry.file = file;
            // byId stores the slot the entry is appended to on the next line.
            fresh.byId.insert(id, fresh.entries.size());
            fresh.entries << parsed.entry;
        }
    }
    // Shown entries first, so that a helper entry with the same window class loses.
    for (const bool hidden : {false, true}) {
        // Within each pass the entries stay in precedence order and contains() keeps the first
        // hit, so each key maps to the earliest shown entry, and only otherwise to the earliest
        // NoDisplay one.
        for (const DesktopEntry& e : std::as_const(fresh.entries)) {
            if (e.noDisplay != hidden) continue;
            if (!e.startupWMClass.isEmpty() && !fresh.byStartupWMClass.contains(e.startupWMClass))
                fresh.byStartupWMClass.insert(e.startupWMClass, e.id);
            const QString lowerClass = e.startupWMClass.toLower();
            if (!lowerClass.isEmpty() && !fresh.byLowerStartupWMClass.contains(lowerClass))
                fresh.byLowerStartupWMClass.insert(lowerClass, e.id);
            // Every entry gets a byLowerId key, because index() never stores an empty id.
            const QString lower = e.id.toLower();
            if (!fresh.byLowerId.contains(lower)) fresh.byLowerId.insert(lower, e.id);
        }
    }
    index_ = std::move(fresh);
    return index_;
}

// Made at the first call after each rebuild and kept in the mutable index, because it touches the
// file system for every entry. It uses the same order as the other tables: shown first, and the
// first entry wins.
const QHash<QString, QString>& DesktopEntries::programIndex() const {
    index();
    Index& idx = index_;
    if (!idx.byProgram) {
        QHash<QString, QString> byProgram;
        for (const bool hidden : {false, true}) {
            for (const DesktopEntry& e : std::as_const(idx.entries)) {
                if (e.noDisplay != hidden) continue;
                const QString path = canonicalProgram(e.program);
                if (!path.isEmpty() && !byProgram.contains(path)) byProgram.insert(path, e.id);
            }
        }
        idx.byProgram = std::move(byProgram);
    }
    return *idx.byProgram;
}

// Copies the entries and sorts them by id, since the index keeps them in precedence order.
QList<DesktopEntry> DesktopEntries::entries() const {
    QList<DesktopEntry> all = index().entries;
    std::sort(all.begin(), all.end(),
              [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    return all;
}

QList<DesktopEntry> DesktopEntries::shown() const {
    QList<DesktopEntry> out;
    for (const DesktopEntry& e : index().entries) {
        if (!e.noDisplay) out << e;
    }
    // Sorts by name ignoring case, and by id where two names are equal.
    std::stable_sort(out.begin(), out.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

std::optional<DesktopEntry> DesktopEntries::entry(const QString& id) const {
    const Index& idx = index();
    const auto it = idx.byId.constFind(id);
    if (it == idx.byId.constEnd()) return std::nullopt;
    return idx.entries.at(*it);
}

QString DesktopEntries::desktopIdFor(const WindowIdentity& window) const {
    const Index& idx = index();
    // An empty gtkApplicationId matches nothing, since no stored id is empty.
    if (idx.byId.contains(window.gtkApplicationId)) return window.gtkApplicationId;
    if (!window.kdeDesktopFile.isEmpty()) {
        // Only the file name counts, with ".desktop" dropped:
        // "/usr/share/applications/org.kde.okular.desktop" gives "org.kde.okular".
        QString id = QFileInfo(window.kdeDesktopFile).fileName();
        if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
        if (idx.byId.contains(id)) return id;
    }
    // Each rule tries class before instance and checks both names before the next rule is tried.
    const QString names[] = {window.wmClass, window.wmInstance};
    for (const QString& n : names) {
        if (n.isEmpty()) continue;
        if (const auto it = idx.byStartupWMClass.constFind(n); it != idx.byStartupWMClass.cend())
            return *it;
    }
    for (const QString& n : names) {
        if (n.isEmpty()) continue;
        if (const auto it = idx.byLowerId.constFind(n.toLower()); it != idx.byLowerId.cend())
            return *it;
    }
    // KWin tells X11 windows' classes in lower case.
    for (const QString& n : names) {
        if (n.isEmpty()) continue;
        const auto it = idx.byLowerStartupWMClass.constFind(n.toLower());
        if (it != idx.byLowerStartupWMClass.cend()) return *it;
    }
    if (!window.executable.isEmpty()) {
        // Canonicalized so that it matches canonicalProgram's output. The raw path is used when
        // canonicalFilePath gives empty.
        const QString exe = QFileInfo(window.executable).canonicalFilePath();
        const QHash<QString, QString>& byProgram = programIndex();
        if (const auto it = byProgram.constFind(exe.isEmpty() ? window.executable : exe);
            it != byProgram.cend())
            return *it;
    }
    return {};
}

}  // namespace tw
