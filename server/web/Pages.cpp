/*
 * Renders each page's body as an HTML string for html::document to wrap. Each public function also
 * sets the frame's title and page name, so it must run before that frame reaches document. Every
 * text and stored value passes through escaped. Markup built by the helpers (charts, figures,
 * form-token fields, table rows) is spliced in as it is. history and phone share summaryFigures,
 * and history draws both of its bar charts from lastDays windows of the same summary.
 */
#include "server/web/Pages.h"

#include <QLocale>

namespace tw::server::pages {

namespace {

using html::escaped;

// A fixed English (United Kingdom) locale, so day and month names do not follow the server's
// system locale.
const QLocale kEnglish(QLocale::English, QLocale::UnitedKingdom);

// "0 min", "25 min", "3 h 05 min".
QString duration(double seconds) {
    // Truncates to whole minutes: 11 130 seconds are 185 minutes, shown as "3 h 05 min", and
    // anything under 60 seconds shows "0 min". Minutes are padded to two digits only in the hour
    // form.
    const qint64 minutes = qint64(seconds / 60);
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString sessionsText(qint64 n) {
    return n == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(n);
}

QString daysText(int n) {
    return n == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(n);
}

// A bar chart of minutes per day as an SVG drawing: one bar per day, a label under every
// `labelEvery`-th day, and the minutes above each bar when `values` is set.
QString barChart(const QList<DayTotal>& days, const QString& caption, int labelEvery,
                 const QString& labelFormat, bool values) {
    // A drawing about as wide as a phone's screen, so that its words read there at their size;
    // the stylesheet keeps it from growing too far on a wide screen. The sides leave room for the
    // first and last labels.
    const int width = 420, height = 170, top = 22, bottom = 26, side = 16;
    // 170 − 22 − 26 leaves 122 units for the bars. The top margin holds the value labels above the
    // tallest bar and the bottom margin holds the day labels.
    const int plot = height - top - bottom;
    // Starting at 1 minute keeps an all-zero window from dividing by zero and keeps bars under a
    // minute from being stretched to full height.
    double most = 1;
    for (const DayTotal& d : days) most = qMax(most, d.seconds / 60);
    // Days share the 388 units between the side margins equally: 7 days get about 55.4 each and 30
    // days about 12.9. Taking the larger with 1 keeps an empty list from dividing by zero.
    const double slot = double(width - 2 * side) / qMax<qsizetype>(days.size(), 1);
    const double bar = slot * 0.7;
    QString svg = QStringLiteral(
                      "<svg class=\"chart\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\">"
                      "<line x1=\"0\" y1=\"%4\" x2=\"%1\" y2=\"%4\" class=\"axis\"/>")
                      .arg(width)
                      .arg(height)
                      .arg(escaped(caption))
                      .arg(top + plot);
    for (int i = 0; i < days.size(); ++i) {
        const DayTotal& d = days[i];
        const double minutes = d.seconds / 60;
        // Heights scale linearly against the busiest day: with 120 minutes at most, a 30-minute
        // day is 122 × 30 / 120 = 30.5 units tall. Any positive day gets at least 2 units, and
        // zero gets no bar.
        const double h = minutes <= 0 ? 0 : qMax(2.0, plot * minutes / most);
        const double x = side + i * slot + (slot - bar) / 2;
        // The nested title gives each bar its full date and duration as the bar's hover text.
        svg += QStringLiteral(
                   "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"3\">"
                   "<title>%5: %6</title></rect>")
                   .arg(x, 0, 'f', 1)
                   .arg(top + plot - h, 0, 'f', 1)
                   .arg(bar, 0, 'f', 1)
                   .arg(h, 0, 'f', 1)
                   .arg(escaped(kEnglish.toString(d.date, QStringLiteral("ddd d MMM"))),
                        escaped(duration(d.seconds)));
        const double cx = x + bar / 2;
        // Values appear only on days with at least one whole minute, 6 units above the bar's top.
        if (values && minutes >= 1) {
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"value\">%3</text>")
                       .arg(cx, 0, 'f', 1)
                       .arg(top + plot - h - 6, 0, 'f', 1)
                       .arg(qint64(minutes));
        }
        // Labels are counted back from the last day, so the newest day always has one: with 30
        // days and labelEvery 7, indices 29, 22, 15, 8 and 1 are labelled.
        if ((days.size() - 1 - i) % labelEvery == 0) {
            // A long last label ends at its bar rather than past the drawing's edge.
            const bool last = labelEvery > 1 && i == days.size() - 1;
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"%3\">%4</text>")
                       .arg(last ? x + bar : cx, 0, 'f', 1)
                       .arg(height - 6)
                       .arg(last ? QStringLiteral("label end") : QStringLiteral("label"),
                            escaped(kEnglish.toString(d.date, labelFormat)));
        }
    }
    return svg + QStringLiteral("</svg>");
}

// The label, value and detail are each escaped here, so callers pass plain text.
QString figure(const QString& label, const QString& value, const QString& detail) {
    return QStringLiteral(
               "<div class=\"figure\"><span class=\"label\">%1</span><span class=\"value\">%2"
               "</span><span class=\"detail\">%3</span></div>")
        .arg(escaped(label), escaped(value), escaped(detail));
}

// Platform codes not listed here are shown unchanged, and the caller escapes the result.
QString platformName(const QString& platform) {
    if (platform == QLatin1String("linux")) return QStringLiteral("Linux computer");
    if (platform == QLatin1String("mac")) return QStringLiteral("Mac");
    if (platform == QLatin1String("ios")) return QStringLiteral("iPhone or iPad");
    if (platform == QLatin1String("android")) return QStringLiteral("Android phone");
    return platform;
}

// The summary figures both the history page and the phone page show.
QString summaryFigures(const HistorySummary& s) {
    const QString today = QStringLiteral("Today");
    const QString week = QStringLiteral("This week");
    const QString allTime = QStringLiteral("All time");
    const QString streak = QStringLiteral("Current streak");
    const QString longest = QStringLiteral("Longest streak");
    const QString streakDetail = QStringLiteral("days with a completed session");
    // Both streak figures use the same detail text. Today, week and all-time each pair a duration
    // with a session count.
    return QStringLiteral("<section class=\"figures\">") +
           figure(today, duration(s.today.seconds), sessionsText(s.today.sessions)) +
           figure(week, duration(s.weekSeconds), sessionsText(s.weekSessions)) +
           figure(allTime, duration(s.totalSeconds), sessionsText(s.totalSessions)) +
           figure(streak, daysText(s.currentStreak), streakDetail) +
           figure(longest, daysText(s.longestStreak), streakDetail) + QStringLiteral("</section>");
}

}  // namespace

QString landing(html::Frame& frame) {
    const QString title = QStringLiteral("Your focus, on the web");
    const QString intro = QStringLiteral(
        "This is a Tarnwhistle website. The Tarnwhistle focus timer on your computer keeps its "
        "history here, so you can look at it from any browser, and a paired phone can follow "
        "the running session live.");
    const QString signInTitle = QStringLiteral("Sign in from the desktop program");
    const QString signIn = QStringLiteral(
        "Open Tarnwhistle's Settings on your computer and choose \"View my history on the "
        "website…\". Your browser opens a one-time link that signs you in. There are no "
        "passwords.");
    const QString phoneTitle = QStringLiteral("Add your phone");
    const QString phoneText = QStringLiteral(
        "In the desktop program's Settings, choose to pair a phone: scan the code it shows, or "
        "type its pairing code here.");
    const QString pairButton = QStringLiteral("Pair this phone");
    // Besides returning the body, this sets the frame's title and page name. Every text here is
    // fixed but is still escaped on output.
    frame.title = QStringLiteral("Welcome");
    frame.page = QStringLiteral("landing");
    return QStringLiteral(
               "<h1>%1</h1><p class=\"lead\">%2</p><section class=\"panel\"><h2>%3</h2>"
               "<p>%4</p></section><section class=\"panel\"><h2>%5</h2><p>%6</p>"
               "<p><a class=\"button\" href=\"/pair\">%7</a></p></section>")
        .arg(escaped(title), escaped(intro), escaped(signInTitle), escaped(signIn),
             escaped(phoneTitle), escaped(phoneText), escaped(pairButton));
}

QString message(html::Frame& frame, const QString& title, const QString& text,
                const QString& linkHref, const QString& linkText) {
    frame.title = title;
    // The page name is filled only when the caller left it empty, so linkFailed keeps its own name
    // while reusing this layout.
    if (frame.page.isEmpty()) frame.page = QStringLiteral("message");
    QString link;
    // With no href the link paragraph is left out, and %3 becomes empty.
    if (!linkHref.isEmpty())
        link = QStringLiteral("<p><a class=\"button\" href=\"%1\">%2</a></p>")
                   .arg(escaped(linkHref), escaped(linkText));
    return QStringLiteral("<h1>%1</h1><section class=\"panel\"><p>%2</p>%3</section>")
        .arg(escaped(title), escaped(text), link);
}

QString linkFailed(html::Frame& frame, LinkProblem problem) {
    const QString title = QStringLiteral("This link does not work any more");
    const QString unknown = QStringLiteral("This sign-in link is not known here.");
    const QString expired = QStringLiteral(
        "This sign-in link has expired: links work for a few "
        "minutes.");
    const QString used = QStringLiteral(
        "This sign-in link was used already: each link signs "
        "in once.");
    const QString ask = QStringLiteral(
        "Ask the desktop program for a new link: in Tarnwhistle's Settings, choose \"View my "
        "history on the website…\".");
    const QString home = QStringLiteral("About this website");
    frame.page = QStringLiteral("link-failed");
    // Every problem other than Unknown and Expired falls to the used-link text.
    const QString why = problem == LinkProblem::Unknown   ? unknown
                        : problem == LinkProblem::Expired ? expired
                                                          : used;
    // The reason and the request for a new link form one paragraph. The button leads back to the
    // landing page at "/".
    return message(frame, title, why + QLatin1Char(' ') + ask, QStringLiteral("/"), home);
}

QString history(html::Frame& frame, const HistoryView& view) {
    const QString title = QStringLiteral("Your focus history");
    const QString note = QStringLiteral(
        "Focus time includes partial sessions. Pauses and breaks are excluded. Days are as "
        "your computer counted them.");
    const QString weekTitle = QStringLiteral("Last 7 days");
    const QString weekCaption = QStringLiteral("Minutes of focus on each of the last 7 days");
    const QString monthTitle = QStringLiteral("Last 30 days");
    const QString monthCaption = QStringLiteral("Minutes of focus on each of the last 30 days");
    const QString daysTitle = QStringLiteral("Day by day");
    const QString dayColumn = QStringLiteral("Day");
    const QString focusColumn = QStringLiteral("Focus");
    const QString sessionsColumn = QStringLiteral("Sessions");
    const QString olderDays = QStringLiteral("Older days");
    const QString devicesTitle = QStringLiteral("Devices");
    const QString lastSeen = QStringLiteral("Last seen %1");
    const QString thisDevice = QStringLiteral("this browser's device");
    const QString remove = QStringLiteral("Remove");
    const QString noDevices = QStringLiteral("No devices.");
    const QString zoneNote = QStringLiteral("Times in %1.");

    frame.title = QStringLiteral("History");
    frame.page = QStringLiteral("history");
    const HistorySummary& s = view.summary;
    QString out = QStringLiteral("<h1>%1</h1>").arg(escaped(title));
    out += summaryFigures(s);
    // The week chart labels every day with its weekday and prints the minutes over each bar.
    out += QStringLiteral("<section class=\"panel\"><h2>%1</h2>%2</section>")
               .arg(escaped(weekTitle), barChart(lastDays(s, view.today, 7), weekCaption, 1,
                                                 QStringLiteral("ddd"), true));
    // The month chart labels every seventh day, counted back from view.today, with day and month,
    // and prints no values.
    out += QStringLiteral("<section class=\"panel\"><h2>%1</h2>%2</section>")
               .arg(escaped(monthTitle), barChart(lastDays(s, view.today, 30), monthCaption, 7,
                                                  QStringLiteral("d MMM"), false));

    // Day by day, newest first: the last fortnight open, the rest folded away.
    auto row = [](const DayTotal& d) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
            .arg(escaped(kEnglish.toString(d.date, QStringLiteral("ddd d MMM yyyy"))),
                 escaped(duration(d.seconds)), QString::number(d.sessions));
    };
    // head opens both a table and its tbody. Each place that uses it closes them again, so the
    // open and the folded tables each get their own header.
    const QString head =
        QStringLiteral(
            "<table class=\"days\"><thead><tr><th>%1</th><th>%2</th>"
            "<th>%3</th></tr></thead><tbody>")
            .arg(escaped(dayColumn), escaped(focusColumn), escaped(sessionsColumn));
    QString recent, older;
    // Walks the series from its newest day, so the first 14 rows go to the open table and
    // everything older goes to the folded one.
    for (qsizetype i = s.series.size() - 1, n = 0; i >= 0; --i, ++n)
        (n < 14 ? recent : older) += row(s.series[i]);
    out += QStringLiteral(
               "<section class=\"panel\"><h2>%1</h2><p class=\"note\">%2</p>%3%4"
               "</tbody></table>")
               .arg(escaped(daysTitle), escaped(note), head, recent);
    // A series of 14 days or fewer draws no folded section.
    if (!older.isEmpty()) {
        out += QStringLiteral("<details><summary>%1</summary>%2%3</tbody></table></details>")
                   .arg(escaped(olderDays), head, older);
    }
    out += QStringLiteral("</section>");

    // The account's devices, each with its Remove button.
    out += QStringLiteral("<section class=\"panel\" id=\"devices\"><h2>%1</h2>")
               .arg(escaped(devicesTitle));
    // An empty device list prints the message and is still followed by an empty list element.
    if (view.devices.isEmpty()) out += QStringLiteral("<p>%1</p>").arg(escaped(noDevices));
    out += QStringLiteral("<ul class=\"devices\">");
    for (const Device& d : view.devices) {
        // Last-seen times are converted to the view's zone before formatting, so they match the
        // zone named in the note under the list.
        const QString seen = kEnglish.toString(d.lastSeenAt.toTimeZone(view.zone),
                                               QStringLiteral("d MMM yyyy, HH:mm"));
        // Marks the device whose ID equals the one recorded for the current session.
        const QString mine = d.id == view.thisDeviceID
                                 ? QStringLiteral(" <em>(%1)</em>").arg(escaped(thisDevice))
                                 : QString();
        // Each Remove button posts to /devices/<id>/remove with the frame's form token. The ID is
        // escaped like every other stored value.
        out += QStringLiteral(
                   "<li data-platform=\"%1\"><div><strong>%2</strong>%3<br><span class=\"meta\">"
                   "%4 · %5</span></div><form method=\"post\" action=\"/devices/%6/remove\">%7"
                   "<button type=\"submit\" class=\"danger\">%8</button></form></li>")
                   .arg(escaped(d.platform), escaped(d.name), mine,
                        escaped(platformName(d.platform)), escaped(lastSeen.arg(seen)),
                        escaped(d.id), html::csrfField(frame.csrf), escaped(remove));
    }
    // A zone whose ID is empty is named UTC in the note.
    out += QStringLiteral("</ul><p class=\"note\">%1</p></section>")
               .arg(escaped(zoneNote.arg(view.zone.id().isEmpty()
                                             ? QStringLiteral("UTC")
                                             : QString::fromLatin1(view.zone.id()))));
    return out;
}

QString pair(html::Frame& frame, const QString& code, const QString& problem) {
    const QString title = QStringLiteral("Pair this phone");
    const QString intro = QStringLiteral(
        "Type the pairing code the desktop program shows (Settings, pair a phone). Codes work "
        "for ten minutes, once.");
    const QString label = QStringLiteral("Pairing code");
    const QString button = QStringLiteral("Pair this phone");
    frame.title = title;
    frame.page = QStringLiteral("pair");
    // A non-empty problem shows as an alert paragraph above the form, and an empty one adds
    // nothing.
    const QString error =
        problem.isEmpty()
            ? QString()
            : QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(escaped(problem));
    // The submitted or linked code goes back into the input's value, escaped, so the form shows it
    // again after a failed attempt.
    return QStringLiteral(
               "<h1>%1</h1><section class=\"panel\"><p>%2</p>%3<form method=\"post\" "
               "action=\"/pair\" class=\"pair\"><label for=\"code\">%4</label><input id=\"code\" "
               "name=\"code\" value=\"%5\" autocomplete=\"one-time-code\" "
               "autocapitalize=\"characters\" "
               "spellcheck=\"false\" maxlength=\"32\" required placeholder=\"XXXXX-XXXXX\">"
               "<button type=\"submit\">%6</button></form></section>")
        .arg(escaped(title), escaped(intro), error, escaped(label), escaped(code), escaped(button));
}

QString phone(html::Frame& frame, const HistorySummary& summary,
              const std::optional<PushTarget>& push) {
    const QString nowTitle = QStringLiteral("Now");
    const QString idle = QStringLiteral("No session running");
    // The live panel's texts, read by the page's script: "{end}" is the phase's end in the
    // phone's own time.
    const QList<QPair<const char*, QString>> live{
        {"focus_started", QStringLiteral("Focus started · ends {end}")},
        {"focus_paused", QStringLiteral("Focus paused")},
        {"focus_resumed", QStringLiteral("Focus resumed · ends {end}")},
        {"focus_completed", QStringLiteral("Focus completed")},
        {"break_started", QStringLiteral("Break started · ends {end}")},
        {"break_completed", QStringLiteral("Break over")},
        {"session_reset", idle},
    };
    // Shown once the live panel learns that this phone is signed out.
    const QString signedOut =
        QStringLiteral("This phone is no longer signed in. Pair it again to follow the desktop.");
    const QString historyTitle = QStringLiteral("Your history");
    const QString historyLink = QStringLiteral("The whole history");
    const QString pushTitle = QStringLiteral("Push notifications");
    const QString pushText = QStringLiteral(
        "To be told of focus and breaks while this phone is locked, give an ntfy topic: the "
        "website forwards the events there. Subscribe to the same topic in the ntfy app.");
    const QString topicLabel = QStringLiteral("ntfy topic");
    const QString serverLabel = QStringLiteral("ntfy server");
    const QString pushButton = QStringLiteral("Save");
    // "%1" is the topic, "%2" the server's address.
    const QString pushOn = QStringLiteral(
        "Focus and break alerts go to the topic “%1” on %2. Empty the topic and save to stop "
        "them.");
    frame.title = QStringLiteral("Phone");
    frame.page = QStringLiteral("phone");

    QString texts;
    // Each event name becomes an attribute with underscores turned into hyphens: focus_started
    // becomes data-text-focus-started, holding its escaped text.
    for (const auto& [type, text] : live)
        texts += QStringLiteral(" data-text-%1=\"%2\"")
                     .arg(QString::fromLatin1(type).replace(QLatin1Char('_'), QLatin1Char('-')),
                          escaped(text));
    // arg fills placeholders by number, not by where they sit, so signedOut fills %4 in
    // data-signed-out even though it appears before %2. The panel starts out showing the idle
    // text.
    QString out = QStringLiteral(
                      "<section class=\"panel now\" id=\"now\" data-live=\"/live\"%1 "
                      "data-signed-out=\"%4\"><h2>%2</h2>"
                      "<p class=\"now-state\" id=\"now-state\" aria-live=\"polite\">%3</p>"
                      "</section>")
                      .arg(texts, escaped(nowTitle), escaped(idle), escaped(signedOut));
    // The phone page reuses the history page's summary figures and links to the full history.
    out += QStringLiteral("<h2>%1</h2>").arg(escaped(historyTitle)) + summaryFigures(summary) +
           QStringLiteral("<p><a class=\"button\" href=\"/history\">%1</a></p>")
               .arg(escaped(historyLink));
    // With a push target, its topic and server fill both the explanation and the two inputs.
    // Without one, the general explanation shows and the inputs are left empty. The whole
    // formatted explanation is escaped after the topic and server are put in.
    out += QStringLiteral(
               "<section class=\"panel\" id=\"push\"><h2>%1</h2><p>%2</p><form method=\"post\" "
               "action=\"/phone/push\" class=\"push\">%3<label for=\"topic\">%4</label><input "
               "id=\"topic\" name=\"topic\" maxlength=\"64\" spellcheck=\"false\" "
               "autocapitalize=\"none\" value=\"%7\"><label for=\"server\">%5</label><input "
               "id=\"server\" name=\"server\" type=\"url\" maxlength=\"200\" "
               "placeholder=\"https://ntfy.sh\" value=\"%8\"><button type=\"submit\">%6</button>"
               "</form></section>")
               .arg(escaped(pushTitle),
                    escaped(push ? pushOn.arg(push->topic, push->server) : pushText),
                    html::csrfField(frame.csrf), escaped(topicLabel), escaped(serverLabel),
                    escaped(pushButton), escaped(push ? push->topic : QString()),
                    escaped(push ? push->server : QString()));
    return out;
}

}  // namespace tw::server::pages
