#pragma once

#include <QCoreApplication>
#include <QUrl>
#include <memory>
#include <optional>

#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "sync/CloudClient.h"
#include "sync/MemoryCredentialStore.h"
#include "timer/TimerModel.h"

namespace tw::test {

// A desktop cloud client as a test runs it: a timer model on a fake clock (in UTC), preferences
// and credential stores in memory, a fake browser and computer name. The client goes to `website`;
// make() builds it, over the model made once.
struct CloudClientParts {
    TimerModel& makeModel() {
        if (!model) {
            model = std::make_unique<TimerModel>(prefs, defaults, clock,
                                                 std::make_unique<FakeSound>(&chime));
        }
        return *model;
    }
    CloudClient& make() {
        client.reset();
        client = std::make_unique<CloudClient>(
            CloudClient::Environment{makeModel(), website, store, ledgerStore, defaults, clock,
                                     browser, computerName, nullptr, historyInterval});
        return *client;
    }

    // Every request answered and every follow-up it queued has run: no request in flight for
    // three rounds of events in a row.
    bool settle(int timeoutMs) {
        return waitUntilSettled([&] { return client->requestsInFlight() == 0; }, timeoutMs);
    }
    bool settle() { return settle(waitMs); }
    // Turns sync on and waits until the connection and its first refresh are done.
    bool connectNow() {
        client->connectToWebsite();
        return waitUntil([&] { return !client->busy(); }, waitMs) && settle() &&
               client->connected();
    }

    // The credential the client stored.
    std::optional<Credential> storedCredential() const {
        return store.blob ? Credential::decode(*store.blob) : std::nullopt;
    }

    ScopedTimeZone zone{"UTC"};
    FakeScheduler clock{at("UTC", 2025, 3, 7, 10, 0)};
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeSound::Log chime;
    MemoryCredentialStore store;
    MemoryCredentialStore ledgerStore;
    FakeUrlOpener browser;
    FakeComputerName computerName;
    std::optional<QUrl> website;
    double historyInterval = 1800;
    int waitMs = 10000;  // how long settle() and connectNow() wait at most
    std::unique_ptr<TimerModel> model;
    std::unique_ptr<CloudClient> client;
};

}  // namespace tw::test
