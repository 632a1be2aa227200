#pragma once

#include <QtGlobal>

namespace tw::bench {

// What /proc says of a process: its CPU time so far (user and system), its peak resident
// memory (VmHWM) and its resident memory now (VmRSS).
struct ProcessFigures {
    double cpuSeconds = 0;
    qint64 peakKb = 0;
    qint64 residentKb = 0;
};

ProcessFigures processFigures(qint64 pid);

// The CPU time of a process and all its children, living (read from /proc) and ended (counted by
// the kernel in the parent's own figures once it waited for them): for a PostgreSQL server, whose
// work is done in one child per connection.
double processTreeCpuSeconds(qint64 pid);

}  // namespace tw::bench
