// Renders the settings window's tabs and dialogs to PNG from the real views, over fakes of the
// desktop, at twice the point size. Usage: tw-settings-shots [OUT-DIR]
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextStream>
#include <functional>
#include <memory>

#include "distraction/SiteBlocker.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "settings/HiddenAppPicker.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "sync/CloudClient.h"
#include "sync/CloudRecords.h"
#include "sync/NtfyNotifier.h"
#include "ticktick/TickTickClient.h"
#include "ticktick/TickTickFocusHook.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

constexpr double kScale = 2;

struct Scene {
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    TimerModel model{prefs, defaults, clock, nullptr};
    FakeLoginItem loginItem;
    FakeInstalledApplications applications;
    FakeBrowserAutomation browsers;
    FakeUrlOpener urls;
    FakeComputerName computerName;
    FakeCredentialStore::Keyring cloudKeyring, ledgerKeyring, tickTickKeyring;
    FakeCredentialStore cloudStore{&cloudKeyring}, ledgerStore{&ledgerKeyring},
        tickTickStore{&tickTickKeyring};
    std::unique_ptr<SiteBlocker> blocker;
    std::unique_ptr<CloudClient> cloud;
    std::unique_ptr<NtfyNotifier> ntfy;
    std::unique_ptr<TickTickClient> tickTick;
    std::unique_ptr<TickTickFocusHook> hook;
    std::unique_ptr<SettingsController> controller;

    struct Options {
        bool connected = false;  // the website and TickTick accounts
        bool components = true;  // the optional sections
    };

    explicit Scene(Options options) {
        applications.applications = {
            {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
             QStringLiteral("firefox"), true},
            {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files"),
             QStringLiteral("system-file-manager"), true},
            {QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram Desktop"),
             QStringLiteral("telegram"), true},
            {QStringLiteral("slack"), QStringLiteral("Slack"), QStringLiteral("slack"), true},
        };
        browsers.setInstalled({FocusBrowser::firefox, FocusBrowser::chromium});
        blocker = std::make_unique<SiteBlocker>(
            model, prefs, browsers, clock, [] { return 0.0; },
            [] { return std::optional<FocusBrowser>(); });
        SettingsController::Environment env{prefs, model, clock};
        env.loginItem = &loginItem;
        env.siteBlocker = blocker.get();
        env.applications = &applications;
        env.urlOpener = &urls;
        env.readDisplays = [] {
            return QList<DisplayInfo>{
                {QStringLiteral("DEL-U2720Q-1"), QStringLiteral("DELL U2720Q"), {}, false},
                {QStringLiteral("eDP-1"), QStringLiteral("eDP-1"), {}, false}};
        };
        if (options.components) {
            if (options.connected) {
                Credential credential;
                credential.token = QStringLiteral("token");
                credential.deviceID = QStringLiteral("device-1");
                credential.accountID = QStringLiteral("account-1");
                credential.website = QStringLiteral("https://tarnwhistle.example");
                cloudKeyring.blob = credential.encode();
                tickTickKeyring.blob = QByteArray(R"({"accessToken":"tt"})");
                prefs.setTickTickEnabled(true);
            }
            cloud = std::make_unique<CloudClient>(CloudClient::Environment{
                model, QUrl(QStringLiteral("https://tarnwhistle.example")), cloudStore, ledgerStore,
                defaults, clock, urls, computerName});
            ntfy = std::make_unique<NtfyNotifier>(prefs, clock);
            tickTick = std::make_unique<TickTickClient>(
                TickTickClient::Environment{prefs, tickTickStore, clock});
            hook = std::make_unique<TickTickFocusHook>(prefs);
            hook->setClient(tickTick.get());
            env.cloudClient = cloud.get();
            env.ntfy = ntfy.get();
            env.tickTickClient = tickTick.get();
            env.tickTick = hook.get();
        }
        controller = std::make_unique<SettingsController>(std::move(env));
    }

    SettingsWindow& window(SettingsTab tab) {
        controller->setSelectedTab(tab);
        controller->show();
        return *controller->settingsWindow();
    }
};

bool save(const QImage& image, const QString& path) {
    if (!image.save(path)) return false;
    QTextStream(stdout) << path << '\n';
    return true;
}

// The window as it shows, and the tab's whole column as it scrolls.
bool shoot(const QString& dir, const QString& name, Scene& scene, SettingsTab tab) {
    SettingsWindow& window = scene.window(tab);
    QCoreApplication::processEvents();
    QImage image(window.size() * kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    window.render(&image);
    bool ok = save(image, dir + QStringLiteral("/settings-") + name + QStringLiteral(".png"));
    auto* form = qobject_cast<QScrollArea*>(window.tabs()->currentWidget());
    if (form && form->widget()) {
        QWidget* column = form->widget();
        column->resize(column->width(), column->sizeHint().height());
        QImage whole(column->size() * kScale, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(kScale);
        whole.fill(window.palette().window().color());
        column->render(&whole);
        ok = save(whole, dir + QStringLiteral("/settings-") + name + QStringLiteral("-full.png")) &&
             ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    bool ok = true;
    const auto scene = [&](const QString& name, Scene::Options options, SettingsTab tab,
                           const std::function<void(Scene&)>& prepare) {
        Scene s(options);
        if (prepare) prepare(s);
        ok = shoot(dir, name, s, tab) && ok;
    };
    const Scene::Options plain{false, false};
    const Scene::Options all{false, true};
    const Scene::Options connected{true, true};
    scene(QStringLiteral("general-focus"), plain, SettingsTab::general, {});
    scene(QStringLiteral("general-break"), plain, SettingsTab::general,
          [](Scene& s) { s.model.selectMode(TimerModel::Mode::rest); });
    scene(QStringLiteral("general-pill"), all, SettingsTab::general, [](Scene& s) {
        s.prefs.setIslandStyle(IslandStyle::pill);
        s.prefs.setDisplayChoice(QStringLiteral("HDMI-2"));
    });
    scene(QStringLiteral("general-connected"), connected, SettingsTab::general,
          [](Scene& s) { s.ntfy->setEnabled(true); });
    scene(QStringLiteral("shortcuts-focus"), plain, SettingsTab::shortcuts, {});
    scene(QStringLiteral("shortcuts-recording"), plain, SettingsTab::shortcuts,
          [](Scene& s) { s.controller->startRecording(ShortcutAction::showIsland); });
    scene(QStringLiteral("focus-empty"), plain, SettingsTab::focus, {});
    scene(QStringLiteral("focus-break"), connected, SettingsTab::focus, [](Scene& s) {
        s.model.selectMode(TimerModel::Mode::rest);
        s.prefs.setWebsiteBlockingEnabled(true);
        s.prefs.addBlockedSite(QStringLiteral("youtube.com/shorts"));
        s.prefs.addBlockedSite(QStringLiteral("news.ycombinator.com"));
        s.prefs.addHiddenApp(QStringLiteral("slack"), QStringLiteral("Slack"));
        s.prefs.addHiddenApp(QStringLiteral("org.telegram.desktop"),
                             QStringLiteral("Telegram Desktop"));
        s.controller->addHiddenApp(QStringLiteral("slack"));
    });
    {
        Scene s(plain);
        s.window(SettingsTab::focus);
        s.controller->chooseHiddenApp();
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* picker = qobject_cast<HiddenAppPicker*>(w)) {
                QImage image(picker->size() * kScale, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(kScale);
                picker->render(&image);
                ok = save(image, dir + QStringLiteral("/settings-hidden-app-picker.png")) && ok;
            }
        }
    }
    return ok ? 0 : 1;
}
