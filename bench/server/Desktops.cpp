/*
 * Builds the simulated desktops and the JSON bodies they send. makeDesktops gives each desktop a
 * server, a name, a fresh ledger ID and a distinct 10.x.y.z address. The body functions derive
 * everything else from the desktop's index, the day or minute number and the current date or time,
 * so a given index always yields the same focus figures and the same place in the event cycle.
 */
#include "Desktops.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

#include "support/Instant.h"
#include "support/Uuid.h"
#include "sync/FocusEvent.h"

namespace tw::bench {

std::vector<SimulatedDesktop> makeDesktops(int count, int servers) {
    std::vector<SimulatedDesktop> desktops;
    desktops.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        SimulatedDesktop d;
        d.index = i;
        // `servers` must be at least 1. With 3 desktops and 2 servers, desktops 0 and 2 go to
        // server 0 and desktop 1 goes to server 1.
        d.server = i % servers;  // as a load balancer spreads them
        // The number is padded to four digits, so index 6 gives "Desk 0007"; past 9999 the name
        // simply grows longer.
        d.name = QStringLiteral("Desk %1").arg(i + 1, 4, 10, QLatin1Char('0'));
        d.ledgerID = uuidText(newUuid());
        d.address = QStringLiteral("10.%1.%2.%3")
                        .arg((i >> 16) & 255)
                        .arg((i >> 8) & 255)
                        .arg(i & 255)
                        .toLatin1();
        desktops.push_back(std::move(d));
    }
    return desktops;
}

QByteArray registrationBody(const SimulatedDesktop& desktop) {
    const QJsonObject body{{QStringLiteral("platform"), QStringLiteral("linux")},
                           {QStringLiteral("name"), desktop.name},
                           {QStringLiteral("appVersion"), QStringLiteral(TW_VERSION)},
                           {QStringLiteral("ledgerID"), desktop.ledgerID}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray historyBody(const SimulatedDesktop& desktop, int days, int from, int to) {
    // The first day lies `days` days before today, so a call with from 0 and to `days` ends with
    // yesterday.
    const QDate first = QDate::currentDate().addDays(-days);
    QJsonArray list;
    for (int i = from; i < to; ++i) {
        // Some focus most days, none on a few; whole minutes, a session per 25 of them.
        const int minutes = ((i + 1) * 37 + desktop.index * 11) % 181;
        const double seconds = minutes < 20 ? 0 : minutes * 60.0;
        list.append(QJsonObject{{QStringLiteral("date"), first.addDays(i).toString(Qt::ISODate)},
                                {QStringLiteral("seconds"), seconds},
                                {QStringLiteral("sessions"), qint64(minutes / 25)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("days"), list}})
        .toJson(QJsonDocument::Compact);
}

QByteArray eventBody(const SimulatedDesktop& desktop, int minute) {
    // A focus phase and its break, one change a minute.
    struct Step {
        FocusEventType type;
        bool focus;
        int intoPhaseMinutes;
    };
    static constexpr std::array<Step, 6> steps{{{FocusEventType::focusStarted, true, 0},
                                                {FocusEventType::focusPaused, true, 1},
                                                {FocusEventType::focusResumed, true, 2},
                                                {FocusEventType::focusCompleted, true, 3},
                                                {FocusEventType::breakStarted, false, 0},
                                                {FocusEventType::breakCompleted, false, 1}}};
    // The desktop's index shifts its place in the cycle, so one minute's events mix all six types.
    // For example, minute 4 of desktop 3 gives (4+3)%6 = 1, which is focusPaused.
    const Step& step = steps[size_t((minute + desktop.index) % int(steps.size()))];
    const Instant now = Instant::fromUnix(double(QDateTime::currentSecsSinceEpoch()));
    const qint64 duration = step.focus ? 25 * 60 : 5 * 60;
    // The phase start lies intoPhaseMinutes before now, and endsAt falls one full 25- or 5-minute
    // phase after that start.
    const Instant started = now - step.intoPhaseMinutes * 60.0;
    FocusEvent event;
    event.id = uuidText(newUuid());
    event.type = step.type;
    event.mode = step.focus ? QStringLiteral("focus") : QStringLiteral("rest");
    event.startedAt = eventTimestamp(started);
    event.endsAt = eventTimestamp(started + double(duration));
    event.durationSec = duration;
    event.sentAt = eventTimestamp(now);
    return event.encoded();
}

}  // namespace tw::bench
