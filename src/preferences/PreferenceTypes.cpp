/*
 * Converts the preference value types to and from CBOR maps with the keys of the header's JSON
 * forms, and maps the island styles and shortcut actions to their raw strings and titles. Each
 * fromJson accepts only a map whose required keys hold the right kinds of value and returns
 * nullopt otherwise; extra keys are ignored. The number helpers refuse non-finite, negative or
 * fractional values before any cast. The raw-value lookups scan the constant arrays of enum
 * members against rawValue, so a new member needs a case in each switch and an entry in its array.
 */
#include "preferences/PreferenceTypes.h"

#include <QCborMap>
#include <QTextBoundaryFinder>
#include <cmath>
#include <limits>

namespace tw {

namespace {

// A JSON number as a double; integers are numbers too.
std::optional<double> finiteNumber(const QCborValue& v) {
    double d = 0;
    if (v.isInteger()) {
        // Integers beyond 2^53 lose precision in this conversion but are still accepted.
        d = double(v.toInteger());
    } else if (v.isDouble()) {
        d = v.toDouble();
    } else {
        return std::nullopt;
    }
    // NaN and infinities, which a CBOR double can carry, are refused so a position is always
    // usable in arithmetic.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A JSON number that is a whole value in the unsigned 32-bit range (1.0 counts as 1).
std::optional<quint32> unsigned32(const QCborValue& v) {
    constexpr auto max = std::numeric_limits<quint32>::max();
    if (v.isInteger()) {
        const qint64 n = v.toInteger();
        // Checked as qint64 before narrowing, so -1 or 4294967296 is refused rather than wrapping
        // into range.
        if (n < 0 || n > qint64(max)) return std::nullopt;
        return quint32(n);
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Example: 3.0 passes and becomes 3, 3.5 fails the trunc test, 5e9 fails the upper bound,
        // and NaN fails isfinite before the comparisons.
        if (!std::isfinite(d) || d < 0 || d > double(max) || std::trunc(d) != d)
            return std::nullopt;
        return quint32(d);
    }
    return std::nullopt;
}

// Characters as the user sees them: a letter with a combining accent, an emoji with its
// modifiers or a surrogate pair each count once.
int visibleLength(const QString& s) {
    // Counts the grapheme boundaries after the start: toNextBoundary returns -1 once it passes the
    // end, so an empty string counts 0 and "Space" counts 5.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

}  // namespace

QCborValue PillPosition::toJson() const {
    QCborMap m;
    m.insert(QStringLiteral("dx"), dx);
    m.insert(QStringLiteral("dy"), dy);
    return m;
}

std::optional<PillPosition> PillPosition::fromJson(const QCborValue& value) {
    // A missing key reads as an undefined value, which finiteNumber refuses, so both coordinates
    // must be present.
    if (!value.isMap()) return std::nullopt;
    const QCborMap m = value.toMap();
    const auto dx = finiteNumber(m.value(QStringLiteral("dx")));
    const auto dy = finiteNumber(m.value(QStringLiteral("dy")));
    if (!dx || !dy) return std::nullopt;
    return PillPosition{*dx, *dy};
}

QCborValue HiddenApp::toJson() const {
    QCborMap m;
    m.insert(QStringLiteral("bundleID"), bundleID);
    m.insert(QStringLiteral("name"), name);
    return m;
}

std::optional<HiddenApp> HiddenApp::fromJson(const QCborValue& value) {
    if (!value.isMap()) return std::nullopt;
    const QCborMap m = value.toMap();
    const QCborValue id = m.value(QStringLiteral("bundleID"));
    const QCborValue name = m.value(QStringLiteral("name"));
    // Only the kind of value is checked; empty strings are accepted.
    if (!id.isString() || !name.isString()) return std::nullopt;
    return HiddenApp{id.toString(), name.toString()};
}

bool ShortcutConfiguration::isValid() const {
    if (keyCode > maxKeyCode) return false;
    // Any bit outside modifier::all fails, and a mask with no bit of modifier::primary fails next.
    if ((modifiers & ~modifier::all) != 0) return false;
    if ((modifiers & modifier::primary) == 0) return false;
    const int length = visibleLength(keyLabel);
    // Length is counted in graphemes, so an empty label (0) fails and a 17-grapheme label fails.
    return length >= 1 && length <= maxLabelLength;
}

QCborValue ShortcutConfiguration::toJson() const {
    QCborMap m;
    // Both unsigned fields are widened to qint64 so every quint32 value is written as a
    // non-negative integer that unsigned32 reads back unchanged.
    m.insert(QStringLiteral("keyCode"), qint64(keyCode));
    m.insert(QStringLiteral("modifiers"), qint64(modifiers));
    m.insert(QStringLiteral("keyLabel"), keyLabel);
    return m;
}

std::optional<ShortcutConfiguration> ShortcutConfiguration::fromJson(const QCborValue& value) {
    if (!value.isMap()) return std::nullopt;
    const QCborMap m = value.toMap();
    const auto keyCode = unsigned32(m.value(QStringLiteral("keyCode")));
    const auto modifiers = unsigned32(m.value(QStringLiteral("modifiers")));
    const QCborValue label = m.value(QStringLiteral("keyLabel"));
    // A missing or mistyped field refuses the whole shortcut; the value ranges are not checked
    // here and are left to isValid.
    if (!keyCode || !modifiers || !label.isString()) return std::nullopt;
    return ShortcutConfiguration{*keyCode, *modifiers, label.toString()};
}

QString styleTitle(IslandStyle style) {
    switch (style) {
        case IslandStyle::automatic:
            return QStringLiteral("Automatic");
        case IslandStyle::notch:
            return QStringLiteral("Top edge");
        case IslandStyle::pill:
            return QStringLiteral("Pill");
        case IslandStyle::menuBarOnly:
            return QStringLiteral("Tray only");
    }
    // Reached only for a value outside the enumerators, which gets an empty title.
    return QString();
}

QString rawValue(IslandStyle style) {
    switch (style) {
        case IslandStyle::automatic:
            return QStringLiteral("automatic");
        case IslandStyle::notch:
            return QStringLiteral("notch");
        case IslandStyle::pill:
            return QStringLiteral("pill");
        case IslandStyle::menuBarOnly:
            return QStringLiteral("menuBarOnly");
    }
    // Unknown values fall back to "automatic".
    return QStringLiteral("automatic");
}

std::optional<IslandStyle> islandStyleFromRaw(const QString& raw) {
    for (IslandStyle style : allIslandStyles) {
        // The comparison is case-sensitive, so "Pill" finds no style.
        if (rawValue(style) == raw) return style;
    }
    return std::nullopt;
}

QString rawValue(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::startPause:
            return QStringLiteral("startPause");
        case ShortcutAction::showIsland:
            return QStringLiteral("showIsland");
        case ShortcutAction::toggleStyle:
            return QStringLiteral("toggleStyle");
    }
    return QStringLiteral("startPause");
}

std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw) {
    for (ShortcutAction action : allShortcutActions) {
        if (rawValue(action) == raw) return action;
    }
    return std::nullopt;
}

QString shortcutDefaultsKey(ShortcutAction action) {
    // For startPause this gives "startPauseShortcut".
    return rawValue(action) + QStringLiteral("Shortcut");
}

ShortcutConfiguration defaultShortcut(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::startPause:
            return {49, modifier::control | modifier::option, QStringLiteral("Space")};
        case ShortcutAction::showIsland:
            return {125, modifier::option, QString(QChar(0x2193))};  // ↓
        case ShortcutAction::toggleStyle:
            return {35, modifier::control | modifier::option, QStringLiteral("P")};
    }
    // Unknown actions fall back to the startPause default.
    return {49, modifier::control | modifier::option, QStringLiteral("Space")};
}

QString shortcutDisplayText(const ShortcutConfiguration& configuration) {
    QString text;
    if (configuration.modifiers & modifier::control) text += QStringLiteral("Ctrl+");
    if (configuration.modifiers & modifier::option) text += QStringLiteral("Alt+");
    if (configuration.modifiers & modifier::shift) text += QStringLiteral("Shift+");
    if (configuration.modifiers & modifier::command) text += QStringLiteral("Super+");
    // Example: a mask with control and shift and the label "P" gives "Ctrl+Shift+P"; a mask with
    // no known bit gives the label alone.
    return text + configuration.keyLabel;
}

}  // namespace tw
