/*
 * Builds and installs the native messaging host manifests that let each browser start the host,
 * and finds which supported browsers are installed. `installManifests` gets its folders from
 * `manifestFolders` and its text from `manifest`, and rewrites a file only when its bytes differ.
 * `installedBrowsers` asks `focusBrowserOf` to classify each desktop entry and each known
 * executable on the search path, then returns the matches in `kAllFocusBrowsers` order.
 */
#include "platform/linux/browser/BrowserInstalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "browserlink/LinkMessages.h"
#include "platform/RunningApplications.h"
#include "support/AtomicFile.h"

namespace tw::browserinstalls {

namespace bl = browserlink;

Locations locationsForThisUser() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return Locations{QDir::homePath(), config};
}

// Each browser has one user-level folder: Firefox's is under the home folder, and the Chromium
// family's are under the configuration folder.
QStringList manifestFolders(FocusBrowser browser, const Locations& at) {
    const QString hosts = QStringLiteral("/NativeMessagingHosts");
    switch (browser) {
        case FocusBrowser::firefox:
            return {at.home + QStringLiteral("/.mozilla/native-messaging-hosts")};
        case FocusBrowser::chrome:
            return {at.configHome + QStringLiteral("/google-chrome") + hosts};
        case FocusBrowser::chromium:
            return {at.configHome + QStringLiteral("/chromium") + hosts};
        case FocusBrowser::brave:
            return {at.configHome + QStringLiteral("/BraveSoftware/Brave-Browser") + hosts};
        case FocusBrowser::edge:
            return {at.configHome + QStringLiteral("/microsoft-edge") + hosts};
    }
    // Reached only for a value the switch does not list; such a browser gets no folders, so
    // nothing is installed for it.
    return {};
}

QString manifestFileName() {
    return QLatin1String(bl::kHostName) + QStringLiteral(".json");
}

QByteArray manifest(FocusBrowser browser, const QString& hostExecutable) {
    QJsonObject o;
    o.insert(QStringLiteral("name"), QLatin1String(bl::kHostName));
    o.insert(QStringLiteral("description"),
             QStringLiteral("Tarnwhistle: reads and blanks the front tab during focus"));
    o.insert(QStringLiteral("path"), hostExecutable);
    o.insert(QStringLiteral("type"), QStringLiteral("stdio"));
    // Firefox admits the extension by its id, and the Chromium family by its origin.
    if (browser == FocusBrowser::firefox) {
        o.insert(QStringLiteral("allowed_extensions"),
                 QJsonArray{QLatin1String(bl::kFirefoxExtensionId)});
    } else {
        o.insert(QStringLiteral("allowed_origins"), QJsonArray{bl::chromiumOrigin()});
    }
    // `installManifests` compares these exact bytes with the file on disk, so the same browser and
    // path must always give the same text.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool installManifests(FocusBrowser browser, const QString& hostExecutable, const Locations& at,
                      QString* why) {
    const QByteArray text = manifest(browser, hostExecutable);
    bool ok = true;
    for (const QString& folder : manifestFolders(browser, at)) {
        const QString path = folder + QLatin1Char('/') + manifestFileName();
        QFile existing(path);
        // An identical file is left untouched; a file that is missing or unreadable falls through
        // to being written.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) continue;
        if (!writeFileAtomically(path, text)) {
            ok = false;
            // The other folders are still tried, and `why` holds only the last path that failed.
            if (why) *why = QStringLiteral("cannot write ") + path;
        }
    }
    return ok;
}

namespace {

// Executable names the browsers' packages put on the search path.
const char* const kExecutables[] = {
    "firefox",        "firefox-esr",           "google-chrome", "google-chrome-stable",
    "chromium",       "chromium-browser",      "brave-browser", "brave",
    "microsoft-edge", "microsoft-edge-stable",
};

}  // namespace

QList<FocusBrowser> installedBrowsers(const QStringList& applicationDirs,
                                      const QStringList& searchPath) {
    QList<FocusBrowser> found;
    // Drops unrecognised entries (nullopt) and browsers already found, so a browser with both a
    // desktop entry and an executable appears once.
    const auto add = [&found](std::optional<FocusBrowser> b) {
        if (b && !found.contains(*b)) found.append(*b);
    };
    for (const QString& dir : applicationDirs) {
        const QStringList entries =
            QDir(dir).entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable);
        for (const QString& entry : entries) {
            RunningApplication app;
            // The "*.desktop" filter guarantees the suffix, so chopping 8 characters turns
            // "firefox.desktop" into "firefox".
            app.desktopId = entry.chopped(8);  // without ".desktop"
            add(focusBrowserOf(app));
        }
    }
    for (const QString& dir : searchPath) {
        // An empty entry would otherwise build paths such as "/firefox" at the root.
        if (dir.isEmpty()) continue;
        for (const char* name : kExecutables) {
            const QFileInfo file(dir + QLatin1Char('/') + QLatin1String(name));
            // Directories and files without execute permission are skipped.
            if (!file.isFile() || !file.isExecutable()) continue;
            RunningApplication app;
            app.executable = file.filePath();
            add(focusBrowserOf(app));
        }
    }
    // Restores the fixed case order, so the result does not depend on the order of folders or
    // directory listings.
    QList<FocusBrowser> ordered;
    for (FocusBrowser b : kAllFocusBrowsers) {
        if (found.contains(b)) ordered.append(b);
    }
    return ordered;
}

QList<FocusBrowser> installedBrowsers() {
    return installedBrowsers(
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

}  // namespace tw::browserinstalls
