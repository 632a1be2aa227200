// Contrast ratios as WCAG 2 defines them, and the readable shades derived from them.
#include <gtest/gtest.h>

#include <QColor>

#include "support/Contrast.h"

namespace tw {
namespace {

TEST(Contrast, RatiosOfKnownPairs) {
    struct Case {
        QColor fg, bg;
        double want;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},  // the lightest grey that passes on white
        {QColor(0x80, 0x80, 0x80), Qt::white, 3.95},  // half-opaque black text: fails
        {QColor(0, 0, 0, 128), Qt::white, 4.0},       // … the same drawn translucent
        {QColor(255, 255, 255, 128), Qt::black, 5.32},
        {QColor(0xd7, 0x37, 0x2f), Qt::white, 4.69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fg.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(contrast::ratio(c.fg, c.bg), c.want, 0.05);
    }
}

TEST(Contrast, ReadableShadesFadeOnlyAsFarAsTheyRead) {
    const QColor light(0xfa, 0xfa, 0xfa), dark(0x2a, 0x2a, 0x2a);
    struct Case {
        const char* what;
        QColor ink, bg;
        double opacity;
    } cases[] = {
        {"grey text on a light window", QColor(0x20, 0x20, 0x20), light, 0.45},
        {"grey text on a dark window", QColor(0xee, 0xee, 0xee), dark, 0.45},
        {"already readable at that opacity", Qt::white, Qt::black, 0.8},
        {"an ink too faint even at full strength", QColor(0xcc, 0xcc, 0xcc), light, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor shade = contrast::readableShade(c.ink, c.bg, c.opacity);
        EXPECT_GE(contrast::ratio(shade, c.bg), contrast::kText);
        // No darker (on light) or lighter (on dark) than needed: just at the bound, or the
        // asked opacity when that reads already.
        QColor faded = c.ink;
        faded.setAlphaF(float(c.opacity));
        const double asked = contrast::ratio(faded, c.bg);
        if (asked >= contrast::kText)
            EXPECT_NEAR(contrast::ratio(shade, c.bg), asked, 0.1);
        else
            EXPECT_NEAR(contrast::ratio(shade, c.bg), contrast::kText, 0.1);
    }
}

TEST(Contrast, AccentsKeepTheirHueAndReadOnBothKinds) {
    const QColor focus = QColor::fromRgbF(0.95f, 0.55f, 0.47f);
    for (const QColor bg : {QColor(Qt::white), QColor(0x2a, 0x2a, 0x2a), QColor(Qt::black)}) {
        SCOPED_TRACE(bg.name().toStdString());
        const QColor c = contrast::readableAccent(focus, bg);
        EXPECT_GE(contrast::ratio(c, bg), contrast::kText);
        EXPECT_NEAR(c.hslHueF(), focus.hslHueF(), 0.02);
    }
    EXPECT_EQ(contrast::readableAccent(focus, Qt::black).rgb(), focus.rgb()) << "readable as it is";
}

}  // namespace
}  // namespace tw
