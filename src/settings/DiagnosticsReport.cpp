/*
 * Turns the program's live components into a flat set of values, then turns those values into a
 * plain-text report with its lines in a fixed order. gatherDiagnostics reads the timer model, its
 * focus history and the preferences, plus the drift log, cloud client and website address when
 * they are given, and keeps only counts, flags and short words. diagnosticsReport formats nothing
 * but those values and the given instant, so the same values and instant always give the same
 * text. The diagnostics helpers group digits, choose singular or plural counts and pad labels into
 * a column.
 */
#include "settings/DiagnosticsReport.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "island/IslandGeometry.h"
#include "preferences/AppPreferences.h"
#include "support/Plural.h"
#include "sync/CloudClient.h"
#include "sync/WebsiteAddress.h"
#include "timer/DriftLog.h"
#include "timer/FocusHistory.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

// Width of the label column in labelled(): "Shortcuts" (9 characters) gets two spaces, so every
// value starts in column 12.
constexpr int kLabelWidth = 11;

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Applied to the version and build after trimming, so a blank or whitespace-only value prints as
// the system description's unknown word instead of an empty field.
QString orUnknown(const QString& text) {
    return text.isEmpty() ? SystemDescription::unknown() : text;
}

// The volume in percent, rounded half away from zero; a value that is not a number counts as 0.
qint64 percent(double volume) {
    // Example: 0.375 becomes 37.5, which rounds to 38; an infinite volume stays infinite after
    // rounding and also gives 0. The clamp keeps the double inside qint64's range before the cast,
    // where converting an out-of-range double would be undefined.
    const double p = std::round(volume * 100.0);
    if (!std::isfinite(p)) return 0;
    return static_cast<qint64>(std::clamp(p, -1e15, 1e15));
}

}  // namespace

namespace diagnostics {

QString grouped(qint64 number) {
    // The digits of the magnitude, built from the unsigned value so that the smallest number has
    // one too.
    quint64 magnitude =
        number < 0 ? 0 - static_cast<quint64>(number) : static_cast<quint64>(number);
    QString digits = QString::number(magnitude);
    // Inserts a comma every three digits from the right, moving leftward so earlier indices stay
    // valid: "1234567" gets a comma at 4, then at 1, giving "1,234,567".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    // The sign goes on after grouping, so a comma never lands between the minus and the first
    // digit.
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

// plural() chooses between the bare word and the word with "s" by the number, then the grouped
// number fills %1: count(1000, "session") gives "1,000 sessions".
QString count(qint64 number, const QString& word) {
    return plural(number, QStringLiteral("%1 ") + word, QStringLiteral("%1 ") + word + u's')
        .arg(grouped(number));
}

QString labelled(const QString& label, const QString& value) {
    // With truncation on, a label longer than 11 characters is cut, so the value column never
    // shifts.
    return label.leftJustified(kLabelWidth, QLatin1Char(' '), true) + value;
}

QString copiedNote() {
    return QStringLiteral("Copied. Paste it into the feedback form's Diagnostics field.");
}

QString savedNote(const QString& fileName) {
    return QStringLiteral("Saved to ") + fileName + QLatin1Char('.');
}

QString saveFailedNote() {
    return QStringLiteral("Could not save the report.");
}

QString suggestedFileName() {
    return QStringLiteral("Tarnwhistle-diagnostics.txt");
}

}  // namespace diagnostics

// A TW_BUILD_ID that is defined but blank after trimming also falls back to the unknown word.
QString DiagnosticsSources::buildIdentifier() {
#ifdef TW_BUILD_ID
    const QString id = QStringLiteral(TW_BUILD_ID).trimmed();
    if (!id.isEmpty()) return id;
#endif
    return SystemDescription::unknown();
}

// Reads every source once, at the moment of the call; each optional source that is null
// contributes zero, false or "none" instead of being read.
DiagnosticsValues gatherDiagnostics(const DiagnosticsSources& s, Instant now) {
    using RunState = TimerModel::RunState;
    DiagnosticsValues v;
    v.appVersion = orUnknown(s.appVersion.trimmed());
    v.build = orUnknown(s.build.trimmed());
    v.system = s.system;
    // The number of display entries passed in; an empty list gives 0, printed as "0 screens".
    v.screenCount = s.displays.size();

    const TimerModel& model = s.model;
    // Any mode other than focus is reported as "break", and phaseMinutes follows the same choice.
    const bool focus = model.mode() == TimerModel::Mode::focus;
    v.mode = focus ? QStringLiteral("focus") : QStringLiteral("break");
    v.phaseMinutes = focus ? model.focusMinutes() : model.breakMinutes();
    v.runState = TimerModel::rawValue(model.runState());
    // No tab leaves this empty, which makes diagnosticsReport leave out the Context line.
    v.tab = s.tab ? title(*s.tab) : QString();
    v.timerRunning = model.runState() == RunState::running;
    v.restored = model.didRestoreSession();

    const FocusHistory& history = model.history();
    v.sessions = history.totalSessions();
    // Sums the minutes of every day in the series and counts as active only the days with at least
    // one session.
    for (const FocusDay& day : stats::series(history, now)) {
        v.focusMinutes += day.minutes();
        if (day.sessions >= 1) ++v.activeDays;
    }
    v.streak = stats::currentStreak(history, now);
    v.bestStreak = stats::bestStreak(history);
    // Blocked-site drifts over 7 days counted back from `now`; without a drift log this is 0.
    v.drifts = s.drifts ? s.drifts->totalDrifts(7, now) : 0;
    v.connected = s.cloud && s.cloud->connected();
    // The build's own address is the same for everyone; the user's own server is theirs.
    const auto source = s.website ? s.website->source() : WebsiteAddress::Source::none;
    v.websiteSource = WebsiteAddress::sourceName(source);
    // For any other source, including an address the user set, website stays empty, so the report
    // prints only the source's name.
    if (source == WebsiteAddress::Source::packaged) v.website = s.website->url()->toString();

    const AppPreferences& p = s.preferences;
    v.startPauseShortcut = shortcutDisplayText(p.shortcut(ShortcutAction::startPause));
    v.showHideShortcut = shortcutDisplayText(p.shortcut(ShortcutAction::showIsland));
    v.chimeVolume = percent(p.chimeVolume());
    v.chimeMuted = p.chimeMuted();
    v.celebrations = p.celebrationsEnabled();
    v.trayIcon = p.menuBarIconEnabled();
    v.launchAtLogin = s.launchAtLogin;
    v.hiddenApps = p.hiddenApps().size();
    v.blockedSites = p.blockedSites().size();
    v.tickTick = p.tickTickEnabled();
    // Reported as on whenever a focus-start shortcut is configured; the shortcut itself is not
    // copied into the values.
    v.doNotDisturb = !p.focusStartShortcut().isEmpty();
    return v;
}

QString diagnosticsReport(const DiagnosticsValues& v, Instant now) {
    using diagnostics::count;
    using diagnostics::grouped;
    using diagnostics::labelled;
    QStringList lines;
    lines << QStringLiteral("Tarnwhistle diagnostics");
    // The instant is converted to UTC and written with a literal Z, so it reads the same whatever
    // the local time zone.
    lines << QStringLiteral("Generated ") +
                 now.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    lines << QString();
    lines << labelled(QStringLiteral("App"), QStringLiteral("Tarnwhistle ") + v.appVersion +
                                                 QStringLiteral(" (build ") + v.build +
                                                 QLatin1Char(')'));
    lines << labelled(QStringLiteral("System"), v.system.operatingSystem + QStringLiteral(", ") +
                                                    v.system.architecture + QStringLiteral(", ") +
                                                    v.system.hardwareModel);
    // The Desktop line is left out when the desktop is unknown; otherwise each chosen backend
    // follows as "facility backend", joined by commas after a colon.
    if (!v.system.desktop.isEmpty()) {
        QStringList chosen;
        for (const BackendChoice& c : v.system.backends)
            chosen << c.facility + QLatin1Char(' ') + c.backend;
        lines << labelled(QStringLiteral("Desktop"), chosen.isEmpty()
                                                         ? v.system.desktop
                                                         : v.system.desktop + QStringLiteral(": ") +
                                                               chosen.join(QStringLiteral(", ")));
    }
    lines << labelled(QStringLiteral("Displays"),
                      plural(v.screenCount, u"%n screen", u"%n screens"));
    lines << labelled(QStringLiteral("Timer"), v.mode + QStringLiteral(", ") +
                                                   counts::minutes(v.phaseMinutes) +
                                                   QStringLiteral(", ") + v.runState);
    // Only when a settings tab was selected; timerRunning is true for the running state alone, so
    // a paused timer reads "not running".
    if (!v.tab.isEmpty()) {
        lines << labelled(
            QStringLiteral("Context"),
            v.tab + QStringLiteral(" tab, timer ") +
                (v.timerRunning ? QStringLiteral("running") : QStringLiteral("not running")));
    }
    // Example: 1234 sessions, 500 minutes and 3 active days give "1,234 sessions, 500 min over 3
    // days".
    lines << labelled(
        QStringLiteral("History"),
        count(v.sessions, QStringLiteral("session")) + QStringLiteral(", ") +
            plural(v.focusMinutes, u"%1 min over ", u"%1 min over ").arg(grouped(v.focusMinutes)) +
            count(v.activeDays, QStringLiteral("day")));
    // The best streak is a bare number with no unit, e.g. "2 days now, best 5".
    lines << labelled(QStringLiteral("Streak"), count(v.streak, QStringLiteral("day")) +
                                                    QStringLiteral(" now, best ") +
                                                    QString::number(v.bestStreak));
    lines << labelled(QStringLiteral("Drift"), plural(v.drifts, u"%1 blocked-site drift in 7 days",
                                                      u"%1 blocked-site drifts in 7 days")
                                                   .arg(grouped(v.drifts)));
    lines << labelled(QStringLiteral("Sync"),
                      v.connected ? QStringLiteral("connected") : QStringLiteral("not connected"));
    // Either the source name alone or "address (source)", which happens only for the packaged
    // address.
    lines << labelled(QStringLiteral("Website"),
                      v.website.isEmpty()
                          ? v.websiteSource
                          : v.website + QStringLiteral(" (") + v.websiteSource + QLatin1Char(')'));
    lines << labelled(QStringLiteral("Session"),
                      v.restored ? QStringLiteral("restored a saved session (crash/quit)")
                                 : QStringLiteral("started fresh"));
    lines << labelled(QStringLiteral("Shortcuts"),
                      v.startPauseShortcut + QStringLiteral(" start/pause, ") + v.showHideShortcut +
                          QStringLiteral(" show/hide"));
    // When muted, the volume is left out entirely rather than shown alongside.
    lines << labelled(QStringLiteral("Sound"),
                      (v.chimeMuted ? QStringLiteral("chime muted")
                                    : QStringLiteral("chime ") + QString::number(v.chimeVolume) +
                                          QLatin1Char('%')) +
                          QStringLiteral(", celebrations ") + onOff(v.celebrations));
    lines << labelled(QStringLiteral("Startup"),
                      QStringLiteral("launch at login ") + onOff(v.launchAtLogin) +
                          QStringLiteral(", tray icon ") + onOff(v.trayIcon));
    // Only the sizes of the hidden-app and blocked-site lists appear, never their entries.
    lines << labelled(QStringLiteral("Focus"),
                      plural(v.hiddenApps, u"%n hidden app, ", u"%n hidden apps, ") +
                          plural(v.blockedSites, u"%n blocked site, ", u"%n blocked sites, ") +
                          QStringLiteral("TickTick ") + onOff(v.tickTick) +
                          QStringLiteral(", Do Not Disturb ") + onOff(v.doNotDisturb));
    lines << QString();
    lines << QStringLiteral(
        "Privacy: no account e-mail address, no focus labels and no site list are included.");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace tw
