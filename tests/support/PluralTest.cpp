#include "support/Plural.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace tw {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(Plural, ChoosesTheSingularForOneAlone) {
    struct Case {
        qint64 n;
        const char* expected;
    } cases[] = {
        {1, "1 minute"},    {0, "0 minutes"},   {2, "2 minutes"},       {11, "11 minutes"},
        {21, "21 minutes"}, {-1, "-1 minutes"}, {1000, "1000 minutes"}, {-2, "-2 minutes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plural(c.n, u"%n minute", u"%n minutes", kEnglish), QString::fromUtf8(c.expected))
            << c.n;
    }
}

TEST(Plural, WritesTheNumberPlainOrAsTheLocaleGroupsIt) {
    struct Case {
        qint64 n;
        const char* one;
        const char* other;
        QLocale locale;
        const char* expected;
    } cases[] = {
        {12345, "%n day", "%n days", kEnglish, "12345 days"},
        {12345, "%Ln day", "%Ln days", kEnglish, "12,345 days"},
        {12345, "%Ln day", "%Ln days", kGerman, "12.345 days"},
        {12345, "%Ln day", "%Ln days", QLocale::c(), "12345 days"},
        {-1234, "%Ln day", "%Ln days", kEnglish, "-1,234 days"},
        {1, "%Ln day", "%Ln days", kEnglish, "1 day"},
        // The number where the sentence puts it, or not at all.
        {1, "Started for %n minute.", "Started for %n minutes.", kEnglish, "Started for 1 minute."},
        {7, "Started for %n minute.", "Started for %n minutes.", kEnglish,
         "Started for 7 minutes."},
        {1, "was", "were", kEnglish, "was"},
        {3, "was", "were", kEnglish, "were"},
        // Other placeholders are left for QString::arg.
        {50, "%1 of %n site", "%1 of %n sites", kEnglish, "%1 of 50 sites"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plural(c.n, QString::fromUtf8(c.one), QString::fromUtf8(c.other), c.locale),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

TEST(Plural, ShortMinutes) {
    EXPECT_EQ(counts::minutes(1), QStringLiteral("1 min"));
    EXPECT_EQ(counts::minutes(25), QStringLiteral("25 min"));
    EXPECT_EQ(counts::minutes(2880), QStringLiteral("2880 min"));
}

TEST(Plural, DurationsPastAnHourAreHoursAndMinutes) {
    struct Case {
        qint64 minutes;
        QLocale locale;
        const char* expected;
    } cases[] = {
        {0, kEnglish, "0 min"},
        {1, kEnglish, "1 min"},
        {59, kEnglish, "59 min"},
        {60, kEnglish, "1 h"},
        {61, kEnglish, "1 h 1 min"},
        {125, kEnglish, "2 h 5 min"},
        {1439, kEnglish, "23 h 59 min"},
        {19583, kEnglish, "326 h 23 min"},
        {60000, kEnglish, "1,000 h"},
        {1174983, kEnglish, "19,583 h 3 min"},
        {1174983, kGerman, "19.583 h 3 min"},
        {1174983, QLocale::c(), "19583 h 3 min"},
        {-5, kEnglish, "-5 min"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(counts::duration(c.minutes, c.locale), QString::fromUtf8(c.expected))
            << c.minutes;
    }
}

}  // namespace
}  // namespace tw
