/*
 * Reads a process's CPU time and memory from Linux /proc. statFields splits /proc/PID/stat after
 * the command name. processFigures sums utime and stime and takes VmRSS and VmHWM in kB from
 * /proc/PID/status, leaving zero for anything it cannot read. processTreeCpuSeconds adds the
 * process's own time and its waited-for children's time to the utime and stime of every process
 * whose parent field equals pid.
 */
#include "ProcessFigures.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>

namespace tw::bench {

namespace {

// The fields of /proc/PID/stat after the command's name (which may hold spaces and brackets):
// [0] is the state, [1] the parent, [11] utime, [12] stime, [13] cutime, [14] cstime.
QList<QByteArray> statFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    // The name sits in parentheses and may itself contain ')', so the last one ends it; the +2
    // skips ") ".
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0) return {};
    return text.mid(end + 2).trimmed().split(' ');
}

double ticksToSeconds(qint64 ticks) {
    // Clock ticks per second are queried once; if sysconf fails, 100 is used.
    static const long perSecond = sysconf(_SC_CLK_TCK);
    return double(ticks) / double(perSecond > 0 ? perSecond : 100);
}

}  // namespace

ProcessFigures processFigures(qint64 pid) {
    ProcessFigures figures;
    const QList<QByteArray> fields = statFields(pid);
    // Index 12 (stime) must exist, so fewer than 13 fields leave the CPU time at zero.
    if (fields.size() > 12)
        figures.cpuSeconds = ticksToSeconds(fields[11].toLongLong() + fields[12].toLongLong());
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.residentKb = line.mid(6).trimmed().split(' ')[0].toLongLong();
            if (line.startsWith("VmHWM:"))
                figures.peakKb = line.mid(6).trimmed().split(' ')[0].toLongLong();
        }
    }
    return figures;
}

double processTreeCpuSeconds(qint64 pid) {
    const QList<QByteArray> own = statFields(pid);
    // cutime and cstime at index 14 are needed; a process that cannot be read counts as zero.
    if (own.size() <= 14) return 0;
    qint64 ticks =
        own[11].toLongLong() + own[12].toLongLong() + own[13].toLongLong() + own[14].toLongLong();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric || child == pid) continue;
        const QList<QByteArray> fields = statFields(child);
        // Only direct children match, so a grandchild's time counts only once its parent has
        // waited for it.
        if (fields.size() > 12 && fields[1].toLongLong() == pid)
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticksToSeconds(ticks);
}

}  // namespace tw::bench
