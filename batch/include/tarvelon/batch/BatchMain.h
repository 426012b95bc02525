// tarvelon-batch: the calculator without a window, for scripted runs.
#pragma once

#include <functional>
#include <ostream>

#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/model/StepSplit.h"

namespace tarvelon {

// How one run is shared among processes that each run RunBatch with the same
// arguments (tarvelon-mpi): every process parses and checks the same options,
// holds the whole model and takes every step; the writer alone prints and
// writes files.
struct BatchProcesses {
    const StepSplit* split = nullptr;  // given to the model
    bool writer = true;
    // Called by every process after every step with its own stop request;
    // whether any process asked (so that all stop after the same step).
    std::function<bool(bool)> anyStop;
    // Ends every process with the status, the message already printed: for a
    // file the writer could not write while the others go on stepping.
    std::function<void(int)> abort;
    // Called by every process once its options are checked, with whether it
    // refused them; whether any process did (the writer alone checks the
    // files' paths), so that all stop before the solve when one refused.
    std::function<bool(bool)> anyRefused;
    // Runs a study's levels (--convergence) in place of this machine's
    // workers: rank 0 of tarvelon-mpi handing them to the other ranks.
    SweepRunner studyRunner;
};

// Exit status: 0 done; 1 a --check failed or a step's system was singular (what
// was computed so far is printed); 2 bad input, a singular system of the
// parameters included (one message on err, nothing on out); 130 interrupted.
int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             const BatchProcesses* processes = nullptr);

// The name messages start with ("tarvelon-batch" unless set).
const char* ProgramName();
void SetProgramName(const char* name);

}  // namespace tarvelon
