// Renders the settings window's tabs and dialogs to PNG from the real views, over fakes of the
// desktop, at twice the point size. Usage: tw-settings-shots [OUT-DIR]
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextStream>
#include <functional>
#include <memory>

#include "../WidgetShot.h"
#include "distraction/DNDSetup.h"
#include "distraction/SiteBlocker.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/linux/QtProcessLauncher.h"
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

// A network that never answers: the pictures show the states before any reply, not this
// machine's lack of a network.
class SilentReply final : public QNetworkReply {
public:
    explicit SilentReply(const QNetworkRequest& request, QObject* parent) : QNetworkReply(parent) {
        setRequest(request);
        open(QIODevice::ReadOnly);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class SilentNetwork final : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override {
        return new SilentReply(request, this);
    }
};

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
    SilentNetwork network;
    FakeCredentialStore::Keyring cloudKeyring, ledgerKeyring, tickTickKeyring;
    FakeCredentialStore cloudStore{&cloudKeyring}, ledgerStore{&ledgerKeyring},
        tickTickStore{&tickTickKeyring};
    std::unique_ptr<SiteBlocker> blocker;
    std::unique_ptr<CloudClient> cloud;
    std::unique_ptr<NtfyNotifier> ntfy;
    std::unique_ptr<TickTickClient> tickTick;
    std::unique_ptr<TickTickFocusHook> hook;
    QtProcessLauncher launcher;
    FakeDesktopOpener opener;
    std::unique_ptr<DNDSetup> dnd;
    std::unique_ptr<SettingsController> controller;

    struct Options {
        bool connected = false;  // the website and TickTick accounts
        bool components = true;  // the optional sections
        // The Do Not Disturb set-up over the shipped definitions (a folder without them: none
        // to prepare).
        QString dndResources = {};
        bool website = true;  // the build has a website address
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
                model,
                options.website ? std::optional(QUrl(QStringLiteral("https://tarnwhistle.example")))
                                : std::nullopt,
                cloudStore, ledgerStore, defaults, clock, urls, computerName});
            ntfy = std::make_unique<NtfyNotifier>(prefs, clock);
            tickTick = std::make_unique<TickTickClient>(TickTickClient::Environment{
                prefs, tickTickStore, clock,
                QUrl(QStringLiteral("https://api.ticktick.com/open/v1")), &network});
            hook = std::make_unique<TickTickFocusHook>(prefs);
            hook->setClient(tickTick.get());
            env.cloudClient = cloud.get();
            env.ntfy = ntfy.get();
            env.tickTickClient = tickTick.get();
            env.tickTick = hook.get();
        }
        if (!options.dndResources.isNull()) {
            const QString bin = QCoreApplication::applicationDirPath();
            dnd = std::make_unique<DNDSetup>(prefs, launcher, clock, opener, options.dndResources,
                                             bin + QStringLiteral("/tarnwhistle-shortcuts"));
            env.dndSetup = dnd.get();
        }
        controller = std::make_unique<SettingsController>(std::move(env));
    }

    // Prepares the next Do Not Disturb shortcut and waits for it.
    bool prepareNext() {
        dnd->prepareNextDNDShortcut();
        QDeadlineTimer deadline(15000);
        while (dnd->preparingDND() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !dnd->preparingDND();
    }

    SettingsWindow& window(SettingsTab tab) {
        controller->setSelectedTab(tab);
        controller->show();
        return *controller->settingsWindow();
    }
};

// The window as it shows, and the tab's whole column as it scrolls.
bool shoot(const QString& dir, const QString& name, Scene& scene, SettingsTab tab) {
    SettingsWindow& window = scene.window(tab);
    QCoreApplication::processEvents();
    bool ok = shots::saveWidget(
        window, dir + QStringLiteral("/settings-") + name + QStringLiteral(".png"), kScale);
    auto* form = qobject_cast<QScrollArea*>(window.tabs()->currentWidget());
    if (form && form->widget()) {
        QWidget* column = form->widget();
        column->layout()->activate();
        int bottom = 0;
        for (QWidget* pane : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (pane->isVisibleTo(column)) bottom = std::max(bottom, pane->geometry().bottom());
        }
        column->resize(column->width(), bottom + 16);
        ok = shots::saveWidget(
                 *column, dir + QStringLiteral("/settings-") + name + QStringLiteral("-full.png"),
                 kScale, window.palette().window().color()) &&
             ok;
    }
    return ok;
}

// A dark desktop's palette, as the common dark themes paint it.
QPalette darkPalette() {
    const QColor ink(0xee, 0xee, 0xee);
    QPalette p(ink, QColor(0x35, 0x35, 0x35), QColor(0x4a, 0x4a, 0x4a), QColor(0x20, 0x20, 0x20),
               QColor(0x2c, 0x2c, 0x2c), ink, Qt::white, QColor(0x2a, 0x2a, 0x2a),
               QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 128));
    p.setColor(QPalette::ButtonText, ink);
    return p;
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
    const auto rest = [](Scene& s) { s.model.selectMode(TimerModel::Mode::rest); };
    const auto filled = [](Scene& s) {
        s.prefs.setWebsiteBlockingEnabled(true);
        s.prefs.addBlockedSite(QStringLiteral("youtube.com/shorts"));
        s.prefs.addBlockedSite(QStringLiteral("news.ycombinator.com"));
        s.prefs.addHiddenApp(QStringLiteral("slack"), QStringLiteral("Slack"));
        s.prefs.addHiddenApp(QStringLiteral("org.telegram.desktop"),
                             QStringLiteral("Telegram Desktop"));
    };
    // Every tab in both tints, without the optional sections.
    scene(QStringLiteral("general-focus"), plain, SettingsTab::general, {});
    scene(QStringLiteral("general-break"), plain, SettingsTab::general, rest);
    scene(QStringLiteral("shortcuts-focus"), plain, SettingsTab::shortcuts, {});
    scene(QStringLiteral("shortcuts-break"), plain, SettingsTab::shortcuts, rest);
    scene(QStringLiteral("focus-focus"), plain, SettingsTab::focus, {});
    scene(QStringLiteral("focus-break"), plain, SettingsTab::focus, rest);
    // The optional sections shown: the website, the phone and its alerts, the floating pill.
    scene(QStringLiteral("general-sections-off"), all, SettingsTab::general, [](Scene& s) {
        s.prefs.setIslandStyle(IslandStyle::pill);
        s.prefs.setDisplayChoice(QStringLiteral("HDMI-2"));
    });
    // A build without a website: the website and phone sections say so.
    scene(QStringLiteral("general-no-website"), Scene::Options{false, true, {}, false},
          SettingsTab::general, {});
    scene(QStringLiteral("general-sections-on"), connected, SettingsTab::general, [](Scene& s) {
        s.ntfy->setEnabled(true);
        s.prefs.setIslandStyle(IslandStyle::pill);
    });
    scene(QStringLiteral("general-sections-on-break"), connected, SettingsTab::general,
          [&](Scene& s) {
              s.ntfy->setEnabled(true);
              rest(s);
          });
    // Recording, and a combination refused.
    scene(QStringLiteral("shortcuts-recording"), plain, SettingsTab::shortcuts,
          [](Scene& s) { s.controller->startRecording(ShortcutAction::showIsland); });
    scene(QStringLiteral("shortcuts-error"), plain, SettingsTab::shortcuts, [](Scene& s) {
        s.prefs.setShortcutError(QStringLiteral("Already used for start / pause."));
    });
    // The Focus tab with its lists, the browsers and TickTick, connected and not.
    scene(QStringLiteral("focus-sections-on"), connected, SettingsTab::focus, [&](Scene& s) {
        filled(s);
        s.prefs.setTickTickProjectID(QStringLiteral("gone"));
        s.controller->addHiddenApp(QStringLiteral("slack"));
    });
    scene(QStringLiteral("focus-sections-on-break"), connected, SettingsTab::focus, [&](Scene& s) {
        filled(s);
        rest(s);
    });
    scene(QStringLiteral("focus-ticktick-not-connected"), all, SettingsTab::focus,
          [](Scene& s) { s.prefs.setTickTickEnabled(true); });
    // The Do Not Disturb set-up at each step.
    const QString shipped =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tarnwhistle");
    const Scene::Options dnd{false, false, shipped};
    scene(QStringLiteral("dnd-0"), dnd, SettingsTab::focus, {});
    scene(QStringLiteral("dnd-0-preparing"), dnd, SettingsTab::focus,
          [](Scene& s) { s.dnd->prepareNextDNDShortcut(); });
    scene(QStringLiteral("dnd-1"), dnd, SettingsTab::focus,
          [&](Scene& s) { ok = s.prepareNext() && ok; });
    scene(QStringLiteral("dnd-1-preparing"), dnd, SettingsTab::focus, [&](Scene& s) {
        ok = s.prepareNext() && ok;
        s.dnd->prepareNextDNDShortcut();
    });
    scene(QStringLiteral("dnd-2"), dnd, SettingsTab::focus,
          [&](Scene& s) { ok = s.prepareNext() && s.prepareNext() && ok; });
    scene(QStringLiteral("dnd-error"), Scene::Options{false, false, QStringLiteral("/nonexistent")},
          SettingsTab::focus, [&](Scene& s) { s.prepareNext(); });
    // Each tab again on a dark desktop, with its optional sections and an error line.
    {
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkPalette());
        scene(QStringLiteral("general-dark"), connected, SettingsTab::general, [](Scene& s) {
            s.ntfy->setEnabled(true);
            s.prefs.setChimeMuted(false);
        });
        scene(QStringLiteral("general-break-dark"), plain, SettingsTab::general, rest);
        scene(QStringLiteral("shortcuts-error-dark"), plain, SettingsTab::shortcuts, [](Scene& s) {
            s.prefs.setShortcutError(QStringLiteral("Already used for start / pause."));
        });
        scene(QStringLiteral("focus-dark"), connected, SettingsTab::focus, filled);
        QApplication::setPalette(light);
    }
    {
        Scene s(plain);
        s.window(SettingsTab::focus);
        s.controller->chooseHiddenApp();
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* picker = qobject_cast<HiddenAppPicker*>(w)) {
                ok =
                    shots::saveWidget(
                        *picker, dir + QStringLiteral("/settings-hidden-app-picker.png"), kScale) &&
                    ok;
            }
        }
    }
    return ok ? 0 : 1;
}
