// The website's pages through their request and reply types: the one-time link, sessions and
// their cookie, the refusal of requests from other sites, pairing a phone, devices' removal,
// the headers every page carries.
#include "WebFixture.h"
#include "server/web/WebForms.h"

namespace tw::test {
namespace {

using server::WebReply;

// Covers the whole life of a link: its cookie's attributes, the page it opens, and the refusal of
// a second use.
TEST_F(WebFixture, AOneTimeLinkSignsInOnceWithAStrictCookieAndShowsTheHistory) {
    desktopToken = registerDesktop();
    // The path comes back without its leading slash, as get expects.
    const QString path = linkPath(desktopToken);
    const WebReply reply = get(path);
    ASSERT_EQ(reply.status, 200);
    const QByteArray cookie = reply.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("__Host-tw_session=")) << cookie.constData();
    // 43200 seconds is twelve hours, matching the session life the next tests use.
    for (const char* attribute :
         {"; Path=/", "; Secure", "; HttpOnly", "; SameSite=Strict", "; Max-Age=43200"})
        EXPECT_TRUE(cookie.contains(attribute)) << attribute;
    // A cookie named with __Host- is only kept by browsers when it has Path=/, Secure and no
    // Domain.
    EXPECT_FALSE(cookie.contains("Domain"));
    EXPECT_TRUE(reply.body.contains("Your focus history"));
    // The apostrophe in the device name comes out as &#39;.
    EXPECT_TRUE(reply.body.contains("Anna&#39;s desk")) << "the devices, escaped";
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");

    // The session works; the link does not work twice.
    EXPECT_EQ(get("history", cookieFrom(reply)).status, 200);
    const WebReply again = get(path);
    // 410 means the link is known but already used.
    EXPECT_EQ(again.status, 410);
    EXPECT_TRUE(again.body.contains("Ask the desktop program for a new link"));
    // The second use sets no cookie, so it cannot replace a working session.
    EXPECT_TRUE(again.header("Set-Cookie").isEmpty());
}

TEST_F(WebFixture, ALinkThatDoesNotWorkSaysSoAndGivesNoSession) {
    struct Case {
        const char* name;
        int secondsLater;
        bool realLink;
        QString path;
        int status;
        const char* says;
    };
    desktopToken = registerDesktop();
    // Every failing case gives the same advice and no cookie; only the status and the message
    // differ.
    const QList<Case> cases{
        {"expired", 300, true, {}, 410, "has expired"},
        {"unknown", 0, false, "signin/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 404,
         "not known"},
        {"not a token", 0, false, "signin/%3Cscript%3E", 404, "not known"},
        {"too long", 0, false, "signin/" + QString(300, 'A'), 404, "not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime before = now;
        // A real link is issued before the clock moves, so "expired" is judged 300 seconds after
        // it was issued.
        const QString path = c.realLink ? linkPath(desktopToken) : c.path;
        now = now.addSecs(c.secondsLater);
        const WebReply reply = get(path);
        // The clock is put back, so each case starts at the same moment.
        now = before;
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body.contains(c.says)) << reply.body.constData();
        EXPECT_TRUE(reply.body.contains("Ask the desktop program for a new link"));
        EXPECT_TRUE(reply.header("Set-Cookie").isEmpty());
    }
}

TEST_F(WebFixture, ALinksSessionEndsAfterTwelveHoursAPhonesAfterThirtyIdleDays) {
    const QByteArray desk = signInDesktop();
    const QByteArray phone = pairPhone();
    // At twelve hours less one second, both sessions still work.
    now = now.addSecs(12 * 3600 - 1);
    EXPECT_EQ(get("history", desk).status, 200);
    const WebReply used = get("phone", phone);
    EXPECT_EQ(used.status, 200);
    // The phone's use here, at 12h−1s, restarts its thirty days (2592000 seconds).
    EXPECT_TRUE(used.header("Set-Cookie").contains("Max-Age=2592000"))
        << "a phone's use moves its expiry on, and its cookie's";
    now = now.addSecs(1);
    // At exactly twelve hours, the link's session has ended.
    EXPECT_EQ(get("history", desk).status, 401);

    // This is 30 days − 1h + 1s after the phone's last use, so it is still inside thirty days, and
    // this use renews the expiry again.
    now = now.addDays(30).addSecs(-3600);
    EXPECT_EQ(get("phone", phone).status, 200) << "used within 30 days";
    now = now.addDays(30);
    // Exactly thirty days after that use, the session is gone.
    const WebReply idle = get("phone", phone);
    EXPECT_EQ(idle.status, 401);
    EXPECT_TRUE(idle.body.contains("Not signed in"));
}

TEST_F(WebFixture, APostFromAnotherSiteOrWithoutTheFormTokenIsRefused) {
    WebReply page;
    const QByteArray cookie = signInDesktop(&page);
    const QByteArray csrf = csrfOf(page);
    ASSERT_FALSE(csrf.isEmpty());
    struct Case {
        const char* name;
        QByteArray origin;
        QByteArray secFetchSite;
        QByteArray body;
    };
    // The Origin must match scheme, host and port exactly, so another port or plain HTTP is
    // refused even with a valid token. With "null" or no Origin, Sec-Fetch-Site decides.
    const QList<Case> refused{
        {"another origin with the stolen cookie", "https://evil.example", "cross-site",
         "csrf=" + csrf},
        {"another port", "https://focus.example.org:9443", "same-site", "csrf=" + csrf},
        {"plain http", "http://focus.example.org:8443", "cross-site", "csrf=" + csrf},
        {"an opaque origin", "null", "cross-site", "csrf=" + csrf},
        {"no origin, another site", {}, "cross-site", "csrf=" + csrf},
        {"no origin, nothing said", {}, {}, "csrf=" + csrf},
        {"no form token", kSiteOrigin, "same-origin", {}},
        {"a wrong form token", kSiteOrigin, "same-origin", "csrf=" + csrf.left(20)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Each refusal is a 403 with no cookie, and the session lives on for the next case.
        const WebReply reply = post("signout", c.body, cookie, c.origin, c.secFetchSite);
        EXPECT_EQ(reply.status, 403);
        EXPECT_TRUE(reply.header("Set-Cookie").isEmpty());
        EXPECT_EQ(get("history", cookie).status, 200) << "still signed in";
    }
    // The site's own form signs out (under no-referrer, browsers send "null" as its origin),
    // and the session is gone.
    const WebReply out = post("signout", "csrf=" + csrf, cookie, "null", "same-origin");
    EXPECT_EQ(out.status, 303);
    EXPECT_EQ(out.header("Location"), "/");
    // Max-Age=0 tells the browser to drop the cookie.
    EXPECT_TRUE(out.header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(get("history", cookie).status, 401);
}

TEST_F(WebFixture, APhonePairsByTheTypedCodeAsIosAndLandsOnItsPage) {
    desktopToken = registerDesktop();
    const QString code = pairingCode(desktopToken);
    // The code from the desktop's QR link fills the form; a GET changes nothing.
    const WebReply form = get("pair?code=" + QUrl::toPercentEncoding(code));
    ASSERT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains("value=\"" + code.toLatin1() + "\""));
    // Still one device, so showing the form paired nothing.
    EXPECT_EQ(devicesSeenBy(desktopToken).size(), 1);

    // Typed in lower case with spaces, as people do.
    const WebReply paired =
        post("pair", "code=" + QUrl::toPercentEncoding(code.toLower().replace('-', ' ')));
    ASSERT_EQ(paired.status, 303) << paired.body.constData();
    EXPECT_EQ(paired.header("Location"), "/phone");
    EXPECT_TRUE(paired.header("Set-Cookie").contains("Max-Age=2592000"));
    const QJsonArray devices = devicesSeenBy(desktopToken);
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(deviceOf(devices, "ios").value("name").toString(), "iPhone (Safari)");

    const WebReply phone = get("phone", cookieFrom(paired));
    ASSERT_EQ(phone.status, 200);
    EXPECT_TRUE(phone.body.contains("No session running"));
    EXPECT_TRUE(phone.body.contains("data-live=\"/live\""));
    EXPECT_TRUE(phone.body.contains("action=\"/phone/push\""));
    EXPECT_TRUE(phone.body.contains("href=\"/history\""));
    // The same code again is refused as used, even from a new request.
    EXPECT_EQ(post("pair", "code=" + code.toLatin1()).status, 410) << "used once";
}

TEST_F(WebFixture, PairingRefusesBadCodesOtherSitesAndGuessing) {
    desktopToken = registerDesktop();
    const QString code = pairingCode(desktopToken);
    EXPECT_EQ(
        post("pair", "code=" + code.toLatin1(), {}, "https://evil.example", "cross-site").status,
        403);
    const WebReply wrong = post("pair", "code=AAAAA-AAAAA");
    EXPECT_EQ(wrong.status, 404);
    EXPECT_TRUE(wrong.body.contains("That code is not valid"));
    EXPECT_TRUE(wrong.body.contains("value=\"AAAAA-AAAAA\"")) << "the form again, as typed";
    // 601 seconds on, the code is expired, and the earlier wrong try is now outside the ten-minute
    // window.
    now = now.addSecs(601);
    EXPECT_EQ(post("pair", "code=" + code.toLatin1()).status, 410) << "expired";
    // The API's limits: ten tries an address in ten minutes (the first try is older than that
    // now), then 429 with Retry-After.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(post("pair", "code=junk").status, 404);
    const WebReply limited = post("pair", "code=" + code.toLatin1());
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), "600");
    // Still one device: none of these tries paired a phone.
    EXPECT_EQ(devicesSeenBy(desktopToken).size(), 1);
}

TEST_F(WebFixture, RemovingADeviceEndsItsSessionsRemovingThisOneSignsOut) {
    WebReply page;
    const QByteArray desk = signInDesktop(&page);
    const QByteArray phone = pairPhone();
    const QJsonArray devices = devicesSeenBy(desktopToken);
    ASSERT_EQ(devices.size(), 2);
    // Devices are picked by platform, because their order is not fixed.
    const QString phoneID = deviceOf(devices, "ios").value("id").toString();
    const QString deskID = deviceOf(devices, "linux").value("id").toString();

    // From the desktop's session, the phone goes: its session with it.
    const WebReply removed = post("devices/" + phoneID + "/remove", "csrf=" + csrfOf(page), desk);
    EXPECT_EQ(removed.status, 303);
    EXPECT_EQ(removed.header("Location"), "/history");
    // The phone's session ended along with its device, while the desktop's session works on.
    EXPECT_EQ(get("phone", phone).status, 401);
    EXPECT_EQ(get("history", desk).status, 200);

    // This session's own device: signed out.
    const WebReply self = post("devices/" + deskID + "/remove", "csrf=" + csrfOf(page), desk);
    EXPECT_EQ(self.status, 303);
    EXPECT_EQ(self.header("Location"), "/");
    EXPECT_TRUE(self.header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(get("history", desk).status, 401);
}

TEST_F(WebFixture, ADeviceRemovedThroughTheApiTakesItsSessionsAlong) {
    // pairPhone registers a desktop first, since desktopToken is still empty here.
    const QByteArray phone = pairPhone();
    const QString phoneID = deviceOf(devicesSeenBy(desktopToken), "ios").value("id").toString();
    // The removal goes through the API with the desktop's bearer token, not through a page form.
    ASSERT_EQ(callApi("DELETE", "v1/devices/" + phoneID, {}, desktopToken).status, 200);
    EXPECT_EQ(get("phone", phone).status, 401);
}

TEST_F(WebFixture, EveryPageCarriesTheSecurityHeaders) {
    const QByteArray cookie = pairPhone();
    struct Case {
        QString path;
        QByteArray cookie;
        int status;
        QByteArray type;
    };
    // The cases include an unknown page and an unknown static file, and both get the HTML 404 page
    // with the same headers.
    const QList<Case> cases{
        {"", {}, 200, "text/html; charset=utf-8"},
        {"pair", {}, 200, "text/html; charset=utf-8"},
        {"history", cookie, 200, "text/html; charset=utf-8"},
        {"phone", cookie, 200, "text/html; charset=utf-8"},
        {"history", {}, 401, "text/html; charset=utf-8"},
        {"nowhere", {}, 404, "text/html; charset=utf-8"},
        {"static/site.css", {}, 200, "text/css; charset=utf-8"},
        {"static/live.js", {}, 200, "text/javascript; charset=utf-8"},
        {"static/other.js", {}, 404, "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const WebReply reply = get(c.path, c.cookie);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.contentType, c.type);
        const QByteArray csp = reply.header("Content-Security-Policy");
        EXPECT_TRUE(csp.startsWith("default-src 'self'"));
        EXPECT_TRUE(csp.contains("frame-ancestors 'none'"));
        // No unsafe-inline in the policy goes together with the no-inline-script check below.
        EXPECT_FALSE(csp.contains("unsafe-inline"));
        EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        if (c.type.startsWith("text/html")) {
            EXPECT_EQ(reply.header("Cache-Control"), "no-store");
            // Only a bare "<script>" is searched for; script tags with a src attribute are not
            // caught by this check.
            EXPECT_FALSE(reply.body.contains("<script>")) << "no inline script";
        }
    }
}

TEST_F(WebFixture, SignedInAddressesRefuseTheWrongMethodAndStrangers) {
    const QByteArray cookie = pairPhone();
    // Each address accepts only its own method: GET for history, POST for signout.
    EXPECT_EQ(post("history", {}, cookie).status, 405);
    EXPECT_EQ(get("signout", cookie).status, 405);
    server::WebRequest head;
    head.method = "HEAD";
    head.path = "signin/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // The request has no cookie and no peer; only the method decides the 405.
    EXPECT_EQ(web->handle(head).status, 405) << "a link checker's HEAD uses up no link";
    EXPECT_EQ(get("live").status, 401);
    const WebReply live = get("live", cookie);
    EXPECT_EQ(live.status, 204) << "no stream here: an EventSource stops asking";
    // What the live stream's route asks: the session's account, or the refusal.
    server::WebRequest stream;
    stream.method = "GET";
    stream.path = "live";
    stream.cookie = cookie;
    // liveAccess gives either Signed, with the session's device and session, or the WebReply to
    // send instead.
    const auto access = web->liveAccess(stream);
    ASSERT_TRUE(std::holds_alternative<server::Web::Signed>(access));
    EXPECT_EQ(std::get<server::Web::Signed>(access).device.platform, "ios");
    EXPECT_FALSE(std::get<server::Web::Signed>(access).session.accountID.isEmpty());
    stream.cookie.clear();
    EXPECT_EQ(std::get<WebReply>(web->liveAccess(stream)).status, 401);
    // The cookie alone is not enough; the POST also needs the form token.
    EXPECT_EQ(post("phone/push", "topic=abc", cookie).status, 403) << "no form token";
}

// The phone's push form sets the same target as the API, shows it, and clears it when emptied.
TEST_F(WebFixture, APhoneSetsAndClearsItsPushTargetFromItsPage) {
    const QByteArray cookie = pairPhone();
    const QByteArray csrf = csrfOf(get("phone", cookie));
    const WebReply set = post("phone/push", "csrf=" + csrf + "&topic=tw-alerts&server=", cookie);
    EXPECT_EQ(set.status, 303);
    EXPECT_EQ(set.header("Location"), "/phone");
    EXPECT_TRUE(get("phone", cookie).body.contains("“tw-alerts” on https://ntfy.sh"));

    // The topic is refused with a 400, and the stored target does not change.
    const WebReply bad = post("phone/push", "csrf=" + csrf + "&topic=not%20a%20topic!", cookie);
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(get("phone", cookie).body.contains("“tw-alerts”")) << "the target stays";

    // An empty topic clears the target and still redirects.
    EXPECT_EQ(post("phone/push", "csrf=" + csrf + "&topic=", cookie).status, 303);
    EXPECT_FALSE(get("phone", cookie).body.contains("“tw-alerts”"));
}

TEST(WebForms, PhonesAreNamedFromTheirBrowser) {
    struct Case {
        const char* userAgent;
        const char* platform;
        const char* name;
    };
    // CriOS and FxiOS are named as Chrome and Firefox. SamsungBrowser wins over the Chrome token
    // that follows it. An empty agent still gives "android", with the plain name "Phone".
    const Case cases[]{
        {kIPhone.constData(), "ios", "iPhone (Safari)"},
        {"Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "CriOS/126.0 Mobile/15E148 Safari/604.1",
         "ios", "iPad (Chrome)"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
         "like Gecko) FxiOS/127.0 Mobile/15E148 Safari/605.1.15",
         "ios", "iPhone (Firefox)"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/126.0.0.0 Mobile Safari/537.36",
         "android", "Android phone (Chrome)"},
        {"Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
         "SamsungBrowser/25.0 Chrome/121.0.0.0 Mobile Safari/537.36",
         "android", "Android phone (Samsung Internet)"},
        {"Mozilla/5.0 (Android 14; Mobile; rv:127.0) Gecko/127.0 Firefox/127.0", "android",
         "Android phone (Firefox)"},
        {"", "android", "Phone"},
    };
    for (const Case& c : cases) {
        const server::PhoneIdentity phone = server::phoneFromUserAgent(c.userAgent);
        EXPECT_EQ(phone.platform, c.platform) << c.userAgent;
        EXPECT_EQ(phone.name, c.name) << c.userAgent;
    }
}

TEST(WebForms, FormsCookiesAndZonesAreReadWithoutTrust) {
    // '+' decodes to a space and %2D to '-'. A repeated key keeps its first value, and a name with
    // no '=' is still present.
    const auto form = server::decodeForm("code=ab+c%2Dd&csrf=x&code=second&=&empty");
    EXPECT_EQ(form.value("code"), "ab c-d");
    EXPECT_EQ(form.value("csrf"), "x");
    EXPECT_TRUE(form.contains("empty"));
    // The second argument caps the number of fields read, here 2 of 3.
    EXPECT_EQ(server::decodeForm("a=1&b=2&c=3", 2).size(), 2);

    const QByteArray header = "x=1; __Host-tw_session=abc; tw_tz=Europe/Berlin";
    EXPECT_EQ(server::cookieValue(header, "__Host-tw_session"), "abc");
    EXPECT_EQ(server::cookieValue(header, "tw_tz"), "Europe/Berlin");
    // The cookie name must match exactly: neither a name missing the prefix nor a longer name
    // counts, and either gives an empty value.
    EXPECT_EQ(server::cookieValue("tw_session=abc", "__Host-tw_session"), "");
    EXPECT_EQ(server::cookieValue("__Host-tw_sessionX=abc", "__Host-tw_session"), "");

    EXPECT_EQ(server::checkedTimeZone("Europe/Berlin"), "Europe/Berlin");
    // Only known zone names come back; anything else, path-like strings included, gives an empty
    // string.
    EXPECT_EQ(server::checkedTimeZone("Mars/Olympus"), "");
    EXPECT_EQ(server::checkedTimeZone("../../etc/passwd"), "");
}

}  // namespace
}  // namespace tw::test
