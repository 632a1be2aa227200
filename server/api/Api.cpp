/*
 * Implements the website's JSON API over a Storage. handle splits the path and hands each method
 * and path to one handler, which authenticates the bearer token where needed, decodes the body,
 * applies rate limits that storage counts, writes through Storage and turns each outcome into an
 * ApiReply. Every time recorded or compared comes from the injected clock. Storage errors that a
 * handler expects (Conflict, NotFound, Expired, AlreadyUsed) get their own status and code; any
 * other becomes 503 with retryAfter when the database is unavailable and 500 otherwise. postEvent
 * also announces on the optional feed and calls the registered callbacks.
 */
#include "server/api/Api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

#include "server/api/Tokens.h"

Q_LOGGING_CATEGORY(lcApi, "tarnwhistle.server.api")

namespace tw::server {

namespace {

// Converting to UTC first makes ISODate end in Z, so every time in a reply has the same form,
// whatever zone the clock gives.
QString isoTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate);
}

// A device that was seen within this many seconds is not written again for it.
constexpr qint64 kSeenGranularity = 60;

QJsonObject deviceJson(const Device& d) {
    QJsonObject o{{QStringLiteral("id"), d.id},
                  {QStringLiteral("platform"), d.platform},
                  {QStringLiteral("name"), d.name},
                  {QStringLiteral("pushEnabled"), d.pushEnabled},
                  {QStringLiteral("createdAt"), isoTime(d.createdAt)},
                  {QStringLiteral("lastSeenAt"), isoTime(d.lastSeenAt)}};
    // An empty appVersion is left out of the object rather than sent as an empty string.
    if (!d.appVersion.isEmpty()) o.insert(QStringLiteral("appVersion"), d.appVersion);
    return o;
}

// Only these two platforms count as phones; setPushTarget refuses every other device with 403.
bool isPhone(const Device& d) {
    return d.platform == QLatin1String("ios") || d.platform == QLatin1String("android");
}

// A decoder's RequestError becomes a failure reply with its own status, code and message, and no
// retryAfter.
ApiReply refused(const RequestError& e) {
    return Api::failure(e.status, e.code, e.message);
}

// A device with a new identifier, known by the hash of `token`, made and last seen `now`.
Device newDevice(const QString& platform, const QString& name, const QString& token,
                 const QDateTime& now) {
    // Only the hash of the token is stored, so the plain token exists only in the reply; the
    // caller fills in accountID and any other field.
    Device device;
    device.id = newIdentifier();
    device.platform = platform;
    device.name = name;
    device.tokenHash = tokenHash(token);
    device.createdAt = now;
    device.lastSeenAt = now;
    return device;
}

}  // namespace

// Reads back the "error" field that failure writes; a successful reply, or a body that is not a
// JSON object, gives an empty string.
QString ApiReply::errorMessage() const {
    if (ok()) return {};
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
}

Api::Api(Storage& storage, ApiSettings settings, ApiClock clock)
    : storage_(storage), settings_(std::move(settings)), clock_(std::move(clock)) {}

// The body is compact JSON {"error", "code"}; retryAfter is passed through and stays empty unless
// given.
ApiReply Api::failure(int status, const QString& code, const QString& message,
                      std::optional<int> retryAfter) {
    ApiReply reply;
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message},
                                           {QStringLiteral("code"), code}})
                     .toJson(QJsonDocument::Compact);
    reply.retryAfter = retryAfter;
    return reply;
}

ApiReply Api::json(const QJsonObject& object, int status) {
    return ApiReply{status, QJsonDocument(object).toJson(QJsonDocument::Compact), std::nullopt};
}

// The storage detail goes only to the log; the client sees a fixed message. Only Unavailable gets
// 503 and the configured retry seconds; every other error gets 500.
ApiReply Api::storageFailure(StorageError error, const QString& detail) const {
    qCWarning(lcApi) << "storage:" << storageErrorName(error) << detail;
    if (error == StorageError::Unavailable) {
        return failure(503, QStringLiteral("unavailable"),
                       QStringLiteral("The website is busy. Try again in a moment."),
                       settings_.unavailableRetrySeconds);
    }
    return failure(500, QStringLiteral("internal"),
                   QStringLiteral("The website could not complete the request."));
}

// The attempt counted includes this one, so with limit 5 the sixth attempt within the window is
// the first refused; retryAfter is the whole window length.
std::optional<ApiReply> Api::limited(const QString& key, int limit, int windowSeconds) {
    const QDateTime now = clock_();
    auto count = storage_.countAttempt(key, now, now.addSecs(-windowSeconds));
    if (!count) return storageFailure(count.error(), count.detail());
    if (count.value() <= limit) return std::nullopt;
    return failure(429, QStringLiteral("too_many_requests"),
                   QStringLiteral("Too many requests. Try again in a few minutes."), windowSeconds);
}

ApiReply Api::handle(const ApiRequest& request) {
    // The size is checked before routing, so an oversized body gets 413 even at an address that
    // does not exist.
    if (request.body.size() > settings_.maxBodyBytes) {
        return failure(413, QStringLiteral("too_large"),
                       QStringLiteral("The request body is too large."));
    }
    // The path is expected without a leading slash: "v1/devices/register" splits into three parts,
    // while "/v1/…" has an empty first part and ends at 404.
    const QStringList parts = request.path.split(QLatin1Char('/'));
    const QByteArray& m = request.method;
    auto wrongMethod = [] {
        return failure(405, QStringLiteral("method_not_allowed"),
                       QStringLiteral("This address does not take that method."));
    };
    // devices/register is matched before the general devices/{id} branch, so DELETE
    // v1/devices/register answers 405 instead of trying to remove a device named "register".
    if (parts.size() >= 2 && parts[0] == QLatin1String("v1")) {
        const QString& what = parts[1];
        if (parts.size() == 3 && what == QLatin1String("devices") &&
            parts[2] == QLatin1String("register"))
            return m == "POST" ? registerDevice(request) : wrongMethod();
        if (parts.size() == 2 && what == QLatin1String("devices"))
            return m == "GET" ? listDevices(request) : wrongMethod();
        if (parts.size() == 4 && what == QLatin1String("devices") &&
            parts[2] == QLatin1String("me") && parts[3] == QLatin1String("push")) {
            if (m == "PUT") return setPushTarget(request);
            return m == "DELETE" ? clearPushTarget(request) : wrongMethod();
        }
        // "v1/devices/" splits into an empty third part, which skips this branch and ends at 404.
        if (parts.size() == 3 && what == QLatin1String("devices") && !parts[2].isEmpty())
            return m == "DELETE" ? removeDevice(request, parts[2]) : wrongMethod();
        if (parts.size() == 2 && what == QLatin1String("pairing-codes"))
            return m == "POST" ? newPairingCode(request) : wrongMethod();
        if (parts.size() == 3 && what == QLatin1String("pairing") &&
            parts[2] == QLatin1String("redeem"))
            return m == "POST" ? redeemPairingCode(request) : wrongMethod();
        if (parts.size() == 2 && what == QLatin1String("history"))
            return m == "PUT" ? putHistory(request) : wrongMethod();
        if (parts.size() == 2 && what == QLatin1String("events"))
            return m == "POST" ? postEvent(request) : wrongMethod();
        if (parts.size() == 3 && what == QLatin1String("web") && parts[2] == QLatin1String("claim"))
            return m == "POST" ? claimWebLink(request) : wrongMethod();
    }
    return failure(404, QStringLiteral("not_found"), QStringLiteral("There is nothing here."));
}

Result<Device> Api::authenticate(const ApiRequest& request, ApiReply& refusal) {
    // The scheme is matched case-sensitively with one space after it. A token that is missing or
    // longer than 256 characters is refused without looking it up; NotFound is returned only so
    // that the result is false, and the reply to send is in refusal.
    static const QByteArray scheme("Bearer ");
    const QByteArray header = request.authorization.trimmed();
    const QString token = header.startsWith(scheme)
                              ? QString::fromLatin1(header.mid(scheme.size()).trimmed())
                              : QString();
    if (token.isEmpty() || token.size() > 256) {
        refusal = failure(401, QStringLiteral("unauthorized"),
                          QStringLiteral("This device is not signed in."));
        return StorageError::NotFound;
    }
    // Tokens are found by their hash, the form in which newDevice stores them.
    auto device = storage_.deviceByTokenHash(tokenHash(token));
    if (!device) {
        // NotFound means an unknown or revoked token and gets 401; any other storage error gets
        // 503 or 500.
        refusal = device.error() == StorageError::NotFound
                      ? failure(401, QStringLiteral("unauthorized"),
                                QStringLiteral("This device's connection expired or was revoked."))
                      : storageFailure(device.error(), device.detail());
        return device;
    }
    const QDateTime now = clock_();
    // The returned Device still holds the earlier lastSeenAt even when it was touched.
    if (device->lastSeenAt.secsTo(now) >= kSeenGranularity)
        (void)storage_.touchDevice(device->id, now);  // only a hint; a failure changes nothing
    return device;
}

ApiReply Api::registerDevice(const ApiRequest& request) {
    // The body is decoded before the rate limit is counted, so a malformed registration does not
    // use up the peer's allowance.
    const auto decoded = decodeRegistration(request.body);
    if (!decoded.value) return refused(decoded.error);
    const Registration& r = *decoded.value;
    if (auto refusal = limited(QStringLiteral("register:") + request.peer,
                               settings_.registrationsPerPeer, settings_.registrationWindowSeconds))
        return *refusal;
    const QDateTime now = clock_();
    // Each registration makes a new account; account and device are created in one storage call,
    // and Conflict there is answered as a ledger ID already held by another device.
    const Account account{newIdentifier(), now};
    const QString token = newToken();
    Device device = newDevice(r.platform, r.name, token, now);
    device.accountID = account.id;
    device.appVersion = r.appVersion;
    device.ledgerID = r.ledgerID;
    auto created = storage_.createAccountWithDevice(account, device);
    if (!created) {
        if (created.error() == StorageError::Conflict) {
            return failure(409, QStringLiteral("ledger_in_use"),
                           QStringLiteral("This history belongs to another device."));
        }
        return storageFailure(created.error(), created.detail());
    }
    return json({{QStringLiteral("accountID"), account.id},
                 {QStringLiteral("deviceID"), device.id},
                 {QStringLiteral("token"), token}});
}

// The list covers every device of the caller's account, the caller included.
ApiReply Api::listDevices(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    auto devices = storage_.devices(me->accountID);
    if (!devices) return storageFailure(devices.error(), devices.detail());
    QJsonArray list;
    for (const Device& d : devices.value()) list.append(deviceJson(d));
    return json({{QStringLiteral("devices"), list}});
}

ApiReply Api::removeDevice(const ApiRequest& request, const QString& deviceID) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    // An ID longer than 64 characters is answered as unknown without asking storage.
    if (deviceID.size() > 64) {
        return failure(404, QStringLiteral("not_found"),
                       QStringLiteral("This account has no such device."));
    }
    auto removed = storage_.removeDevice(me->accountID, deviceID);
    if (!removed) {
        if (removed.error() == StorageError::NotFound) {
            return failure(404, QStringLiteral("not_found"),
                           QStringLiteral("This account has no such device."));
        }
        return storageFailure(removed.error(), removed.detail());
    }
    // The callback runs only after storage confirmed the removal.
    if (deviceRemoved_) deviceRemoved_(me->accountID, deviceID);
    return json({});
}

ApiReply Api::newPairingCode(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    // The body must be a JSON object, though nothing in it is read.
    if (auto bad = checkObject(request.body)) return refused(*bad);
    const QDateTime now = clock_();
    auto live = storage_.livePairingCodes(me->accountID, now);
    if (!live) return storageFailure(live.error(), live.detail());
    // The cap on open codes for the account is checked before any code is drawn; retryAfter is 60
    // seconds.
    if (live.value() >= settings_.maxLivePairingCodes) {
        return failure(429, QStringLiteral("too_many_codes"),
                       QStringLiteral("Too many pairing codes are open. Try again in a minute."),
                       60);
    }
    // A Conflict means the drawn code's hash is already stored, so another code is drawn; after
    // three conflicts the request ends as a 500 storage failure, since Conflict is not
    // Unavailable.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString code = tw::server::newPairingCode();
        PairingCode stored{
            tokenHash(code), me->accountID, me->id, now, now.addSecs(settings_.pairingCodeSeconds),
            std::nullopt};
        auto added = storage_.addPairingCode(stored);
        if (!added && added.error() == StorageError::Conflict) continue;  // drawn before
        if (!added) return storageFailure(added.error(), added.detail());
        QUrl link = settings_.publicAddress.resolved(QUrl(QStringLiteral("pair")));
        link.setQuery(QUrlQuery{{QStringLiteral("code"), code}});
        return json({{QStringLiteral("code"), code},
                     {QStringLiteral("qr"), link.toString(QUrl::FullyEncoded)},
                     {QStringLiteral("expiresIn"), settings_.pairingCodeSeconds}});
    }
    return storageFailure(StorageError::Conflict, QStringLiteral("no free pairing code"));
}

// Two counters are kept: one per peer and one shared by all peers. If the per-peer counter already
// refuses, the shared one is not counted. Each passes up to and including its limit.
std::optional<ApiReply> Api::limitRedemption(const QString& peer) {
    const QDateTime now = clock_();
    const QDateTime windowStart = now.addSecs(-settings_.redeemWindowSeconds);
    const auto tooMany = [&] {
        return failure(429, QStringLiteral("too_many_attempts"),
                       QStringLiteral("Too many tries. Wait a few minutes and try again."),
                       settings_.redeemWindowSeconds);
    };
    // Every attempt counts, right or wrong, so codes cannot be guessed faster than this.
    auto perPeer = storage_.countAttempt(QStringLiteral("redeem:") + peer, now, windowStart);
    if (!perPeer) return storageFailure(perPeer.error(), perPeer.detail());
    if (perPeer.value() > settings_.redeemAttemptsPerPeer) return tooMany();
    auto total = storage_.countAttempt(QStringLiteral("redeem"), now, windowStart);
    if (!total) return storageFailure(total.error(), total.detail());
    if (total.value() > settings_.redeemAttemptsTotal) return tooMany();
    return std::nullopt;
}

std::variant<Paired, ApiReply> Api::pairDevice(const QString& peer, const Redemption& r) {
    if (auto refusal = limitRedemption(peer)) return *refusal;
    const QDateTime now = clock_();
    const QString token = newToken();
    Device device = newDevice(r.platform, r.name, token, now);
    // A phone is pushEnabled once it gives a push target, whatever it says here.
    device.pushEnabled = false;
    // Storage finds the code by its hash and adds the device in one call; its errors map to 404
    // for an unknown code and 410 for an expired or used one.
    auto joined = storage_.redeemPairingCode(tokenHash(r.code), now, device);
    if (!joined) {
        switch (joined.error()) {
            case StorageError::NotFound:
                return failure(404, QStringLiteral("pairing_code_unknown"),
                               QStringLiteral("That code is not valid. Check it and try again."));
            case StorageError::Expired:
                return failure(410, QStringLiteral("pairing_code_expired"),
                               QStringLiteral("That code has expired. Ask for a new one."));
            case StorageError::AlreadyUsed:
                return failure(410, QStringLiteral("pairing_code_used"),
                               QStringLiteral("That code was used already. Ask for a new one."));
            default:
                return storageFailure(joined.error(), joined.detail());
        }
    }
    // The plain token is handed back only here, for the single reply that carries it.
    return Paired{std::move(joined).value(), token};
}

ApiReply Api::redeemPairingCode(const ApiRequest& request) {
    const auto decoded = decodeRedemption(request.body);
    if (!decoded.value) {
        // A malformed attempt counts like a wrong one.
        if (auto refusal = limitRedemption(request.peer)) return *refusal;
        return refused(decoded.error);
    }
    // pairDevice applies limitRedemption itself, so a well-formed attempt is counted exactly once.
    auto paired = pairDevice(request.peer, *decoded.value);
    if (auto* refusal = std::get_if<ApiReply>(&paired)) return *refusal;
    const Paired& joined = std::get<Paired>(paired);
    return json({{QStringLiteral("accountID"), joined.device.accountID},
                 {QStringLiteral("deviceID"), joined.device.id},
                 {QStringLiteral("token"), joined.token}});
}

ApiReply Api::putHistory(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    // Devices without a ledger ID are refused; pairDevice's newDevice sets none.
    if (me->ledgerID.isEmpty()) {
        return failure(403, QStringLiteral("no_ledger"),
                       QStringLiteral("Only a desktop computer uploads history."));
    }
    const auto decoded = decodeHistory(request.body, settings_.maxHistoryBatch);
    if (!decoded.value) return refused(decoded.error);
    auto held = storage_.historyDays(me->accountID, me->ledgerID);
    if (!held) return storageFailure(held.error(), held.detail());
    // The whole batch is added to the days held, without looking for dates already held: with 100
    // held and a limit of 120, a batch of 30 is refused.
    if (held.value() + decoded.value->size() > settings_.maxLedgerDays) {
        return failure(413, QStringLiteral("history_full"),
                       QStringLiteral("This history holds as many days as the website keeps."));
    }
    auto stored = storage_.putHistory(me->accountID, me->ledgerID, *decoded.value, clock_());
    if (!stored) return storageFailure(stored.error(), stored.detail());
    // The count accepted is the size of the decoded batch.
    return json({{QStringLiteral("accepted"), decoded.value->size()}});
}

ApiReply Api::postEvent(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    // The body is decoded before the rate limit, so a malformed event is not counted; the limit is
    // kept per device, not per peer.
    auto decoded = decodeEvent(request.body);
    if (!decoded.value) return refused(decoded.error);
    if (auto refusal = limited(QStringLiteral("events:") + me->id, settings_.eventsPerDevice,
                               settings_.eventWindowSeconds))
        return *refusal;
    // Account, device and receive time are set by the server, replacing whatever the decoded event
    // held.
    StoredEvent event = *decoded.value;
    event.accountID = me->accountID;
    event.deviceID = me->id;
    event.receivedAt = clock_();
    auto stored = storage_.addEvent(event);
    // A retried event that arrived before is accepted again without a second copy.
    if (!stored && stored.error() != StorageError::Conflict)
        return storageFailure(stored.error(), stored.detail());
    // Only a newly stored event is announced and passed to the callback; a Conflict gets the same
    // empty 200 answer without either.
    if (stored) {
        // The event is kept: a failed announcement only delays the live streams until they
        // catch up, and is no failure of the request.
        if (feed_) {
            if (auto announced = feed_->announce(event.accountID, event.id); !announced) {
                qCWarning(lcApi) << "event announcement:" << storageErrorName(announced.error())
                                 << announced.detail();
            }
        }
        // The callback runs even when the announcement failed.
        if (eventStored_) eventStored_(event);
    }
    return json({});
}

ApiReply Api::claimWebLink(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    const auto decoded = decodeClaim(request.body);
    if (!decoded.value) return refused(decoded.error);
    const QDateTime now = clock_();
    // Only the token's hash is stored with the link; the plain token appears only in the URL,
    // which expires after webLinkSeconds.
    const QString token = newToken();
    auto added =
        storage_.addWebLink(WebLink{tokenHash(token), me->accountID, me->id, *decoded.value, now,
                                    now.addSecs(settings_.webLinkSeconds), std::nullopt});
    if (!added) return storageFailure(added.error(), added.detail());
    // Resolved against publicAddress like the pairing link, so a base without a trailing slash
    // loses its last path segment.
    const QUrl url = settings_.publicAddress.resolved(QUrl(QStringLiteral("signin/") + token));
    return json({{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

ApiReply Api::setPushTarget(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    const auto fields = decodePushTargetFields(request.body);
    if (!fields.value) return refused(fields.error);
    // The request form hands over to the Device overload that the signed-in pages also use, so
    // both give the same rules and answers.
    return setPushTarget(*me, *fields.value);
}

ApiReply Api::clearPushTarget(const ApiRequest& request) {
    ApiReply refusal;
    auto me = authenticate(request, refusal);
    if (!me) return refusal;
    return clearPushTarget(*me);
}

ApiReply Api::setPushTarget(const Device& phone, const PushTargetFields& fields) {
    // Checked before the fields, so a device that is not a phone gets 403 even when its fields are
    // bad.
    if (!isPhone(phone)) {
        return failure(403, QStringLiteral("not_a_phone"),
                       QStringLiteral("Only a paired phone receives notifications."));
    }
    auto target = checkPushTarget(fields, settings_.allowPrivatePushAddresses);
    if (!target.value) return refused(target.error);
    // The checked target is completed with its owner and the time, all set by the server.
    target.value->accountID = phone.accountID;
    target.value->deviceID = phone.id;
    target.value->updatedAt = clock_();
    auto stored = storage_.setPushTarget(*target.value);
    if (!stored) {
        // NotFound here means the device is gone since it was authenticated, answered like an
        // expired token.
        if (stored.error() == StorageError::NotFound) {
            return failure(401, QStringLiteral("unauthorized"),
                           QStringLiteral("This device's connection expired or was revoked."));
        }
        return storageFailure(stored.error(), stored.detail());
    }
    // The reply gives back the values as checkPushTarget returned them.
    return json({{QStringLiteral("server"), target.value->server},
                 {QStringLiteral("topic"), target.value->topic},
                 {QStringLiteral("timeZone"), target.value->timeZone}});
}

ApiReply Api::clearPushTarget(const Device& phone) {
    // NotFound is answered as 401, as in setPushTarget; success is an empty object.
    auto cleared = storage_.clearPushTarget(phone.accountID, phone.id);
    if (!cleared) {
        if (cleared.error() == StorageError::NotFound) {
            return failure(401, QStringLiteral("unauthorized"),
                           QStringLiteral("This device's connection expired or was revoked."));
        }
        return storageFailure(cleared.error(), cleared.detail());
    }
    return json({});
}

}  // namespace tw::server
