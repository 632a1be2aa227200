/*
 * Connects this computer to the configured sync website and keeps the state of that connection.
 * loadAtStart restores the ledger identifier and any stored credential that matches the website.
 * connectToWebsite looks up the computer's name and registers the device, and
 * disconnectFromWebsite, a website change or handleRevoked drop the connection again. Each
 * asynchronous reply carries the generation that was current when its request went out, and
 * dropConnectionWork increments it, so replies that belong to an earlier connection are ignored.
 * The connected flag, busy flag, status text, devices and pairing change only through setters that
 * emit a signal on every assignment.
 */
#include "sync/CloudClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include "platform/ComputerName.h"
#include "platform/CredentialStore.h"
#include "platform/PrivateNetwork.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "support/Uuid.h"
#include "sync/CloudConfiguration.h"
#include "sync/CloudTexts.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

CloudClient::CloudClient(Environment env, QObject* parent)
    : EventDelivery(parent),
      model_(env.model),
      store_(env.store),
      ledgerStore_(env.ledgerStore),
      defaults_(env.defaults),
      scheduler_(env.scheduler),
      browser_(env.browser),
      computerName_(env.computerName),
      network_(env.network ? env.network : makePrivateNetwork(this)),
      historyInterval_(env.historyInterval),
      appVersion_(env.appVersion.isEmpty() ? QStringLiteral("1.0") : env.appVersion),
      status_(cloudtexts::connectPrompt()) {
    // The configured address is checked again here, so that no other address is ever used.
    if (env.websiteURL) websiteURL_ = cloudconfig::websiteURL(env.websiteURL->toString());
    // Runs after websiteURL_ is set, because a stored credential is accepted only when its website
    // equals this address.
    loadAtStart();
}

CloudClient::~CloudClient() = default;

void CloudClient::loadAtStart() {
    // The ledger identifier: the stored one, else the history's, which is then stored.
    std::optional<QUuid> ledger;
    const CredentialRead storedLedger = ledgerStore_.read();
    // A failed read or an empty entry leaves ledger unset, so the history's identifier is used and
    // written back.
    if (const auto* bytes = std::get_if<std::optional<QByteArray>>(&storedLedger)) {
        if (*bytes) ledger = parseUuid(QString::fromUtf8(**bytes));
    }
    if (ledger) {
        ledgerID_ = *ledger;
    } else {
        ledgerID_ = model_.history().ledgerID;
        (void)ledgerStore_.write(uuidText(ledgerID_).toUtf8());
    }

    // The credential.
    const CredentialRead stored = store_.read();
    // An unreadable keyring only changes the status; the client stays disconnected.
    if (std::holds_alternative<CredentialFailure>(stored)) {
        status_ = cloudtexts::unreadableKeyring();
    } else if (const auto& bytes = std::get<std::optional<QByteArray>>(stored)) {
        const auto credential = Credential::decode(*bytes);
        // A credential with another version or for another website is ignored but not removed, and
        // the status stays the connect prompt set in the constructor.
        if (credential && credential->version == Credential::kVersion && websiteURL_ &&
            QUrl(credential->website, QUrl::StrictMode) == *websiteURL_) {
            credential_ = credential;
            connected_ = true;
            status_ = cloudtexts::connectedAtStart();
        }
    }

    // Sync was turned off while the credential could not be removed: finish turning it off.
    const QString key = QLatin1StringView(kSyncEnabledKey);
    // An absent key counts as enabled; only a stored false, left behind by disconnectFromWebsite
    // when the keyring removal failed, leads here.
    if (connected_ && defaults_.contains(key) && !defaults_.boolValue(key)) {
        // Copied before the reset, because the revoke below still needs its token and device ID.
        const Credential old = *credential_;
        connected_ = false;
        credential_.reset();
        status_ = cloudtexts::connectPrompt();
        (void)store_.remove();
        // connected_ was set only when websiteURL_ matched, so websiteURL_ holds a value here.
        revokeDevice(*websiteURL_, old.token, old.deviceID);
    }

    // Without an address this status replaces any status set above.
    if (!websiteURL_) status_ = CloudError::of(CloudError::Kind::notConfigured).description();
}

std::optional<QString> CloudClient::thisDeviceID() const {
    if (!credential_) return std::nullopt;
    return credential_->deviceID;
}

bool CloudClient::hasPhone() const {
    // Until the device list has been fetched, a phone is assumed to be present.
    if (!devicesKnown_) return true;
    return std::any_of(devices_.cbegin(), devices_.cend(),
                       [](const PairedDevice& d) { return d.isPhone(); });
}

Instant CloudClient::now() const {
    return scheduler_.now();
}

Instant CloudClient::serverNow() const {
    return now() + clockOffset_;
}

QString CloudClient::deviceName(const QString& systemName) {
    // Counted in code points, so cutting at kMaxNameLength never splits a character made of two
    // UTF-16 units. A blank name becomes "My computer".
    QList<uint> characters = systemName.trimmed().toUcs4();
    if (characters.isEmpty()) return QStringLiteral("My computer");
    if (characters.size() > kMaxNameLength) characters.resize(kMaxNameLength);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             characters.size());
}

// Connecting.

void CloudClient::connectToWebsite() {
    if (!websiteURL_) {
        setStatus(CloudError::of(CloudError::Kind::notConfigured).description());
        return;
    }
    // A second connect while one is under way only updates the status.
    if (busy_) {
        setStatus(cloudtexts::stillWorking());
        return;
    }
    setBusy(true);
    const int generation = generation_;
    const QPointer<CloudClient> self(this);
    // The QPointer drops the callback if the client is destroyed, and the generation is checked
    // again in registerDevice.
    computerName_.lookUp([self, generation](const QString& name) {
        if (self) self->registerDevice(generation, deviceName(name), false);
    });
}

void CloudClient::registerDevice(int generation, const QString& name, bool secondAttempt) {
    // Sync was turned off, or the website changed, while the computer's name was looked up.
    if (generation != generation_ || !websiteURL_) return;
    // Passed along, so that registered revokes on the address the device was made at even if
    // websiteURL_ has changed since.
    const QUrl website = *websiteURL_;
    const QJsonObject body{{QStringLiteral("platform"), QStringLiteral("linux")},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("appVersion"), appVersion_},
                           {QStringLiteral("ledgerID"), uuidText(ledgerID_)}};
    const QPointer<CloudClient> self(this);
    request("POST", QStringLiteral("v1/devices/register"), jsonBody(body), std::nullopt,
            kRequestTimeout, [self, generation, website, name, secondAttempt](Result result) {
                if (self) {
                    self->registered(generation, website, name, secondAttempt, std::move(result));
                }
            });
}

void CloudClient::registered(int generation, const QUrl& website, const QString& name,
                             bool secondAttempt, Result result) {
    if (const auto* error = std::get_if<CloudError>(&result)) {
        // secondAttempt is true on the retry, so a second ledger_in_use goes to connectFailed
        // instead of looping.
        if (!secondAttempt && error->kind == CloudError::Kind::http && error->status == 409 &&
            error->failure.code == QStringLiteral("ledger_in_use") && generation == generation_) {
            // The ledger belongs to another computer: this one takes a new identity, once.
            ledgerID_ = newUuid();
            (void)ledgerStore_.write(uuidText(ledgerID_).toUtf8());
            setStatus(cloudtexts::newIdentity());
            // busy_ stays true through the retry.
            registerDevice(generation, name, true);
            return;
        }
        connectFailed(generation, error->description());
        return;
    }
    const auto reply = RegisterReply::decode(std::get<QByteArray>(result));
    if (!reply) {
        connectFailed(generation, cloudtexts::unreadableReply());
        return;
    }
    // The reply came under an older generation: nothing is stored, and busy and status belong to
    // the newer work.
    if (generation != generation_) {
        // Sync was turned off meanwhile: the device just made is not kept on the website either.
        revokeDevice(website, reply->token, reply->deviceID);
        return;
    }
    const Credential credential{Credential::kVersion, reply->token, reply->deviceID,
                                reply->accountID, website.toString()};
    // A truthy result means the write failed, as with store_.remove() in disconnectFromWebsite.
    if (store_.write(credential.encode())) {
        // Without a stored credential the new device could never be used or removed from here.
        revokeDevice(website, reply->token, reply->deviceID);
        connectFailed(generation, cloudtexts::unwritableKeyring());
        return;
    }
    credential_ = credential;
    // Stored as true, so that loadAtStart at the next start does not treat the connection as
    // turned off.
    defaults_.setBool(QLatin1StringView(kSyncEnabledKey), true);
    acknowledged_.clear();
    setConnected(true);
    setStatus(cloudtexts::preparingHistory());
    refresh();
    setBusy(false);
}

void CloudClient::connectFailed(int generation, const QString& description) {
    // A stale failure leaves status and busy to the newer generation.
    if (generation != generation_) return;
    setStatus(description);
    setBusy(false);
}

// Disconnecting and losing the connection.

void CloudClient::dropConnectionWork() {
    // Every callback that captured the old value now returns without acting.
    ++generation_;
    historyTask_.reset();
    firstDirtyAt_.reset();
    uploadRun_.reset();
    dirtyAgain_ = false;
    stopPoll();
    // Whatever was under way ends unheard under the old generation; nothing is busy any more.
    setBusy(false);
}

void CloudClient::clearConnection() {
    credential_.reset();
    acknowledged_.clear();
    setDevices({});
    devicesKnown_ = false;
    setPairing(std::nullopt);
    setConnected(false);
}

void CloudClient::disconnectFromWebsite() {
    // The work is dropped first and the flag is stored as false before the credential is removed.
    // If the removal below fails, loadAtStart finishes turning sync off at the next start.
    dropConnectionWork();
    defaults_.setBool(QLatin1StringView(kSyncEnabledKey), false);
    const std::optional<Credential> old = credential_;
    clearConnection();
    // The website is revoked from the credential's own address, not from websiteURL_.
    if (old) revokeDevice(QUrl(old->website, QUrl::StrictMode), old->token, old->deviceID);
    setStatus(store_.remove() ? cloudtexts::syncOffKeyringKept() : cloudtexts::syncStopped());
}

void CloudClient::revokeDevice(const QUrl& website, const QString& token, const QString& deviceID) {
    // Nothing is sent without a token, a valid website and a device ID that passes isSafeDeviceID,
    // since that ID becomes part of the path. The reply is ignored.
    if (token.isEmpty() || !isSafeDeviceID(deviceID) || !website.isValid()) return;
    send(website, "DELETE", QStringLiteral("v1/devices/") + deviceID, std::nullopt, token,
         kRequestTimeout, [](Result) {});
}

void CloudClient::setWebsiteURL(const std::optional<QUrl>& website) {
    // Normalized through cloudconfig, so that an equal address written differently changes
    // nothing.
    const std::optional<QUrl> next =
        website ? cloudconfig::websiteURL(website->toString()) : std::nullopt;
    if (next == websiteURL_) return;
    // Whatever belongs to the old website ends there, as turning sync off ends it.
    const bool leaving = connected_ || busy_;
    if (leaving) disconnectFromWebsite();
    websiteURL_ = next;
    Q_EMIT websiteURLChanged();
    // Leaving, the line tells how leaving went; otherwise what can be done now.
    if (leaving) return;
    setStatus(websiteURL_ ? cloudtexts::connectPrompt()
                          : CloudError::of(CloudError::Kind::notConfigured).description());
}

void CloudClient::handleRevoked() {
    if (!connected_) return;
    // Unlike disconnectFromWebsite, this stores no sync flag and sends no revoke request.
    dropConnectionWork();
    clearConnection();
    (void)store_.remove();
    setStatus(cloudtexts::revoked());
}

// The website link.

void CloudClient::openWebsite(const QString& purpose) {
    // The callback below dereferences credential_ and websiteURL_, so both must be set and no
    // other request may be under way.
    if (!connected_ || busy_ || !credential_) return;
    setBusy(true);
    const int generation = generation_;
    const QPointer<CloudClient> self(this);
    request("POST", QStringLiteral("v1/web/claim"),
            jsonBody(QJsonObject{{QStringLiteral("purpose"), purpose}}), credential_->token,
            kRequestTimeout, [self, generation](Result result) {
                if (!self || generation != self->generation_) return;
                std::optional<QString> failure;
                if (const auto* error = std::get_if<CloudError>(&result)) {
                    failure = error->description();
                } else if (const auto reply = ClaimReply::decode(std::get<QByteArray>(result))) {
                    const QUrl link(reply->url, QUrl::StrictMode);
                    // Only an https link on the same host as the configured website is opened.
                    if (!link.isValid() || link.scheme() != QLatin1StringView("https") ||
                        link.host() != self->websiteURL_->host()) {
                        failure = CloudError::of(CloudError::Kind::insecureLink).description();
                    } else if (!self->browser_.openUrl(link)) {
                        failure = cloudtexts::noBrowser();
                    }
                } else {
                    failure = cloudtexts::unreadableReply();
                }
                // On success the status stays as it was and only busy is cleared.
                if (failure) self->setStatus(*failure);
                self->setBusy(false);
            });
}

void CloudClient::refresh(Done done) {
    const QPointer<CloudClient> self(this);
    // Uploads first, then refreshes the devices. If the client is gone by then, done is still
    // called so the caller is not left waiting.
    upload(kRequestTimeout, [self, done = std::move(done)] {
        if (self) {
            self->refreshDevices(done);
        } else if (done) {
            done();
        }
    });
}

void CloudClient::postEvent(const QByteArray& eventJson,
                            std::function<void(std::optional<CloudError>)> done) {
    if (!credential_) {
        // Deferred to the event loop, so done is always called after postEvent returns, with or
        // without a credential.
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(CloudError::of(CloudError::Kind::notConnected));
        });
        return;
    }
    request("POST", QStringLiteral("v1/events"), eventJson, credential_->token, kRequestTimeout,
            [done = std::move(done)](Result result) {
                if (const auto* error = std::get_if<CloudError>(&result)) {
                    done(*error);
                } else {
                    // A successful reply's body is not read; only the absence of an error is
                    // reported.
                    done(std::nullopt);
                }
            });
}

// Published setters: every assignment is announced.

void CloudClient::setConnected(bool connected) {
    // The signal is emitted even when the value does not change, as in each setter below.
    connected_ = connected;
    Q_EMIT connectedChanged(connected);
}

void CloudClient::setBusy(bool busy) {
    busy_ = busy;
    Q_EMIT busyChanged(busy);
}

void CloudClient::setStatus(const QString& status) {
    status_ = status;
    Q_EMIT statusChanged(status);
}

void CloudClient::setDevices(QList<PairedDevice> devices) {
    devices_ = std::move(devices);
    Q_EMIT devicesChanged();
}

void CloudClient::setPairing(std::optional<PairingCode> pairing) {
    pairing_ = std::move(pairing);
    Q_EMIT pairingChanged();
}

}  // namespace tw
