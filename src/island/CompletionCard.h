#pragma once

// Where the completion card's pieces are drawn inside its box, and where its confetti may fly:
// everywhere on the island except over the card's texts and controls, each kept clear by a few
// points, so the burst plays around the words and never across them.

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "island/CompletionCelebration.h"
#include "island/IslandLayout.h"

namespace tw::celebration {

// One line of text: laid out in `rect` with `align` (vertically centred); `ink` is the part of
// `rect` its glyphs may cover.
struct CardLine {
    QString text;
    QFont font;
    QRectF rect;
    Qt::Alignment align = Qt::AlignLeft;
    QRectF ink;
};

struct CardPieces {
    QRectF box;
    QRectF seal;
    CardLine title;
    CardLine subtitle;
    CardLine summary;      // cards with figures
    CardLine distraction;  // … when the glance names a site
    CardLine prompt;       // the invitation, before it is answered
    CardLine thanks;       // … after
    CardLine permission;   // "You may quote this on the site", beside its check box
    QRectF thanksHeart;
    QList<QRectF> controls;  // "Start break", the field, "Send", the check box

    // Everything drawn on the card that confetti must not cross.
    QList<QRectF> inked() const;
    // The lowest edge of anything drawn on the card.
    double contentBottom() const;
};

// How far confetti keeps from the card's texts and controls.
inline constexpr double confettiClearance = 4;

CardPieces cardPieces(const IslandLayout& layout, const CompletionCelebration& card,
                      bool quoteSent);
// The part of `canvas` where confetti is drawn: all of it but the pieces' ink, grown by the
// clearance.
QPainterPath confettiArea(const QRectF& canvas, const CardPieces& pieces);

}  // namespace tw::celebration
