/*
 * Lays out the completion card's pieces inside the island's card box and works out where confetti
 * may be drawn around them. cardPieces places the seal and text lines in one of two ways. Cards
 * without figures get a short centred stack. Other cards get a header row beside the seal, then
 * the summary, an optional distraction line, and either the quote prompt with its permission label
 * or the thanks with a heart. Each line keeps its layout row and its ink, the part its glyphs
 * cover. inked collects the nonempty inks and control rectangles, which confettiArea cuts, grown
 * by the clearance, out of the canvas.
 */
#include "island/CompletionCard.h"

#include <QFontMetricsF>
#include <algorithm>

#include "island/IslandViewStyle.h"

namespace tw::celebration {

namespace S = islandstyle;
namespace L = islandlayout;
using C = IslandControl;

namespace {

// A line of `text` in `rect`; its ink is the text's advance (at most the rectangle's width)
// and the font's height, placed as paintText places them.
CardLine line(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align) {
    const QFontMetricsF fm(font);
    // The ink is never wider than its row, so an overlong line's clearance stays inside the row's
    // width.
    const double w = std::min(rect.width(), fm.horizontalAdvance(text));
    // The ink height is the font's ascent plus descent, but at most 4 points taller than the row;
    // for a 15-point row and a 16-point font this gives 16.
    const double h = std::min(rect.height() + 4, fm.ascent() + fm.descent());
    double x = rect.left();
    // A centred 80-wide ink in a row from 10 to 210 starts at 110 - 40 = 70. Vertically the ink is
    // always centred on the row.
    if (align & Qt::AlignHCenter) x = rect.center().x() - w / 2;
    if (align & Qt::AlignRight) x = rect.right() - w;
    return CardLine{text, font, rect, align, QRectF(x, rect.center().y() - h / 2, w, h)};
}

}  // namespace

QList<QRectF> CardPieces::inked() const {
    QList<QRectF> all = controls;
    all << seal << thanksHeart;
    for (const CardLine* l :
         {&title, &subtitle, &summary, &distraction, &prompt, &thanks, &permission})
        all << l->ink;
    // Pieces this kind of card does not use stay default-constructed, and a default rectangle is
    // empty, so dropping empty ones keeps confetti from being cut around the origin.
    all.removeIf([](const QRectF& r) { return r.isEmpty(); });
    return all;
}

double CardPieces::contentBottom() const {
    // Starting at the box's top means a card with nothing drawn reports its own top edge.
    double bottom = box.top();
    for (const QRectF& r : inked()) bottom = std::max(bottom, r.bottom());
    // Lines are laid out in rows taller than their glyphs: a row's full height counts.
    for (const CardLine* l :
         {&title, &subtitle, &summary, &distraction, &prompt, &thanks, &permission})
        if (!l->text.isEmpty()) bottom = std::max(bottom, l->rect.bottom());
    return bottom;
}

CardPieces cardPieces(const IslandLayout& layout, const CompletionCelebration& card,
                      bool quoteSent) {
    CardPieces c;
    c.box = layout.cardBox();
    const QRectF& box = c.box;
    const double x0 = box.left() + L::cardPadding;
    const double cw = layout.cardTextWidth();
    // Without figures, only the seal, title and subtitle are set; every other piece stays empty.
    if (!card.showsFigures()) {
        // A short card: the seal, the title and the subtitle, centred.
        const double top = box.top() + L::cardPadding;
        c.seal =
            QRectF(box.center().x() - L::cardSealSize / 2, top, L::cardSealSize, L::cardSealSize);
        const double titleY = top + L::cardSealSize + 6;
        c.title = line(card.title(), S::font(23, QFont::DemiBold),
                       QRectF(x0, titleY, cw, L::cardShortTitleHeight), Qt::AlignHCenter);
        c.subtitle =
            line(card.subtitle(), S::font(12.5),
                 QRectF(x0, titleY + L::cardShortTitleHeight + 2, cw, L::cardShortSubtitleHeight),
                 Qt::AlignHCenter);
        return c;
    }
    double y = box.top() + L::cardTop;
    c.seal = QRectF(x0, y + 3, L::cardSealSize, L::cardSealSize);
    // The header text starts 42 points right of the padding, leaving the seal its column on the
    // left.
    const double textLeft = x0 + 42;
    const double textWidth = box.right() - L::cardPadding - textLeft;
    c.title = line(card.title(), S::font(20, QFont::DemiBold), QRectF(textLeft, y, textWidth, 22),
                   Qt::AlignLeft);
    c.subtitle =
        line(card.subtitle(), S::font(12), QRectF(textLeft, y + 22, textWidth, 15), Qt::AlignLeft);
    y += L::cardRowA + L::cardRowGap;
    // Long figures (three-digit minutes and drifts, a long streak) get smaller rather than lose
    // the streak at the end.
    const QString summary = card.summaryLine();
    c.summary = line(summary, S::fittedFont(summary, 12.5, QFont::Medium, cw),
                     QRectF(x0, y, cw, L::cardSummaryHeight), Qt::AlignLeft);
    y += L::cardSummaryHeight;
    // The distraction line is optional and only advances y when it is present.
    if (const auto top = card.topDistractionLine()) {
        c.distraction =
            line(*top, S::font(10.5), QRectF(x0, y, cw, L::cardDistractionHeight), Qt::AlignLeft);
        y += L::cardDistractionHeight;
    }
    // Controls come from the island layout; controls not laid out for this card have empty
    // rectangles and are skipped.
    for (const C control : {C::startBreak, C::quoteField, C::quoteSend, C::quoteMayQuote}) {
        const QRectF r = layout.rect(control);
        if (!r.isEmpty()) c.controls << r;
    }
    if (card.showQuotePrompt) {
        y += L::cardRowGap;
        if (quoteSent) {
            const QFont f = S::font(11.5, QFont::Medium);
            // The heart (14), a 6-point gap and the text are centred as one group. A 100-point
            // text gives w = 120, so around a centre at 200 the heart starts at 140 and the text
            // row at 160 with width 101.
            const double w = 14 + 6 + QFontMetricsF(f).horizontalAdvance(quote::thanks());
            const double sx = box.center().x() - w / 2;
            c.thanksHeart = QRectF(sx, y + 14, 14, 18);
            c.thanks =
                line(quote::thanks(), f, QRectF(sx + 20, y + 14, w - 20 + 1, 18), Qt::AlignLeft);
        } else {
            c.prompt = line(quote::prompt(), S::font(11.5, QFont::Medium),
                            QRectF(x0, y, cw, L::cardPromptHeight), Qt::AlignLeft);
            // The permission label shares the check box's row and starts 19 points right of the
            // box's left edge.
            const QRectF toggle = layout.rect(C::quoteMayQuote);
            c.permission = line(
                quote::permission(), S::font(10.5),
                QRectF(toggle.left() + 19, toggle.top(), toggle.width() - 19 + 1, toggle.height()),
                Qt::AlignLeft);
        }
    }
    return c;
}

QPainterPath confettiArea(const QRectF& canvas, const CardPieces& pieces) {
    QPainterPath area;
    area.addRect(canvas);
    QPainterPath clear;
    clear.setFillRule(Qt::WindingFill);  // overlapping clearances add up, they do not cancel
    for (const QRectF& r : pieces.inked()) {
        const double d = confettiClearance;
        clear.addRoundedRect(r.adjusted(-d, -d, d, d), d, d);
    }
    // Merging the overlapping rounded rectangles into one outline before subtracting leaves the
    // canvas minus every clearance.
    return area.subtracted(clear.simplified());
}

}  // namespace tw::celebration
