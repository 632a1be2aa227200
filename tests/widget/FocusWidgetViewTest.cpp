// The widget's pictures: the medium size has a layout of its own that uses its width, and each
// size remembers its own place.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/Contrast.h"
#include "widget/app/FocusWidgetView.h"
#include "widget/app/WidgetPosition.h"

namespace tw {
namespace {

FocusWidgetEntry runningFocus(qint64 left, qint64 length) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    FocusWidgetSnapshot s = FocusWidgetSnapshot::defaultSnapshot();
    s.state = QStringLiteral("running");
    s.endDate = double(now.toSecsSinceEpoch() + left);
    s.phaseSeconds = length;
    return FocusWidgetEntry{now, s};
}

// The share of the pixels in `area` that stand out from the black background by `ratio`.
double inked(const QImage& image, const QRect& area, double ratio = 1.1) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += contrast::ratio(image.pixelColor(x, y), Qt::black) >= ratio;
    return double(count) / double(area.width() * area.height());
}

TEST(FocusWidgetView, TheMediumWidgetFillsItsWidthWithARingOfThePhase) {
    using Family = FocusWidgetView::Family;
    const QSize size = FocusWidgetView::sizeFor(Family::systemMedium);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    const auto m = FocusWidgetView::mediumLayout(bounds);
    const QRectF content = bounds.adjusted(12, 12, -12, -12);
    EXPECT_TRUE(content.contains(m.column));
    EXPECT_TRUE(content.contains(m.ring));
    EXPECT_LE(m.column.right(), m.ring.left() - 8) << "side by side";
    EXPECT_GT(m.ring.left(), bounds.center().x()) << "the ring takes the right half";
    EXPECT_DOUBLE_EQ(m.ring.width(), m.ring.height());

    // The right half is drawn on, and the more of the phase has passed, the more of the ring.
    const QRect rightHalf(size.width() / 2, 0, size.width() / 2, size.height());
    const QImage early =
        FocusWidgetView(runningFocus(1400, 1500), Family::systemMedium).render(size);
    const QImage late = FocusWidgetView(runningFocus(300, 1500), Family::systemMedium).render(size);
    EXPECT_GT(inked(early, rightHalf), 0.08);
    EXPECT_GT(inked(late, rightHalf, 3), inked(early, rightHalf, 3) + 0.03);
    // The small widget is not changed by it: one column, nothing on a ring.
    const QImage small = FocusWidgetView(runningFocus(1400, 1500))
                             .render(FocusWidgetView::sizeFor(Family::systemSmall));
    EXPECT_EQ(small.size(), QSize(158, 158));
}

TEST(WidgetPosition, EachSizeKeepsItsOwnPlace) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarnwhistle/tarnwhistle-widget.json"));
    EXPECT_FALSE(widget_position::load(file, QStringLiteral("small")));

    // The form earlier versions wrote is the small widget's place.
    QDir().mkpath(dir.filePath(QStringLiteral("tarnwhistle")));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"x": 40, "y": 50})");
    }
    EXPECT_EQ(widget_position::load(file, QStringLiteral("small")), QPoint(40, 50));
    EXPECT_FALSE(widget_position::load(file, QStringLiteral("medium")));

    // Saving one size keeps the other's.
    ASSERT_TRUE(widget_position::save(file, QStringLiteral("medium"), QPoint(900, 10)));
    EXPECT_EQ(widget_position::load(file, QStringLiteral("small")), QPoint(40, 50));
    EXPECT_EQ(widget_position::load(file, QStringLiteral("medium")), QPoint(900, 10));
    ASSERT_TRUE(widget_position::save(file, QStringLiteral("small"), QPoint(-5, 600)));
    EXPECT_EQ(widget_position::load(file, QStringLiteral("small")), QPoint(-5, 600));
    EXPECT_EQ(widget_position::load(file, QStringLiteral("medium")), QPoint(900, 10));
}

TEST(WidgetPosition, APlaceIsMovedUntilTheWholeWindowShows) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* what;
        QRect frame;
        std::optional<QPoint> want;
    } cases[] = {
        {"wholly on the first screen", QRect(100, 100, 338, 158), QPoint(100, 100)},
        {"past the right edge of the last", QRect(3100, 50, 338, 158), QPoint(3200 - 338, 50)},
        {"mostly on the second", QRect(1800, 900, 338, 158), QPoint(1920, 1024 - 158)},
        {"above the top", QRect(10, -100, 158, 158), QPoint(10, 0)},
        {"on no screen", QRect(5000, 5000, 158, 158), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(widget_position::keptOnScreen(c.frame, screens), c.want);
    }
}

}  // namespace
}  // namespace tw
