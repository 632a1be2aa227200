// The website address field of the settings window's sync section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeCredentialStore.h"
#include "settings/SettingsControllerFixture.h"
#include "sync/CloudClient.h"
#include "sync/CloudTexts.h"
#include "sync/WebsiteAddress.h"

namespace tw::test {
namespace {

// The settings window over a website client that follows the address, as the program wires it.
struct WebsiteScene {
    // Both fake credential stores are built over this one keyring, so it is declared first:
    // members are constructed in declaration order and destroyed in reverse, and the stores never
    // outlive it.
    FakeCredentialStore::Keyring keyring;
    FakeCredentialStore store{&keyring};
    FakeCredentialStore ledger{&keyring};
    FakeComputerName computerName;
    std::unique_ptr<WebsiteAddress> website;
    std::unique_ptr<CloudClient> client;
    std::unique_ptr<SettingsScene> scene;

    // A packaged address of std::nullopt stands for a build with no website of its own, which the
    // last test uses.
    explicit WebsiteScene(std::optional<QUrl> packaged) {
        // The lambda captures the constructor's parameter by reference, so it has to be called
        // while this constructor runs. The tests use website and client right after construction,
        // which relies on that.
        scene = std::make_unique<SettingsScene>([&](SettingsController::Environment& env) {
            website = std::make_unique<WebsiteAddress>(packaged, env.preferences);
            // The client starts with whatever address the website object holds at this moment. The
            // connection below keeps it following later changes.
            client = std::make_unique<CloudClient>(CloudClient::Environment{
                env.model, website->url(), store, ledger, env.preferences.defaults(), env.scheduler,
                *env.urlOpener, computerName});
            // The client is the connection's context object, so the lambda is dropped once the
            // client is destroyed.
            QObject::connect(website.get(), &WebsiteAddress::changed, client.get(),
                             [this] { client->setWebsiteURL(website->url()); });
            // The environment gets only raw pointers; ownership of both objects stays in this
            // struct.
            env.cloudClient = client.get();
            env.website = website.get();
        });
        scene->window();
    }
    // The scene is released first because its environment holds raw pointers to client and
    // website.
    ~WebsiteScene() { scene.reset(); }

    QLineEdit* field() { return scene->find<QLineEdit>(QStringLiteral("websiteAddress")); }
    // An error label that is missing or hidden counts as no error, so a stale text in a hidden
    // label compares equal to "".
    QString error() {
        auto* label = scene->find<QLabel>(QStringLiteral("websiteAddressError"));
        return label && !label->isHidden() ? label->text() : QString();
    }
    QCheckBox* syncSwitch() {
        return scene->find<QCheckBox>(QStringLiteral("cloudHistorySyncEnabled"));
    }
    // Replaces the field's text as a user would and presses Return.
    void type(const QString& text) {
        // Selecting everything and pressing Backspace empties the field whatever it held. With an
        // empty text only Return follows, which is how the tests clear the address.
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
    }
};

class WebsiteAddressField : public ::testing::Test {
public:
    // Widgets need a QApplication; under a plain QCoreApplication every test here is skipped
    // rather than failed.
    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
    }
};

TEST_F(WebsiteAddressField, TypingAnAddressPointsTheProgramAtIt) {
    const QUrl packaged(QStringLiteral("https://tarnwhistle.example/"));
    WebsiteScene w(packaged);
    ASSERT_TRUE(w.field());
    EXPECT_EQ(w.field()->text(), "");
    EXPECT_EQ(w.field()->placeholderText(), packaged.toString());
    EXPECT_EQ(w.field()->accessibleName(), cloudtexts::websiteAddressLabel());

    w.type(QStringLiteral(" https://Sync.Example.org "));
    EXPECT_EQ(w.error(), "");
    EXPECT_EQ(w.field()->text(), "https://sync.example.org");
    EXPECT_EQ(w.scene->prefs.websiteAddress(), "https://sync.example.org");
    EXPECT_EQ(w.scene->defaults.string(QLatin1String(AppPreferences::websiteAddressKey)),
              "https://sync.example.org");
    EXPECT_EQ(w.website->source(), WebsiteAddress::Source::user);
    EXPECT_EQ(w.client->websiteURL(), QUrl(QStringLiteral("https://sync.example.org")));

    // The empty field goes back to the build's own website.
    w.type(QString());
    EXPECT_EQ(w.error(), "");
    EXPECT_EQ(w.scene->prefs.websiteAddress(), "");
    // Clearing removes the key from the defaults altogether rather than storing an empty string.
    EXPECT_FALSE(w.scene->defaults.contains(QLatin1String(AppPreferences::websiteAddressKey)));
    EXPECT_EQ(w.website->source(), WebsiteAddress::Source::packaged);
    EXPECT_EQ(w.client->websiteURL(), packaged);
}

TEST_F(WebsiteAddressField, AnAddressThatIsNotAcceptableIsRefusedAndChangesNothing) {
    WebsiteScene w(QUrl(QStringLiteral("https://tarnwhistle.example/")));
    ASSERT_TRUE(w.field());
    // An address is accepted here with its trailing slash, so the checks below can see it stay
    // exactly as typed.
    w.type(QStringLiteral("https://sync.example.org/"));
    for (const char* refused : {"http://sync.example.org", "https://sync.example.org/api",
                                "https://anna@sync.example.org", "https://sync.example.org/?a=1",
                                "https://sync.example.org/#top", "sync.example.org"}) {
        SCOPED_TRACE(refused);
        w.type(QString::fromUtf8(refused));
        EXPECT_EQ(w.error(), cloudtexts::websiteAddressError());
        // The text stays to be corrected; the address in use does not move.
        EXPECT_EQ(w.field()->text(), QString::fromUtf8(refused));
        // A refused text never reaches the preferences or the client; both keep the last accepted
        // address.
        EXPECT_EQ(w.scene->prefs.websiteAddress(), "https://sync.example.org/");
        EXPECT_EQ(w.client->websiteURL(), QUrl(QStringLiteral("https://sync.example.org/")));
    }
    // A good address takes the message away.
    w.type(QStringLiteral("https://other.example.org"));
    EXPECT_EQ(w.error(), "");
    EXPECT_EQ(w.client->websiteURL(), QUrl(QStringLiteral("https://other.example.org")));
}

TEST_F(WebsiteAddressField, ABuildWithoutAWebsiteCanBePointedAtOne) {
    WebsiteScene w(std::nullopt);
    ASSERT_TRUE(w.field());
    ASSERT_TRUE(w.syncSwitch());
    EXPECT_FALSE(w.syncSwitch()->isEnabled());
    EXPECT_EQ(w.field()->placeholderText(), "");
    w.type(QStringLiteral("https://sync.example.org"));
    // Having an address is enough to enable the sync switch; until then it stays disabled.
    EXPECT_TRUE(w.syncSwitch()->isEnabled());
    EXPECT_EQ(w.client->status(), cloudtexts::connectPrompt());
    // Emptied, there is no website again.
    w.type(QString());
    EXPECT_FALSE(w.client->websiteURL());
    EXPECT_FALSE(w.syncSwitch()->isEnabled());
    EXPECT_EQ(w.error(), "");
}

}  // namespace
}  // namespace tw::test
