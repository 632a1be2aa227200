// The settings window: what opening it the first time costs (building the three tabs and
// laying them out), and what the window costs while the timer changes mode with it open.
#include <benchmark/benchmark.h>

#include <QTabWidget>
#include <memory>

#include "BenchApplication.h"
#include "distraction/SiteBlocker.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeReducedMotion.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

struct SettingsScene {
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    TimerModel model{prefs, defaults, clock, nullptr};
    FakeLoginItem loginItem;
    FakeInstalledApplications applications;
    FakeBrowserAutomation browsers;
    FakeReducedMotion motion;
    SiteBlocker blocker{model,
                        prefs,
                        browsers,
                        clock,
                        [] { return 0.0; },
                        [] { return std::optional<FocusBrowser>(); }};

    SettingsScene() {
        browsers.setInstalled({FocusBrowser::firefox, FocusBrowser::chromium});
        for (int i = 0; i < 10; ++i) prefs.addBlockedSite(QStringLiteral("site%1.example").arg(i));
        for (int i = 0; i < 5; ++i)
            prefs.addHiddenApp(QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i));
        motion.reduced = true;
    }
    std::unique_ptr<SettingsController> controller() {
        SettingsController::Environment env{prefs, model, clock};
        env.loginItem = &loginItem;
        env.siteBlocker = &blocker;
        env.applications = &applications;
        env.reducedMotion = &motion;
        env.readDisplays = [] { return QList<DisplayInfo>(); };
        return std::make_unique<SettingsController>(std::move(env));
    }
};

// Opening the window the first time: the controller, the window with its three tabs, shown.
void BM_SettingsWindowFirstOpen(benchmark::State& state) {
    bench::application();
    SettingsScene scene;
    for (auto _ : state) {
        auto controller = scene.controller();
        controller->show();
        benchmark::DoNotOptimize(controller->settingsWindow()->tabs()->count());
        controller->settingsWindow()->close();
    }
}
BENCHMARK(BM_SettingsWindowFirstOpen)->Unit(benchmark::kMillisecond);

// A change of mode with the window open: every control takes the new tint.
void BM_SettingsWindowRetint(benchmark::State& state) {
    bench::application();
    SettingsScene scene;
    auto controller = scene.controller();
    controller->show();
    bool rest = false;
    for (auto _ : state) {
        rest = !rest;
        scene.model.selectMode(rest ? TimerModel::Mode::rest : TimerModel::Mode::focus);
    }
}
BENCHMARK(BM_SettingsWindowRetint)->Unit(benchmark::kMicrosecond);

}  // namespace
