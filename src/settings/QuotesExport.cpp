#include "settings/QuotesExport.h"

#include <QRegularExpression>
#include <QStringList>

namespace tw {

namespace {

QString plural(qsizetype n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

QString oneLine(const QString& text) {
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
    if (out.quotable == 0) {
        out.text = QStringLiteral(
            "No quotes cleared for publishing yet.\n"
            "A quote appears here only after someone ticks \u201cmay I quote this?\u201d in the "
            "completion card.\n");
        out.note = QStringLiteral("No quotes cleared for quoting yet.");
        return out;
    }
    out.text = QStringLiteral("Tarnwhistle quotes \u2014 ") + QString::number(out.quotable) +
               QStringLiteral(" cleared for publishing\n\n") + lines.join(QLatin1Char('\n')) +
               QLatin1Char('\n');
    if (out.others >= 1) {
        out.text += QLatin1Char('\n') + QString::number(out.others) +
                    QStringLiteral(" other submission") + plural(out.others) +
                    QStringLiteral(" did not grant quoting permission and ") +
                    (out.others == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
                    QStringLiteral(" left out.\n");
    }
    out.note = QStringLiteral("Copied ") + QString::number(out.quotable) +
               QStringLiteral(" cleared quote") + plural(out.quotable) +
               QStringLiteral(" for the site.");
    return out;
}

}  // namespace tw
