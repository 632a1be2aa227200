#pragma once

#include <QJsonObject>
#include <variant>

#include "server/api/ApiTypes.h"
#include "server/api/Requests.h"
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
};

}  // namespace tw::server
