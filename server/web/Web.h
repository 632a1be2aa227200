#pragma once

#include <QDateTime>
#include <optional>
#include <variant>

#include "server/api/Api.h"
#include "server/storage/Storage.h"
#include "server/web/Html.h"
#include "server/web/WebTypes.h"

namespace tw::server {

// How long browser sessions last.
struct WebSettings {
    qint64 phoneIdleSeconds = 30 * 24 * 3600;  // a phone's session: 30 days after its last use
    qint64 linkSessionSeconds = 12 * 3600;     // a one-time link's session: 12 hours, fixed
    qint64 extendEverySeconds = 3600;          // a phone's expiry is written again at most hourly
};

// The website's pages for people: the landing page, signing in by a one-time link, the
// history, pairing a phone and the phone's page, on browser sessions kept in the cookie
// `__Host-tw_session`. Every form POST must come from this site (Origin, or Sec-Fetch-Site
// without it) and, when signed in, carry the session's form token.
class Web {
public:
    Web(Storage& storage, Api& api, WebSettings settings = {});

    WebReply handle(const WebRequest& request);

    // The signed-in browser behind a request.
    struct Signed {
        WebSession session;
        Device device;
        QString csrf;          // the session's form token
        bool renewed = false;  // the expiry moved: the cookie is sent again
        QByteArray token;
    };
    // The session of a request for the live stream (GET /live), or the reply refusing it.
    std::variant<Signed, WebReply> liveAccess(const WebRequest& request);
    // Whether the session with this token hash still works (a live stream asks now and then).
    bool sessionAlive(const QByteArray& tokenHash);

    static constexpr const char* kSessionCookie = "__Host-tw_session";
    static constexpr const char* kTimeZoneCookie = "tw_tz";

    // The headers every page carries.
    static void addSecurityHeaders(WebReply& reply);

private:
    // The signed-in session, nullopt when the request has none that works; a storage failure
    // gives the reply to answer with in `failure`.
    std::optional<Signed> signedIn(const WebRequest& request, std::optional<WebReply>& failure);
    // Whether a POST comes from a page of this site.
    bool sameOrigin(const WebRequest& request) const;
    bool formTokenMatches(const Signed& who, const QHash<QString, QString>& form) const;
    // Makes a session for `device`: a phone's lives by its use, a link's for a fixed time.
    std::variant<Signed, WebReply> startSession(const Device& device, bool phone);
    // The Set-Cookie value that keeps the session until its expiry.
    QByteArray cookieFor(const Signed& who) const;

    WebReply page(int status, html::Frame frame, const QString& content) const;
    WebReply messagePage(int status, const QString& title, const QString& text,
                         const QString& linkHref = {}, const QString& linkText = {}) const;
    WebReply storageFailure(StorageError error, const QString& detail) const;
    WebReply notSignedIn() const;
    WebReply forbidden() const;
    WebReply seeOther(const QString& location) const;
    html::Frame frameFor(const Signed& who) const;
    QTimeZone zoneOf(const WebRequest& request) const;

    WebReply landing(const WebRequest& request);
    WebReply signInByLink(const WebRequest& request, const QString& token);
    WebReply historyPage(const WebRequest& request, const Signed& who, WebReply reply = {});
    WebReply pairForm(const WebRequest& request);
    WebReply pairPost(const WebRequest& request);
    WebReply phonePage(const WebRequest& request, const Signed& who);
    WebReply pushPost(const WebRequest& request, const Signed& who,
                      const QHash<QString, QString>& form);
    WebReply removeDevice(const WebRequest& request, const Signed& who, const QString& deviceID);
    WebReply signOut(const Signed& who);
    WebReply staticFile(const QString& name) const;

    Storage& storage_;
    Api& api_;
    WebSettings settings_;
};

}  // namespace tw::server
