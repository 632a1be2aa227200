#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <memory>
#include <optional>

#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "support/Uuid.h"
#include "sync/CloudClient.h"
#include "sync/CloudClientParts.h"
#include "sync/MemoryCredentialStore.h"
#include "timer/TimerModel.h"

namespace tw::test {

// A website client over the website stand-in (real HTTPS, its test authority trusted by this
// process only), a timer model on a fake clock, and credential stores in memory. One stand-in
// serves a whole suite and forgets everything before each test.
class CloudFixture : public ::testing::Test, public CloudClientParts {
public:
    static void SetUpTestSuite() {
        site_ = std::make_unique<StandIn>(QStringLiteral("website.py"));
        site_->trustInThisProcess();
    }
    static void TearDownTestSuite() { site_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(site().ok());
        site().reset();
        website = site().url();
    }
    void TearDown() override {
        // Requests still in flight end before the stand-in forgets them.
        if (client) settle();
        client.reset();
    }

    StandIn& site() { return *site_; }

    // The model's history before it is made.
    void seedHistory(const QMap<QString, FocusHistory::Totals>& days) {
        FocusHistory history;
        history.days = days;
        defaults.setData(QStringLiteral("weeklyFocusHistory"), history.encode());
    }
    // `count` days from 2022-01-01 on, a minute and a session each.
    static QMap<QString, FocusHistory::Totals> manyDays(int count) {
        QMap<QString, FocusHistory::Totals> days;
        const QDate first(2022, 1, 1);
        for (int i = 0; i < count; ++i) {
            days.insert(first.addDays(i).toString(Qt::ISODate), FocusHistory::Totals{60, 1});
        }
        return days;
    }

    QJsonArray sent(const QString& path) { return site().requestsTo(path); }
    static QJsonObject bodyOf(const QJsonValue& request) {
        return QJsonDocument::fromJson(
                   request.toObject().value(QStringLiteral("body")).toString().toUtf8())
            .object();
    }
    static QString header(const QJsonValue& request, const char* name) {
        return tw::test::StandIn::header(request, QString::fromLatin1(name));
    }

    // The stand-in's accounts, devices, history and events.
    QJsonObject state() {
        return QJsonDocument::fromJson(site().send("GET", QStringLiteral("/_standin/state")))
            .object();
    }
    // What a phone sends to join the account of a pairing code.
    QJsonObject redeem(const QString& code, const QString& platform = QStringLiteral("ios")) {
        return QJsonDocument::fromJson(
                   site().send(
                       "POST", QStringLiteral("/v1/pairing/redeem"),
                       QJsonObject{{QStringLiteral("code"), code},
                                   {QStringLiteral("platform"), platform},
                                   {QStringLiteral("name"), QStringLiteral("Anna's phone")}}))
            .object();
    }
    // Starts connecting with the registration answered late (device "late-device", token
    // "late-token") and waits until that request is on its way.
    void startConnectingAnsweredLate() {
        site().plan(QJsonObject{{"path", "/v1/devices/register"},
                                {"delay", 0.5},
                                {"status", 200},
                                {"body", R"({"accountID": "a1", "deviceID": "late-device",
                                             "token": "late-token"})"}});
        client->connectToWebsite();
        EXPECT_TRUE(waitUntil([&] { return client->requestsInFlight() == 1; }));
    }
    // The device was removed from the stand-in once, with the device's own token.
    void expectDeviceRemoved(const QString& deviceID, const QString& token) {
        const QJsonArray removals = sent(QStringLiteral("/v1/devices/") + deviceID);
        ASSERT_EQ(removals.size(), 1);
        EXPECT_EQ(removals[0].toObject().value("method"), "DELETE");
        EXPECT_EQ(header(removals[0], "Authorization"), "Bearer " + token);
    }

private:
    static inline std::unique_ptr<StandIn> site_;
};

}  // namespace tw::test
