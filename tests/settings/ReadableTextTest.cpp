// Text on the settings, history and tour windows and on the island reads on a light desktop and
// on a dark one: every label, secondary shade and accent used for text keeps a contrast of
// 4.5:1 (WCAG AA) against what it is drawn on, and a switch's box stands out at 3:1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "island/IslandViewStyle.h"
#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourView.h"
#include "settings/HistoryStyle.h"
#include "settings/SettingsControllerFixture.h"
#include "settings/SettingsWidgets.h"
#include "support/Contrast.h"

namespace tw {
namespace {

using test::SettingsScene;

// The 9-colour QPalette constructor takes windowText, button, light, dark, mid, text, brightText,
// base and window, in that order, so here Base is white and Window is #efefef.
QPalette lightPalette() {
    QPalette p(Qt::black, QColor(0xef, 0xef, 0xef), Qt::white, QColor(0xa0, 0xa0, 0xa0),
               QColor(0xb8, 0xb8, 0xb8), Qt::black, Qt::white, Qt::white, QColor(0xef, 0xef, 0xef));
    // Placeholder text is black at half alpha, the same colour the dark palette gives as light ink
    // at half alpha.
    p.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    return p;
}

// A dark desktop as the common dark themes paint it.
QPalette darkPalette() {
    const QColor ink(0xee, 0xee, 0xee);
    // Base is #2a2a2a and Window is #353535. The text checks below run against both of them.
    QPalette p(ink, QColor(0x35, 0x35, 0x35), QColor(0x4a, 0x4a, 0x4a), QColor(0x20, 0x20, 0x20),
               QColor(0x2c, 0x2c, 0x2c), ink, Qt::white, QColor(0x2a, 0x2a, 0x2a),
               QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 128));
    return p;
}

// `name` labels the palette in SCOPED_TRACE, so a failure says which desktop it came from.
struct PaletteCase {
    const char* name;
    QPalette palette;
};

const PaletteCase kPalettes[] = {{"light", lightPalette()}, {"dark", darkPalette()}};

// The desktop's palette for one test, the previous one again afterwards.
class DesktopPalette {
public:
    // Captures the application palette before replacing it, and the destructor puts it back. Each
    // loop pass sets its own palette, and neither palette carries over into later tests.
    explicit DesktopPalette(const QPalette& p) : previous_(QApplication::palette()) {
        QApplication::setPalette(p);
    }
    ~DesktopPalette() { QApplication::setPalette(previous_); }

private:
    QPalette previous_;
};

// The colour behind `w`: that of the nearest widget that fills its background.
QColor backgroundOf(const QWidget* w) {
    // Climbs the parent chain to the first widget that paints its own background. A widget with no
    // parent is a window, so the loop stops there at the latest, and white is returned only when
    // `w` is null.
    for (; w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(QPalette::Active, w->backgroundRole());
    }
    return Qt::white;
}

// The least readable visible label under `root`, and its ratio.
std::pair<QString, double> worstLabel(QWidget& root) {
    // Starts at 21:1, the highest contrast ratio there is, so any measured label can only lower
    // it. If no label qualifies, the pair stays empty with 21 and the check passes.
    std::pair<QString, double> worst{QString(), 21};
    for (QLabel* label : root.findChildren<QLabel*>()) {
        // Hidden, blank and disabled labels are skipped. Labels on tabs that are not current count
        // as hidden to `root`, which is why the caller selects each tab in turn.
        if (!label->isVisibleTo(&root) || label->text().trimmed().isEmpty() || !label->isEnabled())
            continue;
        // Polishing first applies the style's palette, so the colour read is the one that will be
        // drawn.
        label->ensurePolished();
        const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
        const double r = contrast::ratio(ink, backgroundOf(label));
        // Keeps the first 60 characters of the worst label's text for the failure message.
        if (r < worst.second) worst = {label->text().left(60), r};
    }
    return worst;
}

// Only a QApplication can make widgets. Under a non-widget application the widget checks skip
// instead of failing.
bool hasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

TEST(ReadableText, SettingsCaptionsLinksAndErrorsReadInBothPalettes) {
    if (!hasWidgets()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
    for (const PaletteCase& c : kPalettes) {
        SCOPED_TRACE(c.name);
        const DesktopPalette desktop(c.palette);
        SettingsScene scene;
        scene.prefs.setShortcutError(QStringLiteral("Already used for start / pause."));
        SettingsWindow& window = scene.window();
        // An error line shows, in red.
        auto* error = scene.find<QLabel>(QStringLiteral("shortcutsError"));
        ASSERT_NE(error, nullptr);
        // Tab 1 holds the shortcut error label. It counts as visible only while its tab is
        // current.
        window.tabs()->setCurrentIndex(1);
        EXPECT_TRUE(error->isVisibleTo(&window));
        const QColor red = error->palette().color(QPalette::Active, error->foregroundRole());
        // Compares hue only, within 0.02 of the 0–1 HSL hue range (about 7°), so each palette can
        // lighten or darken the red and still pass.
        EXPECT_LT(std::abs(red.hslHueF() - QColor(0xd7, 0x37, 0x2f).hslHueF()), 0.02)
            << red.name().toStdString();
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            window.tabs()->setCurrentIndex(tab);
            const auto [text, ratio] = worstLabel(window);
            EXPECT_GE(ratio, contrast::kText) << text.toStdString();
        }
        const QPalette& p = window.palette();
        // Error text, links, the window's accent and placeholder text can sit on a field (Base) or
        // on the window itself (Window), so each must reach 4.5:1 on both.
        for (const QPalette::ColorRole bg : {QPalette::Base, QPalette::Window}) {
            const QColor back = p.color(QPalette::Active, bg);
            EXPECT_GE(contrast::ratio(settingsui::errorText(p), back), contrast::kText);
            EXPECT_GE(contrast::ratio(p.color(QPalette::Active, QPalette::Link), back),
                      contrast::kText);
            EXPECT_GE(contrast::ratio(window.textAccent(), back), contrast::kText);
            EXPECT_GE(contrast::ratio(p.color(QPalette::Active, QPalette::PlaceholderText), back),
                      contrast::kText);
        }
        // A break recolours the window: its accent reads too.
        scene.model.selectMode(TimerModel::Mode::rest);
        EXPECT_GE(contrast::ratio(window.textAccent(), p.color(QPalette::Active, QPalette::Base)),
                  contrast::kText);
    }
}

TEST(ReadableText, HistoryShadesReadInBothPalettes) {
    for (const PaletteCase& c : kPalettes) {
        SCOPED_TRACE(c.name);
        // The history shades come straight from the palette, so no widgets are needed and this
        // test never skips.
        const historystyle::Colors colors = historystyle::colors(c.palette);
        const QColor back = c.palette.color(QPalette::Active, QPalette::Window);
        for (const QColor& ink :
             {colors.primary, colors.secondary, colors.dimmed, colors.focusText}) {
            EXPECT_GE(contrast::ratio(ink, back), contrast::kText) << ink.name().toStdString();
        }
    }
}

TEST(ReadableText, TourAndIslandTextReadsOnBlack) {
    // The island text is checked against black at each listed opacity before the widget check, so
    // this part runs even where the tour view below is skipped.
    for (const double opacity : {0.0, 0.45, 0.5, 0.55, 0.6, 0.65})
        EXPECT_GE(contrast::ratio(islandstyle::text(opacity), Qt::black), contrast::kText)
            << opacity;
    if (!hasWidgets()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
    FirstRunTourProgress progress;
    FirstRunTourView view(progress);
    const auto [text, ratio] = worstLabel(view);
    EXPECT_GE(ratio, contrast::kText) << text.toStdString();
}

TEST(ReadableText, SwitchBoxesStandOutInBothPalettes) {
    if (!hasWidgets()) GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
    for (const PaletteCase& c : kPalettes) {
        SCOPED_TRACE(c.name);
        // A switch off in a settings section, which fills with the palette's Base.
        QWidget section;
        section.setPalette(c.palette);
        section.setAutoFillBackground(true);
        section.setBackgroundRole(QPalette::Base);
        auto* column = new QVBoxLayout(&section);
        QCheckBox* box = settingsui::switchControl(QStringLiteral("Mute chime"),
                                                   QStringLiteral("chimeMuted"), &section);
        column->addWidget(box);
        section.resize(220, 40);
        const QImage picture = section.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator's rectangle is given in the box's coordinates. It is shifted into the
        // section's coordinates so it can index the grabbed image.
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(&section, QPoint(0, 0)));
        const QColor back = c.palette.color(QPalette::Base);
        // The box's edge: the pixels on its outline, the best of them.
        double edge = 1;
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
                // The outline is a band two pixels deep on each side, so an edge drawn one pixel
                // inside the rectangle, or softened across two pixels, is still sampled.
                const bool onEdge = x <= indicator.left() + 1 || x >= indicator.right() - 1 ||
                                    y <= indicator.top() + 1 || y >= indicator.bottom() - 1;
                // Only the best edge pixel must reach 3:1, so a corner that blends into the
                // background does not fail the check.
                if (onEdge) edge = std::max(edge, contrast::ratio(picture.pixelColor(x, y), back));
            }
        }
        EXPECT_GE(edge, contrast::kControl);
    }
}

}  // namespace
}  // namespace tw
