#pragma once

#include <QString>

namespace tw::server::html {

// Text made safe to place in HTML content and in quoted attribute values.
QString escaped(const QString& text);

// What every page has around its content.
struct Frame {
    QString title;     // the page's own title ("History"); the site's name is added
    QString page;      // names the page for the stylesheet and the script (body data-page)
    QString timeZone;  // the zone the page's times are shown in (body data-tz), empty for none
    QString csrf;      // the session's form token when signed in, empty otherwise
    bool signedIn = false;
    bool phone = false;  // a phone's session: the navigation offers the phone page
};

// The whole document: the head (stylesheet, script), the top bar with the navigation and the
// sign-out button when signed in, then `content` in <main>.
QString document(const Frame& frame, const QString& content);

// A hidden field carrying the session's form token.
QString csrfField(const QString& csrf);

}  // namespace tw::server::html
