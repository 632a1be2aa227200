#pragma once

#include <QJsonObject>
#include <functional>
#include <variant>

#include "server/api/ApiTypes.h"
#include "server/api/PushTargets.h"
#include "server/api/Requests.h"
#include "server/storage/EventFeed.h"
#include "server/storage/Storage.h"

namespace tw::server {

// A device that joined an account by a pairing code, and its bearer token (given out once).
struct Paired {
    Device device;
    QString token;
};

// The website's API, independent of how requests arrive: each handler takes a request and
// gives the status and JSON body to answer with. Failures are ServerError bodies
// {"error": message, "code": code}. The clock is injected; every time the API records or
// compares comes from it.
class Api {
public:
    Api(Storage& storage, ApiSettings settings, ApiClock clock);

    // Routes a request by method and path to its handler (404 and 405 otherwise).
    ApiReply handle(const ApiRequest& request);
    QDateTime now() const { return clock_(); }
    const ApiSettings& settings() const { return settings_; }

    ApiReply registerDevice(const ApiRequest& request);
    ApiReply listDevices(const ApiRequest& request);
    ApiReply removeDevice(const ApiRequest& request, const QString& deviceID);
    ApiReply newPairingCode(const ApiRequest& request);
    ApiReply redeemPairingCode(const ApiRequest& request);
    ApiReply putHistory(const ApiRequest& request);
    ApiReply postEvent(const ApiRequest& request);
    ApiReply claimWebLink(const ApiRequest& request);
    ApiReply setPushTarget(const ApiRequest& request);    // PUT v1/devices/me/push
    ApiReply clearPushTarget(const ApiRequest& request);  // DELETE v1/devices/me/push

    // A phone's push target set or forgotten for `phone` (a signed-in page's device, say): the
    // same rules and answers as the requests above.
    ApiReply setPushTarget(const Device& phone, const PushTargetFields& fields);
    ApiReply clearPushTarget(const Device& phone);

    // The device whose bearer token the request carries, or the reply refusing it (401, or 503
    // when the database cannot be reached).
    Result<Device> authenticated(const ApiRequest& request, ApiReply& refusal) {
        return authenticate(request, refusal);
    }

    // Newly stored events are announced on `feed` (none: not announced), so that the live
    // streams of every server process sharing the storage send them.
    void setEventFeed(EventFeed* feed) { feed_ = feed; }
    // Called with every newly stored event, after its announcement (a retried event stored
    // before is not new).
    void onEventStored(std::function<void(const StoredEvent&)> f) { eventStored_ = std::move(f); }
    // Called after a device was removed through the API or the pages (deviceRemoved()).
    void onDeviceRemoved(std::function<void(const QString& accountID, const QString& deviceID)> f) {
        deviceRemoved_ = std::move(f);
    }
    // Tells whoever listens that a device was removed another way (a page's Remove).
    void deviceRemoved(const QString& accountID, const QString& deviceID) {
        if (deviceRemoved_) deviceRemoved_(accountID, deviceID);
    }

    // Redeems a pairing code for a new device, under the redemption rate limits (every attempt
    // counts, right or wrong): the device and its token, or the reply refusing it. The API's
    // redemption and the website's phone pairing both come here.
    std::variant<Paired, ApiReply> pairDevice(const QString& peer, const Redemption& redemption);
    // The rate limits alone: a reply refusing one more attempt from `peer`, none otherwise.
    std::optional<ApiReply> limitRedemption(const QString& peer);

    static ApiReply failure(int status, const QString& code, const QString& message,
                            std::optional<int> retryAfter = std::nullopt);

private:
    // The device whose bearer token the request carries, or the reply refusing it.
    Result<Device> authenticate(const ApiRequest& request, ApiReply& refusal);
    ApiReply storageFailure(StorageError error, const QString& detail) const;
    // Counts one attempt under `key`; a reply refusing it once more than `limit` were made
    // within `windowSeconds`, none otherwise.
    std::optional<ApiReply> limited(const QString& key, int limit, int windowSeconds);
    static ApiReply json(const QJsonObject& object, int status = 200);

    Storage& storage_;
    ApiSettings settings_;
    ApiClock clock_;
    EventFeed* feed_ = nullptr;
    std::function<void(const StoredEvent&)> eventStored_;
    std::function<void(const QString&, const QString&)> deviceRemoved_;
};

}  // namespace tw::server
