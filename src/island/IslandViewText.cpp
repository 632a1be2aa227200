/*
 * Builds the island's visible and spoken English strings from fixed phrases, filling in counts
 * through plural, times through TimerModel::formatSeconds and shortcuts through
 * shortcutDisplayText. Each function stands alone and keeps no state. parseChipValue checks typed
 * chip input, and spokenJoin merges visible lines into one text for assistive technologies.
 */
#include "island/IslandViewText.h"

#include "preferences/PreferenceTypes.h"
#include "support/Plural.h"

#include <QRegularExpression>
#include <algorithm>

namespace tw::islandtext {

QString historyLine(qint64 minutesToday, qint64 sessionsToday) {
    // Both plural forms are the same, so minutes read "1m" and "50m" alike, while sessions switch
    // between singular and plural.
    return QStringLiteral("Today: ") + plural(minutesToday, u"%nm", u"%nm") +
           QStringLiteral(" · ") + plural(sessionsToday, u"%n session", u"%n sessions");
}

QString blockWarningLine(const QString& site, int seconds) {
    // plural fills in the count first and leaves %1 in place, so arg then puts the site there.
    return plural(seconds, u"%1 will be blocked in %ns", u"%1 will be blocked in %ns").arg(site);
}

QString blockWarningHint() {
    return QStringLiteral("Pause focus to keep this page");
}

QString blockedNoticeLine(const QString& site, qint64 remainingSeconds) {
    return site + QStringLiteral(" blocked, ") + TimerModel::formatSeconds(remainingSeconds) +
           QStringLiteral(" left");
}

QString releaseToAttach() {
    return QStringLiteral("Release to attach");
}

QString swipeHint() {
    return QStringLiteral("**Swipe** two fingers *down* to open, *up* to close.");
}

QString startPauseHelp(bool running, const ShortcutConfiguration& shortcut) {
    return (running ? QStringLiteral("Pause") : QStringLiteral("Start")) + QStringLiteral(" (") +
           tw::shortcutDisplayText(shortcut) + QLatin1Char(')');
}

QString collapsedStartPauseHelp(bool running) {
    return running ? QStringLiteral("Pause focus") : QStringLiteral("Start focus");
}

QString shortcutUnavailableTitle() {
    return QStringLiteral("Shortcut unavailable");
}

QString shortcutUnavailableHint() {
    return QStringLiteral("Change the start/pause shortcut in Settings");
}

QString undoLine(const QString& label) {
    // The whole label is lower-cased, so "Session reset" becomes "Undo session reset".
    return QStringLiteral("Undo ") + label.toLower();
}

QString resetUndoLabel(TimerModel::Mode mode) {
    return mode == TimerModel::Mode::focus ? QStringLiteral("Session reset")
                                           : QStringLiteral("Break reset");
}

std::optional<int> parseChipValue(const QString& text, int lower, int upper) {
    // \z anchors at the very end, so a trailing newline or a decimal such as "1.5" does not match.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+\\z"));
    const QString trimmed = text.trimmed();
    // The text is trimmed first, so " 25 " is accepted but "25 min" is not.
    if (!number.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;  // beyond 64 bits: not a number the field can hold
    // Out-of-range values are clamped rather than rejected: "+200" with limits 1–120 gives 120,
    // and "-5" gives 1.
    return static_cast<int>(std::clamp<qlonglong>(value, lower, upper));
}

QString chipEditHelp(int lower, int upper) {
    // The range uses an en dash, as in "Type 1–120 minutes, then press Return".
    return QStringLiteral("Type ") + QString::number(lower) + QStringLiteral("–") +
           QString::number(upper) + QStringLiteral(" minutes, then press Return");
}

QString chipAccessibleName(const QString& label) {
    return label + QStringLiteral(" duration in minutes");
}

QString durationHint(TimerModel::Mode mode) {
    return mode == TimerModel::Mode::focus
               ? QStringLiteral("Focus length for new sessions · click the number to type it")
               : QStringLiteral("Break length after each focus · click the number to type it");
}

QString sessionProgressName() {
    return QStringLiteral("Session progress");
}

QString remainingTimeName() {
    return QStringLiteral("Remaining time");
}

QString remainingTimeHint() {
    return QStringLiteral("Editable. Type minutes or mm:ss");
}

QString phaseSegmentName(const QString& name) {
    return QStringLiteral("Select ") + name + QStringLiteral(" phase");
}

QString selectionValue(bool selected) {
    return selected ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

QString chipName(TimerModel::Mode mode) {
    return mode == TimerModel::Mode::focus ? QStringLiteral("Set focus length")
                                           : QStringLiteral("Set break length");
}

QString chipStepName(TimerModel::Mode mode, bool increase) {
    return (increase ? QStringLiteral("Increase ") : QStringLiteral("Decrease ")) +
           (mode == TimerModel::Mode::focus ? QStringLiteral("focus length")
                                            : QStringLiteral("break length"));
}

QString historyHint() {
    return QStringLiteral("Opens the last 7 days");
}

QString taskPickerName() {
    return QStringLiteral("Pick a task");
}

QString noTask() {
    return QStringLiteral("No task");
}

QString spokenJoin(const QStringList& lines) {
    QString out;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank or whitespace-only lines are skipped, so they add no stray separator.
        if (line.isEmpty()) continue;
        if (!out.isEmpty()) {
            const QChar last = out.back();
            // A full stop is added only between lines, never after the last one. For example,
            // ["Focus", " ", "Done!", "Next"] gives "Focus. Done! Next".
            if (last != u'.' && last != u'!' && last != u'?' && last != u'\u2026')
                out += QLatin1Char('.');
            out += QLatin1Char(' ');
        }
        out += line;
    }
    return out;
}

}  // namespace tw::islandtext
