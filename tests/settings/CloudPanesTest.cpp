// The website and phone sections of the General tab in a build with and without a website.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "platform/UserDefaults.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "settings/CloudPanes.h"
#include "sync/CloudClient.h"
#include "timer/TimerModel.h"

namespace tw {
namespace {

// Checks that the history-sync and phone panes explain themselves and offer no way to turn sync on
// when the cloud client has no website address, and that the sync switch is offered, unchecked,
// when one is given. CloudPanesScene builds the whole chain on fakes: preferences over the
// defaults, a timer model on the fake scheduler, and two credential stores over one keyring, all
// handed to the cloud client together with the optional website. Each pane is built from that
// client and read back through named child widgets. The fixture skips every test unless a
// QApplication, not just a core application, is running.
struct CloudPanesScene {
    FakeScheduler clock;
    UserDefaults defaults;
    // Members are initialised in declaration order, so defaults must stay above prefs and prefs
    // above model, since each takes a reference to the one before it.
    AppPreferences prefs{defaults};
    TimerModel model{prefs, defaults, clock, nullptr};
    FakeCredentialStore::Keyring keyring;
    // Both stores are built over the same keyring object.
    FakeCredentialStore store{&keyring};
    FakeCredentialStore ledger{&keyring};
    FakeUrlOpener browser;
    FakeComputerName computerName;
    std::unique_ptr<CloudClient> client;

    // The client is made in the body, after every member it references exists; std::nullopt for
    // the website is the no-website case.
    explicit CloudPanesScene(std::optional<QUrl> website) {
        client = std::make_unique<CloudClient>(CloudClient::Environment{
            model, std::move(website), store, ledger, defaults, clock, browser, computerName});
    }
};

// A missing label and a hidden one both read as an empty string, which lets the website test
// expect empty text for the unavailable notice.
QString shown(const QWidget* pane, const char* name) {
    const auto* label = pane->findChild<QLabel*>(QLatin1String(name));
    return label && label->isVisibleTo(pane) ? label->text() : QString();
}

class CloudPanesTest : public ::testing::Test {
public:
    void SetUp() override {
        // qobject_cast yields null when the instance is only a QCoreApplication or there is none,
        // and widgets cannot be created then.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
    }
};

TEST_F(CloudPanesTest, WithoutAWebsiteTheSectionsSaySoAndTheSwitchIsOff) {
    CloudPanesScene scene(std::nullopt);
    CloudHistoryPane history(*scene.client, scene.prefs, nullptr);
    auto* sync = history.findChild<QCheckBox*>(QStringLiteral("cloudHistorySyncEnabled"));
    ASSERT_TRUE(sync);
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_FALSE(sync->isChecked());
    EXPECT_EQ(shown(&history, "cloudStatus"),
              QStringLiteral("This build of Tarnwhistle has no website, so history sync is "
                             "unavailable. Your history stays on this computer."));
    // Nothing that invites turning it on.
    for (const QLabel* label : history.findChildren<QLabel*>()) {
        // Only visible labels count, so an invitation held hidden in the pane does not fail the
        // test.
        if (!label->isVisibleTo(&history)) continue;
        EXPECT_FALSE(label->text().contains(QStringLiteral("Turn sync on")))
            << label->text().toStdString();
    }

    PhonePane phone(*scene.client, scene.clock);
    EXPECT_EQ(shown(&phone, "phoneUnavailable"),
              QStringLiteral("This build of Tarnwhistle has no website, so phones cannot be "
                             "connected here. Phone alerts through ntfy work without one."));
    // The pairing button must not exist at all; a disabled one would still fail this check.
    EXPECT_FALSE(phone.findChild<QPushButton*>(QStringLiteral("startPairing")));
}

TEST_F(CloudPanesTest, WithAWebsiteTheSwitchIsThereToTurnOn) {
    CloudPanesScene scene(QUrl(QStringLiteral("https://tarnwhistle.example")));
    CloudHistoryPane history(*scene.client, scene.prefs, nullptr);
    auto* sync = history.findChild<QCheckBox*>(QStringLiteral("cloudHistorySyncEnabled"));
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->isEnabled());
    // Having a website only enables the switch; sync stays off until the user turns it on.
    EXPECT_FALSE(sync->isChecked());
    EXPECT_FALSE(shown(&history, "cloudStatus").contains(QStringLiteral("no website")));

    PhonePane phone(*scene.client, scene.clock);
    EXPECT_TRUE(shown(&phone, "phoneUnavailable").isEmpty());
}

}  // namespace
}  // namespace tw
