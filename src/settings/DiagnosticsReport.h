#pragma once

// The plain-text diagnostics report that the user copies into the feedback form or saves: counts
// and flags only. It never holds a focus label, a site, a history day, an e-mail address, a
// token, a topic or a server address of the user's: of the sync website it tells where its address
// came from, and names the address only when it is the one the build came with.

#include <QList>
#include <QString>
#include <optional>

#include "platform/SystemDescription.h"
#include "settings/SettingsTab.h"
#include "support/Instant.h"

namespace tw {

class AppPreferences;
class CloudClient;
class DriftLog;
class TimerModel;
class WebsiteAddress;
struct DisplayInfo;

// What the report is built from, gathered at the moment of the request.
struct DiagnosticsValues {
    QString appVersion;
    QString build;
    SystemDescription system;
    qint64 screenCount = 0;
    QString mode;  // "focus" or "break"
    qint64 phaseMinutes = 0;
    QString runState;  // "running", "paused" or "idle"
    QString tab;       // the selected settings tab; empty: none (the line is left out)
    bool timerRunning = false;
    qint64 sessions = 0;
    qint64 focusMinutes = 0;
    qint64 activeDays = 0;
    qint64 streak = 0;
    qint64 bestStreak = 0;
    qint64 drifts = 0;
    bool connected = false;
    QString websiteSource;  // "packaged", "set by the user" or "none"
    QString website;        // the packaged address when that one is in use; otherwise empty
    bool restored = false;
    QString startPauseShortcut;
    QString showHideShortcut;
    qint64 chimeVolume = 0;  // percent
    bool chimeMuted = false;
    bool celebrations = false;
    bool trayIcon = false;
    bool launchAtLogin = false;
    qint64 hiddenApps = 0;
    qint64 blockedSites = 0;
    bool tickTick = false;
    bool doNotDisturb = false;

    friend bool operator==(const DiagnosticsValues&, const DiagnosticsValues&) = default;
};

// The components the values come from. The cloud client may be absent (not connected then).
struct DiagnosticsSources {
    const TimerModel& model;
    const AppPreferences& preferences;
    const DriftLog* drifts = nullptr;
    const CloudClient* cloud = nullptr;
    // Where the sync website's address comes from; absent: none.
    const WebsiteAddress* website = nullptr;
    QList<DisplayInfo> displays = {};
    std::optional<SettingsTab> tab = {};
    bool launchAtLogin = false;
    SystemDescription system = {};
    QString appVersion = QStringLiteral(TW_VERSION);
    QString build = buildIdentifier();

    // The build this program was made from: the commit its sources were configured from (with
    // "-modified" when they differed from it), or what the packager passed as TW_BUILD_ID;
    // "unknown" without either.
    static QString buildIdentifier();
};

DiagnosticsValues gatherDiagnostics(const DiagnosticsSources& sources, Instant now);

// The report: its lines joined by line feeds, with a final line feed.
QString diagnosticsReport(const DiagnosticsValues& values, Instant now);

namespace diagnostics {

// Writing numbers: "1,234" (a minus sign in front of negative values); the count form "1 day",
// "2 days", "1,000 sessions".
QString grouped(qint64 number);
QString count(qint64 number, const QString& word);
// A labelled line: the label padded (or cut) to 11 characters, then the value.
QString labelled(const QString& label, const QString& value);

// The notes and names of the report's actions.
QString copiedNote();                        // after copying the report
QString savedNote(const QString& fileName);  // "Saved to <name>."
QString saveFailedNote();                    // the file could not be written
QString suggestedFileName();                 // "Tarnwhistle-diagnostics.txt"

}  // namespace diagnostics

}  // namespace tw
