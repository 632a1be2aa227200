/*
 * Checks the wire form of focus events: the type names, UTC timestamp text in both directions, the
 * duration clamp and strict JSON decoding. sample() is a fully filled event. It serves for the
 * round trip and as the base that each rejection case breaks in one key.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <limits>
#include <vector>

#include "common/TestSupport.h"
#include "sync/FocusEvent.h"

using tw::FocusEvent;
using tw::FocusEventType;
using tw::Instant;

namespace {

FocusEvent sample() {
    FocusEvent e;
    e.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    e.type = FocusEventType::breakCompleted;
    e.mode = QStringLiteral("rest");
    e.startedAt = QStringLiteral("2026-03-01T09:30:00Z");
    e.endsAt = QStringLiteral("2026-03-01T09:35:00Z");
    e.durationSec = 300;
    e.sentAt = QStringLiteral("2026-03-01T09:35:01Z");
    return e;
}

TEST(FocusEvent, TypesTravelInSnakeCase) {
    const std::vector<std::pair<FocusEventType, QString>> types = {
        {FocusEventType::focusStarted, "focus_started"},
        {FocusEventType::focusPaused, "focus_paused"},
        {FocusEventType::focusResumed, "focus_resumed"},
        {FocusEventType::focusCompleted, "focus_completed"},
        {FocusEventType::breakStarted, "break_started"},
        {FocusEventType::breakCompleted, "break_completed"},
        {FocusEventType::sessionReset, "session_reset"},
    };
    for (const auto& [type, raw] : types) {
        EXPECT_EQ(tw::rawValue(type), raw);
        EXPECT_EQ(tw::focusEventTypeFromRaw(raw), type);
    }
    // Parsing is case-sensitive and accepts no other names.
    EXPECT_FALSE(tw::focusEventTypeFromRaw("Focus_Started"));
    EXPECT_FALSE(tw::focusEventTypeFromRaw("focus_skipped"));
}

TEST(FocusEvent, TimestampsAreWholeSecondsInUtc) {
    const Instant t = Instant::fromUnix(1772357400);  // 2026-03-01 09:30:00 UTC
    // Fractions round down to the earlier whole second, so 0.999 keeps the same second and -0.001
    // falls to the one before.
    const std::vector<std::pair<double, QString>> cases = {
        {0, "2026-03-01T09:30:00Z"},
        {0.999, "2026-03-01T09:30:00Z"},
        {-0.001, "2026-03-01T09:29:59Z"},
        {86400 * 365.0, "2027-03-01T09:30:00Z"},
    };
    for (const auto& [offset, text] : cases) {
        EXPECT_EQ(tw::eventTimestamp(t + offset), text) << offset;
    }
    EXPECT_EQ(tw::eventTimestamp(Instant::fromUnix(0)), "1970-01-01T00:00:00Z");
    // Out-of-range instants are pinned: NaN formats as the epoch, and a huge value formats as the
    // latest time the format can hold.
    EXPECT_EQ(tw::eventTimestamp(Instant{std::numeric_limits<double>::quiet_NaN()}),
              "1970-01-01T00:00:00Z");
    EXPECT_EQ(tw::eventTimestamp(Instant{1e300}), "9999-12-31T23:59:59Z");

    EXPECT_EQ(tw::parseEventTimestamp("2026-03-01T09:30:00Z"), t);
    // Parsing accepts only the exact form: a trailing Z, no fraction, a T separator, no offset, a
    // real calendar day, hours below 24 and no surrounding whitespace.
    for (const char* bad :
         {"", "2026-03-01T09:30:00", "2026-03-01T09:30:00.5Z", "2026-03-01 09:30:00Z",
          "2026-03-01T09:30:00+01:00", "2026-02-30T09:30:00Z", "2026-03-01T24:00:00Z",
          " 2026-03-01T09:30:00Z", "2026-03-01T09:30:00Z\n"}) {
        EXPECT_FALSE(tw::parseEventTimestamp(bad)) << bad;
    }
}

// The text is a time in UTC whatever the local zone, also in the hour local clocks skip.
TEST(FocusEvent, TimestampsReadTheSameInEveryLocalZone) {
    const Instant skipped = Instant::fromUnix(1774751400);  // 2026-03-29 02:30 UTC
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati"}) {
        tw::test::ScopedTimeZone local(zone);
        EXPECT_EQ(tw::parseEventTimestamp("2026-03-29T02:30:00Z"), skipped) << zone;
        EXPECT_EQ(tw::eventTimestamp(skipped), "2026-03-29T02:30:00Z") << zone;
    }
}

// Durations are pinned to the range 0 to 172800 seconds, which is two days, and the qint64
// extremes must not overflow on the way.
TEST(FocusEvent, DurationIsClampedToTwoDays) {
    const std::vector<std::pair<qint64, qint64>> cases = {
        {-1, 0},
        {0, 0},
        {1500, 1500},
        {172800, 172800},
        {172801, 172800},
        {std::numeric_limits<qint64>::min(), 0},
        {std::numeric_limits<qint64>::max(), 172800},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FocusEvent::clampedDuration(in), out) << in;
}

TEST(FocusEvent, JsonHasExactlyTheSevenKeys) {
    const FocusEvent e = sample();
    const QJsonObject o = QJsonDocument::fromJson(e.encoded()).object();
    // QJsonObject lists its keys sorted, so this checks the exact set of seven keys.
    EXPECT_EQ(o.keys(),
              (QStringList{"durationSec", "endsAt", "id", "mode", "sentAt", "startedAt", "type"}));
    EXPECT_EQ(o.value("type").toString(), "break_completed");
    EXPECT_EQ(o.value("durationSec").toInteger(), 300);
    // The duration is written as an integer, not as a double.
    EXPECT_FALSE(e.encoded().contains("300.0"));
    EXPECT_EQ(FocusEvent::decode(e.encoded()), e);
}

TEST(FocusEvent, DecodingRejectsMissingKeysWrongTypesAndUnknownTypes) {
    const QJsonObject good = sample().toJson();
    QJsonObject extra = good;
    extra.insert("phone", "yes");
    // Extra keys are ignored, but dropping any one of the seven keys rejects the event.
    EXPECT_EQ(FocusEvent::fromJson(extra), sample());  // unknown keys are ignored

    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(FocusEvent::fromJson(missing)) << key.toStdString();
    }
    // Each case breaks one key: an unknown or numeric type, a fractional, string or out-of-range
    // duration, a null id, a boolean mode and a numeric sentAt.
    const std::vector<std::pair<const char*, QJsonValue>> wrong = {
        {"type", "focus_skipped"},
        {"type", 3},
        {"durationSec", 1.5},
        {"durationSec", "300"},
        {"durationSec", 1e30},
        {"id", QJsonValue::Null},
        {"mode", true},
        {"sentAt", 0},
    };
    for (const auto& [key, value] : wrong) {
        QJsonObject o = good;
        o.insert(key, value);
        EXPECT_FALSE(FocusEvent::fromJson(o)) << key;
    }
    // A top-level array and truncated JSON both decode to nothing.
    EXPECT_FALSE(FocusEvent::decode("[]"));
    EXPECT_FALSE(FocusEvent::decode("{"));
}

}  // namespace
