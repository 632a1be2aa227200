// Painting the island into an image in each of its states. Goal: under 2 ms for the open island.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "BenchApplication.h"
#include "island/IslandState.h"
#include "island/IslandView.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

using bench::application;

// Pill metrics have no notch width and are 28 high; notch metrics are 200 wide and 32 high. The
// menu bar depth follows the height. paintState asks for notch metrics only for the expanded
// state, so the mini state is the same expanded island in pill style.
IslandMetrics metricsFor(bool pill) {
    IslandMetrics m;
    m.style = pill ? IslandStyle::pill : IslandStyle::notch;
    m.notchWidth = pill ? 0 : 200;
    m.hasNotch = !pill;
    m.notchHeight = pill ? 28 : 32;
    m.menuBarDepth = m.notchHeight;
    return m;
}

enum class State { collapsed, hovered, expanded, mini, card };

// Builds a fresh model, island and view for each benchmark, starts the model, sets the island's
// state, and lets every animation end. The timed loop then only repaints the whole view into an
// image of the view's final size.
void paintState(benchmark::State& bench, State which) {
    application();
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs(defaults);
    TimerModel model(prefs, defaults, clock, nullptr);
    IslandState island(metricsFor(which != State::expanded));
    IslandView view(model, island, prefs);
    // The view is told that reduced motion is on before any state change, so the changes below
    // take effect under that setting.
    view.reduceMotion = [] { return true; };
    // The model goes from idle to a running phase first, so every state is painted with a live
    // countdown.
    model.toggle();
    switch (which) {
        case State::collapsed:
            break;
        case State::hovered:
            island.setHovering(true);
            break;
        case State::expanded:
        case State::mini:
            island.setExpanded(true);
            break;
        case State::card: {
            island.setExpanded(true);
            CompletionCelebration card;
            card.id = QUuid::createUuid();
            // Starting the celebration 0.7 s before the current time paints it already under way,
            // not at its first frame.
            card.startedAt = clock.now() - 0.7;
            card.summary = TimerModel::SessionSummary{25, 2, {}};
            card.glance = FocusGlance{50, 2, 3, 5, QStringLiteral("news.example")};
            island.setCelebration(card);
            break;
        }
    }
    // Runs before the image is made because the image takes view.size(), which must be the settled
    // size of the chosen state.
    view.finishAnimations();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        // Cleared each time so that every iteration paints onto the same empty pixels and not over
        // the previous frame.
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_IslandPaintCollapsed(benchmark::State& s) {
    paintState(s, State::collapsed);
}
void BM_IslandPaintHoveredPill(benchmark::State& s) {
    paintState(s, State::hovered);
}
void BM_IslandPaintExpanded(benchmark::State& s) {
    paintState(s, State::expanded);
}
void BM_IslandPaintMiniPill(benchmark::State& s) {
    paintState(s, State::mini);
}
void BM_IslandPaintCelebration(benchmark::State& s) {
    paintState(s, State::card);
}

// One tick end to end: the clock passes a second, the model ticks and publishes, the open island
// marks its countdown dirty, and that region is painted.
void BM_IslandTickEndToEnd(benchmark::State& bench) {
    application();
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs(defaults);
    TimerModel model(prefs, defaults, clock, nullptr);
    IslandState island(metricsFor(true));
    IslandView view(model, island, prefs);
    view.reduceMotion = [] { return true; };
    island.setExpanded(true);
    // A 7200 s phase, restarted after 7000 ticks below, so the countdown never runs out during the
    // loop and no end of phase is timed.
    model.start(7200);
    view.finishAnimations();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : bench) {
        clock.advance(1);
        // Only the countdown's area is painted. Rendering at its own top-left touches just that
        // part of the image, as a partial repaint would.
        const QRect dirty = view.countdownRegion().toAlignedRect();
        view.render(&image, dirty.topLeft(), QRegion(dirty), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
        if (++n == 7000) {
            // Timing stops around the restart so that the new start() is not counted as a tick.
            bench.PauseTiming();
            model.start(7200);
            n = 0;
            bench.ResumeTiming();
        }
    }
}
BENCHMARK(BM_IslandTickEndToEnd)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_IslandPaintCollapsed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandPaintHoveredPill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandPaintExpanded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandPaintMiniPill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandPaintCelebration)->Unit(benchmark::kMicrosecond);

}  // namespace
