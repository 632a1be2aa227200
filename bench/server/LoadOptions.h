#pragma once

#include <QString>
#include <QStringList>

namespace tw::bench {

constexpr int kBatchDays = 500;  // the desktop program's history batch

// What a run does; the defaults are the full benchmark, --quick a smoke run.
struct Options {
    int desktops = 1000;
    int days = 365;
    int minutes = 30;
    int minuteMs = 2000;
    int connections = 64;
    bool sharedAddress = false;
    QStringList configurations{QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    QString program;
};

}  // namespace tw::bench
