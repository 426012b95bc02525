// tarvelon-batch --convergence LEVELS: a convergence study of the case on the
// command line, run as a sweep of its levels into --out DIR.
#pragma once

#include <ostream>

#include "BatchOptions.h"

namespace tarvelon {

// Exit status: 2 for a bad level, tolerance, start time or option (nothing
// run, nothing written); otherwise the sweep's.
int RunConvergenceCommand(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tarvelon
