// tarvelon-batch --sweep: the runs of a sweep file on this machine, several at
// once (one a core, each with one OpenMP thread), handed out one by one as
// workers come free, into folders that a rerun skips once finished.
#pragma once

#include <ostream>

namespace tarvelon {

// Whether the command line asks for a sweep (--sweep among its arguments).
bool IsSweepCommand(int argc, const char* const* argv);

// Exit status: 0 every case ran; 1 a case's parameters were refused by the
// model's checks (its row carries the message) or a file could not be
// written; 2 a bad sweep file or option (nothing run, no folder made); 130
// interrupted (finished runs kept, the summary written).
int RunSweepCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tarvelon
