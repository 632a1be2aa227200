#pragma once

#include <QString>
#include <vector>

#include "LoadClient.h"
#include "ProcessFigures.h"

namespace tw::bench {

// One line of the table: a phase of a configuration, with each server process's figures over it
// and the database server's CPU time (negative: none of its own).
struct PhaseRow {
    QString configuration;
    PhaseResult result;
    std::vector<ProcessFigures> before;
    std::vector<ProcessFigures> after;
    double databaseCpuSeconds = -1;
};

void printTable(const std::vector<PhaseRow>& rows);

}  // namespace tw::bench
