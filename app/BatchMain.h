// tarvelon-batch: the calculator without a window, for scripted runs.
#pragma once

#include <ostream>

namespace tarvelon {

// Exit status: 0 done; 1 a --check failed or a step's system was singular (what
// was computed so far is printed); 2 bad input, a singular system of the
// parameters included (one message on err, nothing on out); 130 interrupted.
int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tarvelon
