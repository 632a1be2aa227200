/*
 * Turns stored testimonials into the clipboard text and a short note: entries without quoting
 * permission are only counted, the rest become numbered one-line quotes dated in UTC, and the
 * counts pick singular or plural wording.
 */
#include "settings/QuotesExport.h"

#include <QRegularExpression>
#include <QStringList>

#include "support/Plural.h"

namespace tw {

namespace {

QString oneLine(const QString& text) {
    // Any run of line or paragraph separators, with the whitespace around it, becomes one space:
    // "a \n\n b" gives "a b".
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

}  // namespace

QuotesExport quotesExport(const QList<Testimonial>& entries) {
    QuotesExport out;
    QStringList lines;
    int number = 0;
    for (const Testimonial& t : entries) {
        if (!t.mayQuote) {
            ++out.others;
            continue;
        }
        ++out.quotable;
        lines << QString::number(++number) + QStringLiteral(". \"") + oneLine(t.text) +
                     QStringLiteral("\" \u2014 ") +
                     t.submittedAt.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd"));
    }
    // With nothing quotable the title line is never built and the text says where quotes come
    // from.
    if (out.quotable == 0) {
        out.text = QStringLiteral(
            "No quotes cleared for publishing yet.\n"
            "A quote appears here only after you tick \u201cYou may quote this on the site\u201d "
            "on the completion card.\n");
        out.note = QStringLiteral("No quotes cleared for quoting yet.");
        return out;
    }
    out.text = QStringLiteral("Tarnwhistle quotes \u2014 ") +
               plural(out.quotable, u"%n cleared for publishing", u"%n cleared for publishing") +
               QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The left-out sentence is added only when some entry lacked permission.
    if (out.others >= 1) {
        out.text += QLatin1Char('\n') +
                    plural(out.others,
                           u"%n other submission did not grant quoting permission and was left "
                           u"out.",
                           u"%n other submissions did not grant quoting permission and were left "
                           u"out.") +
                    QLatin1Char('\n');
    }
    out.note = plural(out.quotable, u"Copied %n cleared quote.", u"Copied %n cleared quotes.");
    return out;
}

}  // namespace tw
