#pragma once

#include "bench/compare_runs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace hollisk::bench {

// The one table of medians over the runs, then how each row was measured
// and whatever went wrong.
void PrintReport(std::FILE* out, const CompareContext& context, const std::vector<RunResult>& runs,
                 const std::string& mpvVersion, const std::string& parlatypeVersion, double suiteSeconds);

} // namespace hollisk::bench
