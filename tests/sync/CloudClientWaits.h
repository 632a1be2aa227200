#pragma once

#include <QCoreApplication>

#include "common/TestSupport.h"
#include "sync/CloudClient.h"

namespace tw::test {

// Every request the client made is answered and every follow-up it queued has run: no request in
// flight for three rounds of events in a row.
inline bool settleCloudClient(const CloudClient& client, int timeoutMs = 10000) {
    int quiet = 0;
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            quiet = client.requestsInFlight() == 0 ? quiet + 1 : 0;
            return quiet >= 3;
        },
        timeoutMs);
}

// Turns sync on and waits until the connection and its first refresh are done.
inline bool connectCloudClient(CloudClient& client, int timeoutMs = 10000) {
    client.connectToWebsite();
    return waitUntil([&] { return !client.busy(); }, timeoutMs) &&
           settleCloudClient(client, timeoutMs) && client.connected();
}

}  // namespace tw::test
