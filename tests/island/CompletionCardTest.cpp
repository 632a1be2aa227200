// The completion card's geometry: the box is as tall as what it shows (its padding below the
// last row, no empty band), and the confetti plays around the texts and buttons, never across.
#include <gtest/gtest.h>

#include <QPainterPath>

#include "island/CompletionCard.h"
#include "island/IslandFixture.h"
#include "island/IslandLayout.h"

namespace tw::test {
namespace {

struct CardCase {
    const char* name;
    bool figures;
    bool distraction;
    bool prompt;
    bool sent;
};

const CardCase kCards[] = {
    {"a break's short card", false, false, false, false},
    {"figures", true, false, false, false},
    {"figures and the top distraction", true, true, false, false},
    {"the invitation", true, true, true, false},
    {"the invitation answered", true, true, true, true},
    {"the invitation without a distraction", true, false, true, false},
};

CompletionCelebration makeCard(const CardCase& c) {
    CompletionCelebration card;
    card.mode = c.figures ? TimerModel::Mode::focus : TimerModel::Mode::rest;
    if (c.figures) {
        card.summary = TimerModel::SessionSummary{25, 3, Instant{}};
        FocusGlance glance;
        glance.streak = 4;
        if (c.distraction) glance.topDistraction = QStringLiteral("news.example.com");
        card.glance = glance;
    }
    card.showQuotePrompt = c.prompt;
    return card;
}

IslandLayout cardLayout(const IslandMetrics& metrics, const CardCase& c) {
    IslandLayoutInput in;
    in.width = 460;
    in.metrics = metrics;
    in.expanded = true;
    in.flags.hasCelebration = true;
    in.flags.cardFigures = c.figures;
    in.flags.cardDistraction = c.distraction;
    in.flags.cardQuotePrompt = c.prompt;
    in.quoteSent = c.sent;
    return islandlayout::compute(in);
}

TEST(CompletionCard, TheBoxIsAsTallAsItsContent) {
    for (const auto& [style, metrics] :
         {std::pair{"pill", pillMetrics()}, std::pair{"top edge", notchMetrics()}}) {
        for (const CardCase& c : kCards) {
            SCOPED_TRACE(std::string(style) + ", " + c.name);
            const IslandLayout l = cardLayout(metrics, c);
            ASSERT_EQ(l.content, IslandContent::celebration);
            const celebration::CardPieces pieces = celebration::cardPieces(l, makeCard(c), c.sent);
            const double padding = pieces.box.bottom() - pieces.contentBottom();
            EXPECT_GE(padding, islandlayout::cardPadding - 0.01);
            EXPECT_LT(padding, islandlayout::cardPadding + 1) << "no empty band at the bottom";
            EXPECT_DOUBLE_EQ(l.island.bottom() - pieces.box.bottom(),
                             islandlayout::cardBottomInset);
            // The text stays inside the box, clear of its rounded sides.
            for (const QRectF& r : pieces.inked())
                EXPECT_TRUE(pieces.box.adjusted(8, 4, -8, 0).contains(r)) << r.top();
        }
    }
}

TEST(CompletionCard, ConfettiKeepsClearOfTheTextsAndButtons) {
    for (const CardCase& c : kCards) {
        SCOPED_TRACE(c.name);
        const IslandLayout l = cardLayout(pillMetrics(), c);
        const celebration::CardPieces pieces = celebration::cardPieces(l, makeCard(c), c.sent);
        const QPainterPath area = celebration::confettiArea(l.island, pieces);
        // No point of a text or a button lies where confetti is drawn.
        for (const QRectF& r : pieces.inked()) {
            int inside = 0;
            for (double y = r.top(); y <= r.bottom(); y += 0.5)
                for (double x = r.left(); x <= r.right(); x += 0.5)
                    inside += area.contains(QPointF(x, y));
            EXPECT_EQ(inside, 0) << r.left() << "," << r.top();
        }
        // Around them it flies: beside the title, between the rows and in the margins.
        EXPECT_TRUE(area.contains(QPointF(l.island.left() + 4, l.island.center().y())));
        EXPECT_TRUE(
            area.contains(QPointF(pieces.title.ink.right() + 12, pieces.title.ink.center().y())));
        // A good part of the burst is seen once it has spread (it starts behind the texts).
        for (const double t : {1.2}) {
            const auto burst = celebration::confetti(t, l.island.size(), false);
            int seen = 0;
            for (const auto& piece : burst)
                seen += piece.opacity > 0 && area.contains(l.island.topLeft() + piece.position);
            EXPECT_GE(seen, celebration::confettiCount / 8) << t;
        }
    }
}

}  // namespace
}  // namespace tw::test
