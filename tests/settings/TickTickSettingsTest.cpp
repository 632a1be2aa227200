// The TickTick sections of the Focus tab against the TickTick stand-in: connecting with a pasted
// token, the project picker and its hints, and disconnecting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/TickTickPane.h"
#include "ticktick/TickTickFixture.h"
#include "ticktick/TickTickFocusHook.h"

using namespace tw;

namespace {

class TickTickSettings : public test::TickTickFixture {
public:
    // The skip comes before the base SetUp, so nothing in the fixture starts without a desktop.
    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        TickTickFixture::SetUp();
    }
    void TearDown() override {
        // The pane is built over the fixture's client and this hook, so it is destroyed before the
        // base TearDown takes them down.
        pane.reset();
        TickTickFixture::TearDown();
    }

    // The connection pane over the client, `stored` in the keyring when given.
    TickTickConnectionPane& show(std::optional<TickTickAccount> stored = std::nullopt) {
        // make builds the client, with `stored` in the keyring when given. The hook is linked to
        // it before the pane is built.
        make(stored);
        hook.setClient(client.get());
        pane = std::make_unique<TickTickConnectionPane>(prefs, *client, hook);
        pane->show();
        return *pane;
    }
    template <typename T>
    T* find(const char* name) {
        return pane->findChild<T*>(QLatin1String(name));
    }
    QString text(const char* name) {
        auto* label = find<QLabel>(name);
        // A missing or self-hidden label reads as an empty string.
        return label && !label->isHidden() ? label->text() : QString();
    }
    QStringList entries() {
        QStringList out;
        auto* picker = find<QComboBox>("tickTickProjectID");
        for (int i = 0; i < picker->count(); ++i) out << picker->itemText(i);
        return out;
    }
    void onlyProject(const char* id, const char* name) {
        api().send(
            "POST", QStringLiteral("/_standin/set"),
            QJsonObject{{QStringLiteral("projects"),
                         QJsonArray{QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                                                {QStringLiteral("name"), QLatin1String(name)}}}}});
    }

    // The hook is declared before the pane, so the pane is destroyed first even apart from
    // TearDown.
    TickTickFocusHook hook{prefs};
    std::unique_ptr<TickTickConnectionPane> pane;
};

}  // namespace

TEST_F(TickTickSettings, APastedTokenConnectsAndTheOnlyProjectIsChosenWithItsTasks) {
    onlyProject(test::kWork, "Work");
    TickTickConnectionPane& p = show();
    EXPECT_EQ(text("tickTickStatus"), QStringLiteral("Not connected"));
    auto* token = find<QLineEdit>("tickTickToken");
    auto* connect = find<QPushButton>("tickTickConnect");
    // Connect stays off until a token is typed.
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(text("errorLine"), QString());
    // Before any project has loaded, only the picker says so.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("None")});
    QTest::keyClicks(token, QLatin1String(test::kToken));
    EXPECT_TRUE(connect->isEnabled());
    // Return submits the token. While connecting, the status says so and the field is off.
    QTest::keyClick(token, Qt::Key_Return);
    EXPECT_EQ(text("tickTickStatus"), QStringLiteral("Connecting…"));
    EXPECT_FALSE(token->isEnabled());
    // With one project in the account, it is chosen on its own and its two tasks load.
    ASSERT_TRUE(
        test::waitUntil([&] { return prefs.tickTickProjectID() == QLatin1String(test::kWork); }));
    ASSERT_TRUE(test::waitUntil([&] { return hook.tasks().size() == 2; }));
    EXPECT_EQ(text("tickTickStatus"), QStringLiteral("Connected"));
    EXPECT_TRUE(token->text().isEmpty());
    EXPECT_TRUE(token->isHidden() || !token->isVisibleTo(&p));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("None"), QStringLiteral("Work")}));
    EXPECT_EQ(find<QComboBox>("tickTickProjectID")->currentText(), QStringLiteral("Work"));
    // Once connected, the account is in the keyring, the field is emptied and hidden, and the
    // picker lists the project.
    EXPECT_EQ(keyring.blob.has_value(), true);

    // Disconnecting forgets the account, the projects and the tasks.
    hook.select(hook.tasks().front());
    find<QPushButton>("tickTickDisconnect")->click();
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(keyring.blob.has_value());
    EXPECT_EQ(hook.selectedTask(), std::nullopt);
    EXPECT_TRUE(hook.tasks().empty());
    // After disconnecting, the stored project id stays, so the picker shows it as unavailable next
    // to None.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("None"), QStringLiteral("Work")}).mid(0, 1) +
                             QStringList{QStringLiteral("Unavailable project")});
}

TEST_F(TickTickSettings, AStoredProjectNoLongerInTheAccountIsShownUnavailable) {
    prefs.setTickTickProjectID(QStringLiteral("deleted-project"));
    // Starts from a stored account, so the pane shows Connected before the projects arrive.
    show(pasted());
    // Before the list arrives: the picker keeps the stored id, and no hint yet.
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("None"), QStringLiteral("Unavailable project")}));
    EXPECT_EQ(text("tickTickStatus"), QStringLiteral("Connected"));
    // Waits for the project list: None, two projects and the kept unavailable entry.
    ASSERT_TRUE(test::waitUntil([&] { return entries().size() == 4; }));
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("None"), QStringLiteral("Inbox"), QStringLiteral("Work"),
                           QStringLiteral("Unavailable project")}));
    bool hint = false;
    for (auto* l : pane->findChildren<QLabel*>())
        hint = hint || (!l->isHidden() &&
                        l->text() == QStringLiteral("This project is no longer in "
                                                    "your TickTick account. Choose another."));
    EXPECT_TRUE(hint);
    // Choosing a project deselects the task and loads that project's tasks.
    hook.select(TickTickTask{QStringLiteral("t"), QStringLiteral("deleted-project"),
                             QStringLiteral("Old")});
    auto* picker = find<QComboBox>("tickTickProjectID");
    const int work = picker->findData(QLatin1String(test::kWork));
    // Choosing a real project clears the selected task, loads that project's two tasks and drops
    // the unavailable entry, leaving three.
    picker->setCurrentIndex(work);
    Q_EMIT picker->activated(work);
    EXPECT_EQ(hook.selectedTask(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return hook.tasks().size() == 2; }));
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(TickTickSettings, ProjectsThatDoNotLoadSaySoAndARefusedTokenKeepsTheField) {
    plan(QStringLiteral("project"), QJsonObject{{QStringLiteral("status"), 503}});
    show(pasted());
    ASSERT_TRUE(test::waitUntil([&] { return !text("tickTickTasksError").isEmpty(); }));
    EXPECT_EQ(text("tickTickTasksError"), TickTickConnectionPane::loadFailedMessage());
    EXPECT_EQ(text("tickTickStatusMessage"),
              QStringLiteral("TickTick is unavailable. Try again later."));

    find<QPushButton>("tickTickDisconnect")->click();
    auto* token = find<QLineEdit>("tickTickToken");
    QTest::keyClicks(token, QStringLiteral("not-a-token-ticktick-knows"));
    find<QPushButton>("tickTickConnect")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !client->isConnecting(); }));
    EXPECT_EQ(text("tickTickStatusMessage"),
              QStringLiteral("TickTick access expired or was revoked. Connect again."));
    EXPECT_EQ(token->text(), QStringLiteral("not-a-token-ticktick-knows"));
    EXPECT_FALSE(keyring.blob.has_value());
}
