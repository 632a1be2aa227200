/*
 * Covers WebsiteAddress, which chooses between an address the user set in AppPreferences and one
 * packaged with the build, and how CloudClient reacts when its website changes. The first two
 * tests watch url(), source() and the changed signal as the preference is set, repeated and
 * cleared. WebsiteChangeTest adds a second website server, shared by all its tests, next to the
 * one CloudFixture provides. It checks that a connected or connecting client removes its device at
 * the old website before anything reaches the new one.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "sync/CloudFixture.h"
#include "sync/WebsiteAddress.h"

namespace tw::test {
namespace {

using Source = WebsiteAddress::Source;

const QUrl kPackaged(QStringLiteral("https://tarnwhistle.example/"));

TEST(WebsiteAddress, TheUsersAddressWinsOverThePackagedOne) {
    UserDefaults defaults;
    AppPreferences prefs(defaults);
    WebsiteAddress address(kPackaged, prefs);
    EXPECT_EQ(address.url(), kPackaged);
    EXPECT_EQ(address.source(), Source::packaged);
    QSignalSpy spy(&address, &WebsiteAddress::changed);

    ASSERT_TRUE(prefs.setWebsiteAddress(QStringLiteral("https://sync.example.org")));
    EXPECT_EQ(address.url(), QUrl(QStringLiteral("https://sync.example.org")));
    EXPECT_EQ(address.source(), Source::user);
    EXPECT_EQ(spy.size(), 1);
    // The same address again changes nothing.
    ASSERT_TRUE(prefs.setWebsiteAddress(QStringLiteral(" https://sync.example.org ")));
    // Surrounding spaces are ignored when the new value is compared with the current one, so no
    // second signal is emitted.
    EXPECT_EQ(spy.size(), 1);
    // The empty field goes back to the build's own.
    ASSERT_TRUE(prefs.setWebsiteAddress(QString()));
    EXPECT_EQ(address.url(), kPackaged);
    EXPECT_EQ(address.source(), Source::packaged);
    EXPECT_EQ(spy.size(), 2);
    // The user's address, read at start, is used from the start.
    ASSERT_TRUE(prefs.setWebsiteAddress(QStringLiteral("https://sync.example.org/")));
    // A fresh AppPreferences on the same defaults. The trailing slash is kept, so the expected URL
    // differs from the one set earlier.
    AppPreferences again(defaults);
    EXPECT_EQ(WebsiteAddress(kPackaged, again).url(),
              QUrl(QStringLiteral("https://sync.example.org/")));
}

TEST(WebsiteAddress, WithoutEitherThereIsNone) {
    UserDefaults defaults;
    AppPreferences prefs(defaults);
    // A packaged address that is not acceptable counts as none.
    WebsiteAddress address(QUrl(QStringLiteral("http://tarnwhistle.example/")), prefs);
    EXPECT_FALSE(address.url());
    EXPECT_EQ(address.source(), Source::none);
    // Setting and then clearing the user's address moves the source to user and back to none,
    // since there is no acceptable packaged address to fall back on.
    ASSERT_TRUE(prefs.setWebsiteAddress(QStringLiteral("https://sync.example.org")));
    EXPECT_EQ(address.source(), Source::user);
    ASSERT_TRUE(prefs.setWebsiteAddress(QString()));
    EXPECT_FALSE(address.url());
    EXPECT_EQ(address.source(), Source::none);
    EXPECT_EQ(WebsiteAddress::sourceName(Source::none), "none");
    EXPECT_EQ(WebsiteAddress::sourceName(Source::packaged), "packaged");
    EXPECT_EQ(WebsiteAddress::sourceName(Source::user), "set by the user");
}

// The client follows a change of the website; connected, it leaves the old one first.
class WebsiteChangeTest : public CloudFixture {
public:
    void SetUp() override {
        CloudFixture::SetUp();
        // other_ is static, so its server starts once for the whole suite and is trusted in this
        // process once; each test only resets its records.
        if (!other_) {
            other_ = std::make_unique<StandIn>(QStringLiteral("website.py"));
            other_->trustInThisProcess();
        }
        ASSERT_TRUE(other_->ok());
        other_->reset();
    }
    // Runs after the suite's last test and releases the second server before the base class tears
    // down its own.
    static void TearDownTestSuite() {
        other_.reset();
        CloudFixture::TearDownTestSuite();
    }
    StandIn& other() { return *other_; }

private:
    static inline std::unique_ptr<StandIn> other_;
};

TEST_F(WebsiteChangeTest, ChangingTheAddressWhileConnectedRevokesAtTheOldWebsite) {
    make();
    ASSERT_TRUE(connectNow());
    // The credential is copied before the change, because the change removes it from the store.
    const Credential old = *storedCredential();
    const int generation = client->generation();
    QSignalSpy changed(client.get(), &CloudClient::websiteURLChanged);

    client->setWebsiteURL(other().url());
    EXPECT_EQ(client->websiteURL(), other().url());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(client->connected());
    EXPECT_GT(client->generation(), generation);
    EXPECT_FALSE(store.blob);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("cloudHistorySyncEnabled")));
    EXPECT_EQ(client->status(), "Sync stopped on this computer. Synced history is kept.");
    // settle() lets the revoke request reach the old website before its records are checked.
    EXPECT_TRUE(settle());
    // The old credential goes to the old website only.
    expectDeviceRemoved(old.deviceID, old.token);
    EXPECT_TRUE(state().value("devices").toArray().isEmpty());
    EXPECT_TRUE(other().requests().isEmpty());

    // Turned on again, it registers at the new website.
    ASSERT_TRUE(connectNow());
    EXPECT_EQ(other().requestsTo(QStringLiteral("/v1/devices/register")).size(), 1);
    // The new credential records which website it belongs to. The last test in this file shows
    // that a credential recorded for another website is not used.
    EXPECT_EQ(storedCredential()->website, other().url().toString());
    EXPECT_EQ(sent(QStringLiteral("/v1/devices/register")).size(), 1);
}

TEST_F(WebsiteChangeTest, ChangingTheAddressWhileConnectingLeavesNoDeviceBehind) {
    make();
    // startConnectingAnsweredLate leaves a registration in flight. Switching the website ends
    // busy() at once, and the device the late answer creates is removed afterwards.
    startConnectingAnsweredLate();
    client->setWebsiteURL(other().url());
    EXPECT_FALSE(client->busy());
    EXPECT_TRUE(settle());
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(store.blob);
    // The device the late answer made is removed where it was made, with its own token.
    expectDeviceRemoved(QStringLiteral("late-device"), QStringLiteral("late-token"));
    EXPECT_TRUE(other().requests().isEmpty());
}

TEST_F(WebsiteChangeTest, ChangingTheAddressWhileDisconnectedOnlyChangesIt) {
    make();
    // A missing website and an http address both leave the client with none. None of these changes
    // sends a request or writes the sync flag.
    client->setWebsiteURL(std::nullopt);
    EXPECT_FALSE(client->websiteURL());
    EXPECT_EQ(client->status(),
              "This build of Tarnwhistle has no website, so history sync is unavailable. Your "
              "history stays on this computer.");
    client->setWebsiteURL(other().url());
    EXPECT_EQ(client->status(), "Connect your computer to view history on the website.");
    // An address that is not acceptable is none.
    client->setWebsiteURL(QUrl(QStringLiteral("http://127.0.0.1/")));
    EXPECT_FALSE(client->websiteURL());
    EXPECT_TRUE(settle());
    EXPECT_TRUE(site().requests().isEmpty());
    EXPECT_TRUE(other().requests().isEmpty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("cloudHistorySyncEnabled")));
}

TEST_F(WebsiteChangeTest, ACredentialOfTheOldWebsiteIsIgnoredAtTheNextStart) {
    make();
    ASSERT_TRUE(connectNow());
    // failRemove makes removing the credential fail, so it stays in the store after the change.
    store.failRemove = true;
    client->setWebsiteURL(other().url());
    EXPECT_TRUE(settle());
    EXPECT_TRUE(store.blob);
    store.failRemove = false;
    // make() builds a new client on the same store, now configured with the other website. The
    // stored credential names the old website, so it is not used.
    website = other().url();
    make();
    EXPECT_FALSE(client->connected());
    EXPECT_EQ(client->status(), "Connect your computer to view history on the website.");
}

}  // namespace
}  // namespace tw::test
