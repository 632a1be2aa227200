/*
 * Builds the HTML every page shares. escaped prepares text for content and quoted attributes, and
 * csrfField wraps a form token in a hidden input. document wraps a page's finished content in the
 * head, the top bar and <main>. When signed in, the navigation offers History, the phone page for
 * a phone session and a sign-out form carrying the token; when signed out, it offers only the
 * pairing link.
 */
#include "server/web/Html.h"

namespace tw::server::html {

QString escaped(const QString& text) {
    // toHtmlEscaped turns &, <, > and the double quote into entities but leaves the single quote,
    // which is replaced here so a value cannot end a single-quoted attribute.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString csrfField(const QString& csrf) {
    return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">").arg(escaped(csrf));
}

QString document(const Frame& frame, const QString& content) {
    // The frame's texts.
    const QString siteName = QStringLiteral("Tarnwhistle");
    const QString historyLink = QStringLiteral("History");
    const QString phoneLink = QStringLiteral("Phone");
    const QString pairLink = QStringLiteral("Pair a phone");
    const QString signOut = QStringLiteral("Sign out");

    QString nav;
    if (frame.signedIn) {
        if (frame.phone) nav += QStringLiteral("<a href=\"/phone\">%1</a>").arg(escaped(phoneLink));
        nav += QStringLiteral("<a href=\"/history\">%1</a>").arg(escaped(historyLink));
        // Signing out is a POST form rather than a link, so it carries the session's form token.
        nav += QStringLiteral(
                   "<form method=\"post\" action=\"/signout\" class=\"inline\">%1"
                   "<button type=\"submit\" class=\"link\">%2</button></form>")
                   .arg(csrfField(frame.csrf), escaped(signOut));
    } else {
        nav += QStringLiteral("<a href=\"/pair\">%1</a>").arg(escaped(pairLink));
    }
    // nav and content go in unescaped, so callers pass markup they have already escaped. The
    // multi-argument arg fills every placeholder in one pass, so a "%2" inside the title is never
    // replaced in turn.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<meta name=\"color-scheme\" content=\"light dark\">"
               "<title>%1 · %2</title>"
               "<link rel=\"stylesheet\" href=\"/static/site.css\">"
               "<script src=\"/static/live.js\" defer></script></head>"
               "<body data-page=\"%3\" data-tz=\"%4\"><header class=\"top\">"
               "<a class=\"brand\" href=\"/\">%2</a><nav>%5</nav></header>"
               "<main>%6</main></body></html>\n")
        .arg(escaped(frame.title), escaped(siteName), escaped(frame.page), escaped(frame.timeZone),
             nav, content);
}

}  // namespace tw::server::html
