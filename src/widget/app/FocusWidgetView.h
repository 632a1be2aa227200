#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>

#include "widget/app/FocusWidgetTimeline.h"

namespace tw {

// The picture of one entry on black, with 12 points of padding. The small widget is one column
// anchored at the top-leading corner: the header (timer symbol and "TARNWHISTLE"), the mode in
// upper case in the mode's colour, the countdown with digits of equal width, and the status
// line. The medium widget, twice as wide, has the same rows with a larger countdown on its left
// and, on its right, a ring in the mode's colour that fills as the phase passes. One point is
// one device-independent pixel.
class FocusWidgetView {
public:
    enum class Family { systemSmall, systemMedium };
    static QSize sizeFor(Family family);

    explicit FocusWidgetView(FocusWidgetEntry entry, Family family = Family::systemSmall)
        : entry_(std::move(entry)), family_(family) {}
    const FocusWidgetEntry& entry() const { return entry_; }

    void paint(QPainter& painter, const QRectF& bounds) const;
    // The picture at `scale` device pixels per point, with transparent corners.
    QImage render(QSize size, qreal scale = 1.0) const;

    // Where the medium widget's two parts go in `bounds`: the column of rows and the ring.
    struct MediumLayout {
        QRectF column;
        QRectF ring;
    };
    static MediumLayout mediumLayout(const QRectF& bounds);

    static constexpr qreal kPadding = 12;
    static constexpr qreal kRowSpacing = 4;
    static constexpr qreal kCornerRadius = 22;
    static constexpr qreal kCountdownSize = 30;
    static constexpr qreal kMediumCountdownSize = 44;
    static constexpr qreal kRingWidth = 9;

private:
    FocusWidgetEntry entry_;
    Family family_;
};

// How a size is named on the command line and in the widget's settings file.
QString sizeKey(FocusWidgetView::Family family);

}  // namespace tw
