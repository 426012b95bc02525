// tarvelon-batch --convergence LEVELS: a convergence study of the case on the
// command line, run as a sweep of its levels into --out DIR.
#pragma once

#include <ostream>
#include <string>

#include "tarvelon/batch/BatchOptions.h"
#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/core/Result.h"

namespace tarvelon {

// Whether the command line asks for a study (--convergence among its
// arguments).
bool IsConvergenceCommand(int argc, const char* const* argv);

// A checked study: the sweep of its levels, its folder and --threads as
// given (0 without it).
struct ConvergenceRun {
    Sweep sweep;
    std::string dir;
    int threads = 0;
};
// The study of the options, or the message that refuses them.
Result<ConvergenceRun> ReadConvergenceRun(const Options& options);

// Exit status: 2 for a bad level, tolerance, budget, start time or option
// (nothing run, nothing written); otherwise the sweep's (RunSweep). runner replaces the worker
// threads of this machine (tarvelon-mpi); without it the runs go one a core
// (--threads of them at once).
int RunConvergenceCommand(const Options& options, std::ostream& out, std::ostream& err,
                          const SweepRunner& runner = {});

}  // namespace tarvelon
