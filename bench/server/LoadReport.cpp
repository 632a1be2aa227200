/*
 * Prints the phase rows as an aligned text table on standard output. For each row, printTable
 * sorts copies of the latency and lag samples for nearest-rank percentiles. Each server process's
 * CPU time is its after figure minus its before figure, and its peak memory comes from the after
 * figures. Statuses of 429 are counted apart from other non-2xx statuses. Each column's width is
 * its widest cell, header included.
 */
#include "LoadReport.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace tw::bench {

namespace {

// The value below which `share` of the sorted values lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    // The tiny subtraction keeps an exact product from landing on the next rank. For 100 values at
    // 0.99 the rank is 98, the 99th value; for 4 values at 0.5 it is 1, the second value; a share
    // of 1 clamps to the last value.
    const size_t rank = size_t(std::max(0.0, share * double(sorted.size()) - 1e-9));
    return sorted[std::min(rank, sorted.size() - 1)];
}

QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Every status that is neither a success nor the server's own rate limit: "503×2 net×1".
QString otherErrors(const PhaseResult& r) {
    QStringList parts;
    for (auto it = r.statuses.constBegin(); it != r.statuses.constEnd(); ++it) {
        // Key 0 means no HTTP reply and prints as "net". For example, statuses {0:1, 200:50,
        // 503:2} give "netx1 503x2", in ascending key order.
        if ((it.key() >= 200 && it.key() <= 299) || it.key() == 429) continue;
        parts << (it.key() == 0 ? QStringLiteral("net") : QString::number(it.key())) +
                     QStringLiteral("x") + QString::number(it.value());
    }
    // When there are no other errors the cell reads "0" rather than being empty.
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(QLatin1Char(' '));
}

}  // namespace

void printTable(const std::vector<PhaseRow>& rows) {
    const QStringList header{QStringLiteral("configuration"),   QStringLiteral("phase"),
                             QStringLiteral("requests"),        QStringLiteral("s"),
                             QStringLiteral("req/s"),           QStringLiteral("p50 ms"),
                             QStringLiteral("p99 ms"),          QStringLiteral("max ms"),
                             QStringLiteral("late p99 ms"),     QStringLiteral("429"),
                             QStringLiteral("errors"),          QStringLiteral("server CPU s"),
                             QStringLiteral("server peak MiB"), QStringLiteral("db CPU s")};
    std::vector<QStringList> table{header};
    for (const PhaseRow& row : rows) {
        const PhaseResult& r = row.result;
        std::vector<double> latency = r.latencyMs;
        std::sort(latency.begin(), latency.end());
        std::vector<double> lag = r.lagMs;
        std::sort(lag.begin(), lag.end());
        QStringList cpu;
        QStringList peak;
        // before and after are read pairwise by index, one entry per server process. CPU times are
        // joined with '+' and peak MiB values with '/'.
        for (size_t i = 0; i < row.after.size(); ++i) {
            cpu << number(row.after[i].cpuSeconds - row.before[i].cpuSeconds, 2);
            peak << number(double(row.after[i].peakKb) / 1024.0, 1);
        }
        // The request count is the number of replies received, failures included, since each reply
        // adds one latency.
        const qsizetype requests = qsizetype(latency.size());
        table.push_back(
            {row.configuration, r.phase, QString::number(requests), number(r.seconds, 2),
             number(r.seconds > 0 ? double(requests) / r.seconds : 0, 0),
             number(percentile(latency, 0.50), 1), number(percentile(latency, 0.99), 1),
             number(latency.empty() ? 0 : latency.back(), 1),
             lag.empty() ? QStringLiteral("-") : number(percentile(lag, 0.99), 0),
             QString::number(r.statuses.value(429)), otherErrors(r), cpu.join(QLatin1Char('+')),
             peak.join(QLatin1Char('/')),
             row.databaseCpuSeconds < 0 ? QStringLiteral("-") : number(row.databaseCpuSeconds, 2)});
    }
    // Widths are sized from the header; each data line has the same 14 columns.
    std::vector<qsizetype> widths(size_t(header.size()), 0);
    for (const QStringList& line : table) {
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], line[i].size());
    }
    for (const QStringList& line : table) {
        QString text;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // Names to the left, figures to the right.
            text += i < 2 ? line[i].leftJustified(widths[size_t(i)])
                          : line[i].rightJustified(widths[size_t(i)]);
            if (i + 1 < line.size()) text += QStringLiteral("  ");
        }
        std::printf("%s\n", qPrintable(text));
    }
    std::fflush(stdout);
}

}  // namespace tw::bench
