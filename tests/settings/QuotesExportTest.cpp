// The export of the testimonials that may be quoted.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "settings/QuotesExport.h"

namespace tw::test {
namespace {

// Builds a Testimonial with its fields in the order the struct takes them: the text from UTF-8,
// whether it may be quoted, and when it was submitted.
Testimonial entry(const char* text, bool mayQuote, Instant at) {
    return Testimonial{QString::fromUtf8(text), mayQuote, at};
}

// 23:30 UTC on 8 December, half an hour before midnight, so `kDec8 + 3600` falls on 9 December;
// the expected "2026-12-09" on the second quote shows that the printed date follows the instant's
// own day.
const Instant kDec8 = at("UTC", 2026, 12, 8, 23, 30);

// Quotable entries are numbered in input order and the refused one is skipped, so the third entry
// becomes "2.". The closing sentence gives the count of refused entries only.
TEST(QuotesExportTest, TwoQuotableAndOneLeftOut) {
    const QuotesExport e = quotesExport({entry("It keeps me honest.", true, kDec8),
                                         entry("Private thought.", false, kDec8 + 60),
                                         entry("Best timer I've used.", true, kDec8 + 3600)});
    EXPECT_EQ(e.text,
              QStringLiteral("Tarnwhistle quotes \u2014 2 cleared for publishing\n\n"
                             "1. \"It keeps me honest.\" \u2014 2026-12-08\n"
                             "2. \"Best timer I've used.\" \u2014 2026-12-09\n"
                             "\n"
                             "1 other submission did not grant quoting permission and was left "
                             "out.\n"));
    EXPECT_EQ(e.note, QStringLiteral("Copied 2 cleared quotes."));
    EXPECT_EQ(e.quotable, 2);
    EXPECT_EQ(e.others, 1);
}

// With no refused entries the text ends after the list, with no closing sentence. The note uses
// the singular "quote" for a count of one.
TEST(QuotesExportTest, OneQuoteNoOthersAndSeveralOthers) {
    QuotesExport e = quotesExport({entry("Yes.", true, kDec8)});
    EXPECT_EQ(e.text, QStringLiteral("Tarnwhistle quotes \u2014 1 cleared for publishing\n\n"
                                     "1. \"Yes.\" \u2014 2026-12-08\n"));
    EXPECT_EQ(e.note, QStringLiteral("Copied 1 cleared quote."));

    // With two refused entries the sentence turns plural ("submissions ... were"). The only
    // quotable entry, "b", is numbered 1 even though it sits in the middle.
    e = quotesExport({entry("a", false, kDec8), entry("b", true, kDec8), entry("c", false, kDec8)});
    EXPECT_TRUE(e.text.endsWith(QStringLiteral(
        "\n\n2 other submissions did not grant quoting permission and were left out.\n")));
}

// An empty list and a list with only refused entries give the same guidance text and note, so the
// empty case depends on there being no quotable entries, not on the list being empty.
TEST(QuotesExportTest, NothingToQuote) {
    for (const QList<Testimonial>& entries :
         {QList<Testimonial>{}, QList<Testimonial>{entry("No.", false, kDec8)}}) {
        const QuotesExport e = quotesExport(entries);
        EXPECT_EQ(e.text, QStringLiteral("No quotes cleared for publishing yet.\nA quote appears "
                                         "here only after you tick \u201cYou may quote this on "
                                         "the site\u201d on the completion card.\n"));
        EXPECT_EQ(e.note, QStringLiteral("No quotes cleared for quoting yet."));
    }
}

TEST(QuotesExportTest, AQuoteStaysOneLine) {
    // Blank lines and a CRLF with the spaces around it collapse into single spaces: "First
    // line\n\nsecond \r\n line" prints as "First line second line", so each quote stays on its
    // numbered line.
    const QuotesExport e = quotesExport({entry("First line\n\nsecond \r\n line", true, kDec8)});
    EXPECT_TRUE(
        e.text.contains(QStringLiteral("1. \"First line second line\" \u2014 2026-12-08\n")))
        << e.text.toStdString();
}

}  // namespace
}  // namespace tw::test
