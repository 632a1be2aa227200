#pragma once

#include <QString>
#include <vector>

#include "LoadOptions.h"
#include "LoadReport.h"

namespace tw::bench {

// The two configurations, each started in `folder` (which holds server.pem and server.key),
// loaded through the three phases and stopped; each adds its lines to `rows`. Empty, or what
// kept the configuration from running.
QString runSqlite(const Options& o, const QString& folder, std::vector<PhaseRow>& rows);
QString runPostgres(const Options& o, const QString& folder, std::vector<PhaseRow>& rows);

}  // namespace tw::bench
