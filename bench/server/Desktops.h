#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

namespace tw::bench {

// One simulated desktop: its history's ledger, the server it is sent to and the address it comes
// from, and the token its registration gave it.
struct SimulatedDesktop {
    int index = 0;
    int server = 0;
    QString name;
    QString ledgerID;
    QByteArray address;
    QByteArray token;
};

std::vector<SimulatedDesktop> makeDesktops(int count, int servers);

// The request bodies, made as the desktop program makes them: compact JSON of the same keys.
QByteArray registrationBody(const SimulatedDesktop& desktop);
// The days `from` to `to` (not included) of a history of `days` days ending yesterday.
QByteArray historyBody(const SimulatedDesktop& desktop, int days, int from, int to);
// The desktop's event of simulated minute `minute`, sent now.
QByteArray eventBody(const SimulatedDesktop& desktop, int minute);

}  // namespace tw::bench
