// tarvelon-batch: the calculator without a window, for scripted runs.
#pragma once

#include <ostream>

namespace tarvelon {

// Exit status: 0 done, 2 bad input (one message on err, nothing on out).
int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tarvelon
