/*
 * Routes each browser request by its path, split on '/'. Public routes (landing, static files,
 * one-time sign-in links, pairing) are handled first. Every other known path passes, in order, a
 * method check, a same-origin check for POSTs, a session lookup from the cookie, a body size limit
 * and a form-token check before its handler runs. signedIn() turns the cookie into a Signed record
 * from storage, touching phones and sliding a phone session's expiry, and handle() re-sends the
 * cookie when that expiry moved. HTML pages are built by page() and redirects by seeOther(), both
 * adding no-store caching and the security headers; storage errors become 503 or 500 pages through
 * storageFailure().
 */
#include "server/web/Web.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

#include "server/api/Requests.h"
#include "server/api/Tokens.h"
#include "server/web/HistoryStats.h"
#include "server/web/Pages.h"
#include "server/web/WebForms.h"

// Category for the warnings storageFailure() logs.
Q_LOGGING_CATEGORY(lcWeb, "tarnwhistle.server.web")

namespace tw::server {

namespace {

// A device that was seen within this many seconds is not written again for it.
constexpr qint64 kSeenGranularity = 60;
// The most a form body may hold.
constexpr qsizetype kMaxFormBytes = 4096;

// The platform string alone decides this: it chooses whether signedIn() touches the device,
// whether /phone shows the phone page or redirects, and the frame's phone flag.
bool isPhone(const Device& device) {
    return device.platform == QLatin1String("ios") || device.platform == QLatin1String("android");
}

// The form token of a session: derived from its secret, so nothing more is stored.
QString formToken(const QByteArray& sessionToken) {
    // The fixed prefix and a one-way hash make the same cookie always give the same form token, so
    // every page of one session carries one valid value. The cookie's secret cannot be read back
    // from the token shown in pages. The result is 43 characters: 32 hash bytes in unpadded
    // base64url.
    return QString::fromLatin1(
        QCryptographicHash::hash("tw-form:" + sessionToken, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A token as newToken() makes them (base64url), or false for anything else.
bool tokenShaped(const QByteArray& token) {
    // Empty or over-long values are refused before any storage lookup, so a malformed cookie or
    // link path costs no query and counts as not signed in.
    if (token.isEmpty() || token.size() > 64) return false;
    for (char c : token) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    }
    return true;
}

// Called with an empty token and Max-Age 0 to delete the cookie. The __Host- prefix of the cookie
// name is only accepted by browsers with Secure, Path=/ and no Domain, which these attributes
// give.
QByteArray sessionCookie(const QByteArray& token, qint64 maxAge) {
    return QByteArray(Web::kSessionCookie) + '=' + token +
           "; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=" + QByteArray::number(maxAge);
}

// "scheme://host[:port]" as browsers send it in Origin (the default port left out).
QByteArray originOf(const QUrl& url) {
    QByteArray origin = url.scheme().toLatin1() + "://" + url.host(QUrl::FullyEncoded).toLatin1();
    // Any scheme other than https takes 80 as its default, so an http address on port 80 also
    // drops the port.
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        origin += ':' + QByteArray::number(url.port());
    return origin;
}

}  // namespace

// Storage and Api are held by reference and must outlive this object.
Web::Web(Storage& storage, Api& api, WebSettings settings)
    : storage_(storage), api_(api), settings_(settings) {}

// Scripts, styles, images, connections and form targets are limited to the site itself, and
// framing by other sites is refused by both the policy and X-Frame-Options.
void Web::addSecurityHeaders(WebReply& reply) {
    reply.add("Content-Security-Policy",
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "connect-src 'self'; form-action 'self'; base-uri 'none'; object-src 'none'; "
              "frame-ancestors 'none'");
    // With no referrer sent, browsers may send Origin "null" for this site's own forms, which
    // sameOrigin() has to handle.
    reply.add("Referrer-Policy", "no-referrer");
    reply.add("X-Content-Type-Options", "nosniff");
    reply.add("X-Frame-Options", "DENY");
    reply.add("Cross-Origin-Opener-Policy", "same-origin");
    reply.add("Cross-Origin-Resource-Policy", "same-origin");
}

WebReply Web::handle(const WebRequest& request) {
    // Paths arrive without a leading slash: "devices/ab12/remove" splits into three parts, and the
    // empty path is the landing page.
    const QStringList parts = request.path.split(QLatin1Char('/'));
    const QByteArray& m = request.method;
    // HEAD is treated as GET everywhere except the sign-in link below.
    const bool get = m == "GET" || m == "HEAD";
    const bool post = m == "POST";
    auto wrongMethod = [this] {
        return messagePage(405, QStringLiteral("Not here"),
                           QStringLiteral("This address does not take that kind of request."),
                           QStringLiteral("/"), QStringLiteral("About this website"));
    };
    const QString& first = parts.value(0);

    if (request.path.isEmpty()) return get ? landing(request) : wrongMethod();
    if (parts.size() == 2 && first == QLatin1String("static"))
        return get ? staticFile(parts[1]) : wrongMethod();
    if (parts.size() == 2 && first == QLatin1String("signin"))
        // GET only: a HEAD (a link checker's) must not use up the link.
        return m == "GET" ? signInByLink(request, parts[1]) : wrongMethod();
    // Pairing is routed before the sign-in check because a phone has no session yet; pairPost()
    // does its own origin and size checks.
    if (parts.size() == 1 && first == QLatin1String("pair")) {
        if (get) return pairForm(request);
        if (post) return pairPost(request);
        return wrongMethod();
    }

    // The rest is for signed-in browsers only.
    const bool known = (parts.size() == 1 &&
                        (first == QLatin1String("history") || first == QLatin1String("phone") ||
                         first == QLatin1String("signout") || first == QLatin1String("live"))) ||
                       (parts.size() == 2 && first == QLatin1String("phone") &&
                        parts[1] == QLatin1String("push")) ||
                       (parts.size() == 3 && first == QLatin1String("devices") &&
                        parts[2] == QLatin1String("remove") && !parts[1].isEmpty());
    // Unknown paths get 404 before any session lookup, the same for signed-in and anonymous
    // browsers.
    if (!known) {
        return messagePage(404, QStringLiteral("Nothing here"),
                           QStringLiteral("There is no page at this address."), QStringLiteral("/"),
                           QStringLiteral("About this website"));
    }
    // signout, phone/push and devices/<id>/remove take POST only; history, phone and live take GET
    // or HEAD.
    const bool wantsPost = first == QLatin1String("signout") || parts.size() > 1;
    if (wantsPost ? !post : !get) return wrongMethod();
    // The origin is checked before the session, so a cross-site POST is refused without reading
    // storage or extending the session.
    if (post && !sameOrigin(request)) return forbidden();

    std::optional<WebReply> failure;
    const std::optional<Signed> who = signedIn(request, failure);
    // A storage failure wins over "not signed in", so an outage answers 503 or 500 instead of a
    // sign-in prompt.
    if (failure) return *failure;
    if (!who) return notSignedIn();
    // The size limit applies only after sign-in, so anonymous browsers never reach decodeForm()
    // here.
    if (post && request.body.size() > kMaxFormBytes) {
        return messagePage(413, QStringLiteral("Too much"),
                           QStringLiteral("The form sent more than this website takes."));
    }
    const QHash<QString, QString> form =
        post ? decodeForm(request.body) : QHash<QString, QString>{};
    // A missing or wrong csrf field gets the same 403 as a cross-site request.
    if (post && !formTokenMatches(*who, form)) return forbidden();

    WebReply reply;
    if (first == QLatin1String("history")) {
        reply = historyPage(request, *who);
    } else if (first == QLatin1String("phone") && parts.size() == 1) {
        // A computer's session asking for /phone is sent to its history.
        reply =
            isPhone(who->device) ? phonePage(request, *who) : seeOther(QStringLiteral("/history"));
    } else if (first == QLatin1String("phone")) {
        reply = pushPost(request, *who, form);
    } else if (first == QLatin1String("live")) {
        // The live stream is served by the HTTP side for the session liveAccess() accepts;
        // reached here, there is no stream: 204 tells an EventSource not to reconnect.
        reply.status = 204;
        // 204 has no body, so no content type is sent.
        reply.contentType.clear();
        addSecurityHeaders(reply);
    } else if (first == QLatin1String("signout")) {
        reply = signOut(*who);
    } else {
        reply = removeDevice(request, *who, parts[1]);
    }
    // The renewed cookie is added only when the handler set none of its own: sign-out and removing
    // this browser's device clear the cookie, and a renewal must not overwrite that. Max-Age is
    // idleSeconds from now, matching the new expiry now + idleSeconds.
    if (who->renewed && reply.header("Set-Cookie").isEmpty()) {
        reply.add("Set-Cookie", sessionCookie(who->token, who->session.idleSeconds));
    }
    return reply;
}

// Runs the same lookup as handle(), including the device touch and expiry extension, but without
// origin or form checks. It adds no Set-Cookie itself; renewed and token come back in Signed.
std::variant<Web::Signed, WebReply> Web::liveAccess(const WebRequest& request) {
    std::optional<WebReply> failure;
    std::optional<Signed> who = signedIn(request, failure);
    if (failure) return *failure;
    if (!who) return notSignedIn();
    return *who;
}

// Any storage error other than Unavailable, such as a session that expired or was removed, makes
// this false.
bool Web::sessionAlive(const QByteArray& tokenHash) {
    auto session = storage_.webSession(tokenHash, api_.now());
    // A database out of reach ends no stream: the next keep-alive asks again.
    return session || session.error() == StorageError::Unavailable;
}

// Steps run in a fixed order: cookie shape, session by token hash, its device, the device touch,
// then the expiry extension. Each failed step returns nullopt, with `failure` set only for real
// storage errors.
std::optional<Web::Signed> Web::signedIn(const WebRequest& request,
                                         std::optional<WebReply>& failure) {
    const QByteArray token = cookieValue(request.cookie, kSessionCookie);
    if (!tokenShaped(token)) return std::nullopt;
    const QDateTime now = api_.now();
    auto session = storage_.webSession(tokenHash(QString::fromLatin1(token)), now);
    if (!session) {
        // NotFound and Expired mean only that the browser is not signed in; any other error is
        // reported.
        if (session.error() != StorageError::NotFound && session.error() != StorageError::Expired)
            failure = storageFailure(session.error(), session.detail());
        return std::nullopt;
    }
    auto device = storage_.device(session->accountID, session->deviceID);
    if (!device) {
        // A session whose device is gone no longer signs anyone in.
        if (device.error() != StorageError::NotFound)
            failure = storageFailure(device.error(), device.detail());
        return std::nullopt;
    }
    // renewed starts false; the raw token is kept so handle() can send the cookie again.
    Signed who{std::move(session).value(), std::move(device).value(), formToken(token), false,
               token};
    // A phone is seen through its pages; a computer is seen through its own API calls, not
    // when someone looks at its history.
    if (isPhone(who.device) && who.device.lastSeenAt.secsTo(now) >= kSeenGranularity)
        (void)storage_.touchDevice(who.device.id, now);  // only a hint
    // A session that lives by its use: its expiry moves on, written at most every so often.
    if (who.session.idleSeconds > 0) {
        // Link sessions have idleSeconds 0 and keep their fixed expiry. For a phone with 30 days
        // and extendEverySeconds 3600, the new expiry is written only when it lies at least an
        // hour past the stored one, so at most once per hour of use.
        const QDateTime expires = now.addSecs(who.session.idleSeconds);
        // renewed is set only when the write succeeded; a failed write keeps the old expiry and
        // sends no new cookie.
        if (who.session.expiresAt.secsTo(expires) >= settings_.extendEverySeconds &&
            storage_.extendWebSession(who.session.tokenHash, expires)) {
            who.session.expiresAt = expires;
            who.renewed = true;
        }
    }
    return who;
}

// Origin must equal the configured public address exactly, as originOf() builds it; a "null"
// origin counts as absent.
bool Web::sameOrigin(const WebRequest& request) const {
    if (!request.origin.isEmpty() && request.origin != "null")
        return request.origin == originOf(api_.settings().publicAddress);
    // Without an origin (the pages' no-referrer policy makes browsers send "null" even for the
    // site's own forms), the browser's own word on where the request came from; scripts cannot
    // set it.
    return request.secFetchSite == "same-origin";
}

// Over-long values are refused before hashing; a real token is 43 characters.
bool Web::formTokenMatches(const Signed& who, const QHash<QString, QString>& form) const {
    const QString given = form.value(QStringLiteral("csrf"));
    if (given.isEmpty() || given.size() > 128) return false;
    // Compared as hashes, so the time taken says nothing about the token.
    return QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256) ==
           QCryptographicHash::hash(who.csrf.toUtf8(), QCryptographicHash::Sha256);
}

// Up to three tokens are drawn. A Conflict means the token's hash was taken or the device no
// longer exists, so the device is read again: if that read fails, the loop stops and the 410 page
// below is the answer; otherwise a new token is tried.
std::variant<Web::Signed, WebReply> Web::startSession(const Device& device, bool phone) {
    const QDateTime now = api_.now();
    // A phone's session slides, with idleSeconds equal to its lifetime; a link's has idleSeconds 0
    // and a fixed expiry, for example now + 43200 s by default.
    const qint64 lifetime = phone ? settings_.phoneIdleSeconds : settings_.linkSessionSeconds;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray token = newToken().toLatin1();
        const WebSession session{tokenHash(QString::fromLatin1(token)),
                                 device.accountID,
                                 device.id,
                                 now,
                                 now.addSecs(lifetime),
                                 phone ? lifetime : 0};
        auto added = storage_.addWebSession(session);
        if (!added && added.error() == StorageError::Conflict) {
            // Drawn before, or the device went away meanwhile.
            if (!storage_.device(device.accountID, device.id)) break;
            continue;
        }
        // Errors other than Conflict end the attempts at once.
        if (!added) return storageFailure(added.error(), added.detail());
        return Signed{session, device, formToken(token), false, token};
    }
    return messagePage(410, QStringLiteral("This device was removed"),
                       QStringLiteral("The device this sign-in came from is no longer part of "
                                      "the account."),
                       QStringLiteral("/"), QStringLiteral("About this website"));
}

// Max-Age is expiry minus creation, for example 43200 for a link session. This matches the time
// left only because the function is called right after startSession().
QByteArray Web::cookieFor(const Signed& who) const {
    return sessionCookie(who.token, who.session.createdAt.secsTo(who.session.expiresAt));
}

WebReply Web::page(int status, html::Frame frame, const QString& content) const {
    WebReply reply;
    reply.status = status;
    reply.body = html::document(frame, content).toUtf8();
    reply.add("Cache-Control", "no-store");
    addSecurityHeaders(reply);
    return reply;
}

WebReply Web::messagePage(int status, const QString& title, const QString& text,
                          const QString& linkHref, const QString& linkText) const {
    html::Frame frame;
    const QString content = pages::message(frame, title, text, linkHref, linkText);
    return page(status, frame, content);
}

// The error name and detail go only to the log; the browser sees generic text.
WebReply Web::storageFailure(StorageError error, const QString& detail) const {
    qCWarning(lcWeb) << "storage:" << storageErrorName(error) << detail;
    if (error == StorageError::Unavailable) {
        WebReply reply = messagePage(503, QStringLiteral("Busy"),
                                     QStringLiteral("The website is busy. Try again in a moment."));
        // The retry delay comes from the API's settings, shared with API clients.
        reply.add("Retry-After", QByteArray::number(api_.settings().unavailableRetrySeconds));
        return reply;
    }
    return messagePage(500, QStringLiteral("Something went wrong"),
                       QStringLiteral("The website could not show this page."));
}

WebReply Web::notSignedIn() const {
    return messagePage(401, QStringLiteral("Not signed in"),
                       QStringLiteral("Sign in from the desktop program: in Tarnwhistle's "
                                      "Settings, choose \"View my history on the website…\". "
                                      "On a phone, pair it with a code."),
                       QStringLiteral("/pair"), QStringLiteral("Pair a phone"));
}

WebReply Web::forbidden() const {
    return messagePage(403, QStringLiteral("Refused"),
                       QStringLiteral("This request did not come from this website's own pages, "
                                      "so it was not carried out."),
                       QStringLiteral("/"), QStringLiteral("About this website"));
}

// 303 makes the browser follow with a GET, so reloading the next page does not send a POST again.
WebReply Web::seeOther(const QString& location) const {
    WebReply reply;
    reply.status = 303;
    reply.contentType.clear();
    reply.add("Location", location.toUtf8());
    reply.add("Cache-Control", "no-store");
    addSecurityHeaders(reply);
    return reply;
}

// The frame carries the form token that formTokenMatches() expects in a form's csrf field.
html::Frame Web::frameFor(const Signed& who) const {
    html::Frame frame;
    frame.signedIn = true;
    frame.phone = isPhone(who.device);
    frame.csrf = who.csrf;
    return frame;
}

// The zone the browser reported in its time-zone cookie (set by the pages' script); UTC without.
QTimeZone Web::zoneOf(const WebRequest& request) const {
    // A cookie value that fails checkedTimeZone() comes back empty, so a malformed or unknown zone
    // falls back to UTC.
    const QByteArray id = checkedTimeZone(cookieValue(request.cookie, kTimeZoneCookie));
    return id.isEmpty() ? QTimeZone::utc() : QTimeZone(id);
}

WebReply Web::landing(const WebRequest& request) {
    std::optional<WebReply> failure;
    // Storage errors are ignored here: the landing page is then shown as for a browser that is not
    // signed in.
    const std::optional<Signed> who = signedIn(request, failure);
    html::Frame frame = who ? frameFor(*who) : html::Frame{};
    const QString content = pages::landing(frame);
    return page(200, frame, content);
}

WebReply Web::signInByLink(const WebRequest& request, const QString& token) {
    html::Frame frame;
    auto failed = [&](int status, pages::LinkProblem problem) {
        const QString content = pages::linkFailed(frame, problem);
        return page(status, frame, content);
    };
    // A malformed token gets the same 404 as an unknown one.
    if (!tokenShaped(token.toLatin1())) return failed(404, pages::LinkProblem::Unknown);
    // The link is used up before its device is checked, so a link whose device is gone is consumed
    // and answers 410.
    auto link = storage_.redeemWebLink(tokenHash(token), api_.now());
    if (!link) {
        switch (link.error()) {
            case StorageError::NotFound:
                return failed(404, pages::LinkProblem::Unknown);
            case StorageError::Expired:
                return failed(410, pages::LinkProblem::Expired);
            case StorageError::AlreadyUsed:
                return failed(410, pages::LinkProblem::Used);
            default:
                return storageFailure(link.error(), link.detail());
        }
    }
    auto device = storage_.device(link->accountID, link->deviceID);
    if (!device) {
        if (device.error() == StorageError::NotFound)
            return failed(410, pages::LinkProblem::Unknown);
        return storageFailure(device.error(), device.detail());
    }
    // false gives a fixed-lifetime session, not a sliding phone session.
    auto started = startSession(*device, false);
    if (auto* refusal = std::get_if<WebReply>(&started)) return *refusal;
    const Signed& who = std::get<Signed>(started);
    // The history is answered right here, not after a redirect: a browser that arrived from
    // another site's page (the desktop opened the link) would not send a SameSite=Strict
    // cookie on a redirect that follows; the pages' script then puts /history in the address.
    WebReply reply;
    // The cookie goes into the reply handed to historyPage(), which puts these headers in front of
    // the rendered page's.
    reply.add("Set-Cookie", cookieFor(who));
    return historyPage(request, who, reply);
}

// Only the headers of `reply` are kept; its status and body are replaced by the rendered page.
WebReply Web::historyPage(const WebRequest& request, const Signed& who, WebReply reply) {
    auto days = storage_.history(who.session.accountID);
    if (!days) return storageFailure(days.error(), days.detail());
    auto devices = storage_.devices(who.session.accountID);
    if (!devices) return storageFailure(devices.error(), devices.detail());
    pages::HistoryView view;
    view.zone = zoneOf(request);
    // "Today" is the date in the browser's zone, so days in the summary begin and end at local
    // midnight.
    view.today = api_.now().toTimeZone(view.zone).date();
    view.summary = summarize(*days, view.today);
    view.devices = *devices;
    view.thisDeviceID = who.device.id;
    html::Frame frame = frameFor(who);
    frame.timeZone = QString::fromLatin1(view.zone.id());
    const QString content = pages::history(frame, view);
    WebReply rendered = page(200, frame, content);
    rendered.headers = reply.headers + rendered.headers;
    return rendered;
}

// The code from the query only pre-fills the form and is cut to 32 characters; no session is
// needed.
WebReply Web::pairForm(const WebRequest& request) {
    const QString code =
        QUrlQuery(request.query).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    html::Frame frame;
    const QString content = pages::pair(frame, code.left(32), {});
    return page(200, frame, content);
}

WebReply Web::pairPost(const WebRequest& request) {
    // handle() routes pairing before its own origin and size checks, so they are repeated here;
    // there is no form token because there is no session yet.
    if (!sameOrigin(request)) return forbidden();
    if (request.body.size() > kMaxFormBytes) {
        return messagePage(413, QStringLiteral("Too much"),
                           QStringLiteral("The form sent more than this website takes."));
    }
    const QString typed = decodeForm(request.body).value(QStringLiteral("code")).left(32);
    // Platform and device name come only from the User-Agent header.
    const PhoneIdentity identity = phoneFromUserAgent(request.userAgent);
    Redemption redemption;
    redemption.code = normalizedPairingCode(typed);
    redemption.platform = identity.platform;
    redemption.name = identity.name;
    auto paired = api_.pairDevice(request.peer, redemption);
    if (auto* refusal = std::get_if<ApiReply>(&paired)) {
        // The API's own words for people, in a page with the form to try again.
        const QJsonObject error = QJsonDocument::fromJson(refusal->body).object();
        // API 5xx answers become storage error pages: 503 becomes Busy with Retry-After, anything
        // else 500. The API's code field is only logged.
        if (refusal->status >= 500) {
            return storageFailure(
                refusal->status == 503 ? StorageError::Unavailable : StorageError::Failed,
                error.value(QStringLiteral("code")).toString());
        }
        html::Frame frame;
        const QString content =
            pages::pair(frame, typed, error.value(QStringLiteral("error")).toString());
        // Other refusals keep the API's status and show its error text above the form, with the
        // typed code filled in again.
        WebReply reply = page(refusal->status, frame, content);
        if (refusal->retryAfter) reply.add("Retry-After", QByteArray::number(*refusal->retryAfter));
        return reply;
    }
    const Paired& joined = std::get<Paired>(paired);
    // true gives the phone a sliding session.
    auto started = startSession(joined.device, true);
    if (auto* refusal = std::get_if<WebReply>(&started)) return *refusal;
    // The cookie rides on the redirect; the POST came from this site, so the SameSite=Strict
    // cookie is sent on the following GET of /phone.
    WebReply reply = seeOther(QStringLiteral("/phone"));
    reply.add("Set-Cookie", cookieFor(std::get<Signed>(started)));
    return reply;
}

WebReply Web::phonePage(const WebRequest& request, const Signed& who) {
    auto days = storage_.history(who.session.accountID);
    if (!days) return storageFailure(days.error(), days.detail());
    const QTimeZone zone = zoneOf(request);
    html::Frame frame = frameFor(who);
    frame.timeZone = QString::fromLatin1(zone.id());
    auto targets = storage_.pushTargets(who.session.accountID);
    if (!targets) return storageFailure(targets.error(), targets.detail());
    // When several targets name this device the last one wins; with none, the page gets nullopt.
    std::optional<PushTarget> push;
    for (const PushTarget& t : *targets)
        if (t.deviceID == who.device.id) push = t;
    const QString content =
        pages::phone(frame, summarize(*days, api_.now().toTimeZone(zone).date()), push);
    return page(200, frame, content);
}

WebReply Web::pushPost(const WebRequest& request, const Signed& who,
                       const QHash<QString, QString>& form) {
    // The form is only for phones; a computer's POST is sent back to its history without saving.
    if (!isPhone(who.device)) return seeOther(QStringLiteral("/history"));
    const QString topic = form.value(QStringLiteral("topic")).trimmed();
    // An empty topic stops the alerts; times in them are in the phone's own zone.
    const ApiReply saved =
        topic.isEmpty()
            ? api_.clearPushTarget(who.device)
            : api_.setPushTarget(who.device, {form.value(QStringLiteral("server")).trimmed(), topic,
                                              QString::fromLatin1(zoneOf(request).id())});
    // After a successful save the phone page is reloaded with a GET.
    if (saved.ok()) return seeOther(QStringLiteral("/phone"));
    // Other API errors give a 400 page with the API's message and a link back.
    if (saved.status == 503) return storageFailure(StorageError::Unavailable, {});
    return messagePage(400, QStringLiteral("Not saved"), saved.errorMessage(),
                       QStringLiteral("/phone"), QStringLiteral("Back"));
}

WebReply Web::removeDevice(const WebRequest&, const Signed& who, const QString& deviceID) {
    // An over-long id is not sent to storage; the browser goes back to its history.
    if (deviceID.size() > 64) return seeOther(QStringLiteral("/history"));
    auto removed = storage_.removeDevice(who.session.accountID, deviceID);
    // A device that is already gone is not an error. deviceRemoved() is called only when storage
    // actually removed one.
    if (!removed && removed.error() != StorageError::NotFound)
        return storageFailure(removed.error(), removed.detail());
    if (removed) api_.deviceRemoved(who.session.accountID, deviceID);  // its streams end
    // Removing another device leaves this session working.
    if (deviceID != who.device.id) return seeOther(QStringLiteral("/history"));
    // This browser's own device: its sessions went with it.
    WebReply reply = seeOther(QStringLiteral("/"));
    reply.add("Set-Cookie", sessionCookie({}, 0));
    return reply;
}

WebReply Web::signOut(const Signed& who) {
    // If the session cannot be removed, an error page is shown and the cookie is kept.
    if (auto removed = storage_.removeWebSession(who.session.tokenHash); !removed)
        return storageFailure(removed.error(), removed.detail());
    WebReply reply = seeOther(QStringLiteral("/"));
    reply.add("Set-Cookie", sessionCookie({}, 0));
    return reply;
}

// Only the two listed names are served, so nothing else from the path reaches the file name. Files
// come from the Qt resource system, and no-cache makes browsers revalidate before using a cached
// copy.
WebReply Web::staticFile(const QString& name) const {
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("site.css"), "text/css; charset=utf-8"},
        {QStringLiteral("live.js"), "text/javascript; charset=utf-8"},
    };
    if (!types.contains(name)) {
        return messagePage(404, QStringLiteral("Nothing here"),
                           QStringLiteral("There is no page at this address."));
    }
    QFile file(QStringLiteral(":/tarnwhistle-server/static/") + name);
    // A listed file missing from the resources gives a 500 page.
    if (!file.open(QIODevice::ReadOnly)) {
        return messagePage(500, QStringLiteral("Something went wrong"),
                           QStringLiteral("The website could not show this page."));
    }
    WebReply reply;
    reply.contentType = types.value(name);
    reply.body = file.readAll();
    reply.add("Cache-Control", "no-cache");
    addSecurityHeaders(reply);
    return reply;
}

}  // namespace tw::server
