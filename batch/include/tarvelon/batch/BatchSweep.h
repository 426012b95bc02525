// tarvelon-batch --sweep: the runs of a sweep file on this machine, several at
// once (one a core, each with one OpenMP thread), handed out one by one as
// workers come free, into folders that a rerun skips once finished.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tarvelon/run/Sweep.h"

namespace tarvelon {

// Whether the command line asks for a sweep (--sweep among its arguments).
bool IsSweepCommand(int argc, const char* const* argv);
// Whether it asks for the rank test of two sweeps (--compare).
bool IsCompareCommand(int argc, const char* const* argv);
// tarvelon-batch --compare DIR1 DIR2: CompareSweeps's CSV on out; status 0,
// or 2 with the message (a folder without runs.csv, other figures).
int RunCompareCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// One run of the sweep's list: case i, repeat r.
struct SweepRun {
    std::size_t caseIndex;
    std::int32_t repeat;
    std::string id;
};

// Runs the runs not finished yet (todo) into dir and returns how many
// finished now; messages of files that could not be written go to failures.
// threads is --threads as given (0 without it).
using SweepRunner = std::function<std::size_t(
    const Sweep& sweep, const std::string& dir, const std::vector<SweepRun>& todo, int threads,
    std::ostream& err, std::vector<std::string>& failures)>;

// Exit status: 0 every case ran; 1 a case's parameters were refused by the
// model's checks (its row carries the message) or a file could not be
// written; 2 a bad sweep file or option (nothing run, no folder made); 130
// interrupted (finished runs kept, the summary written). runner replaces the
// worker threads of this machine (tarvelon-mpi).
int RunSweepCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    const SweepRunner& runner = {});

// The runs of a checked sweep into dir (made if missing), then the summary,
// the ensembles' files and, for a convergence study, its table (on out, and
// dir/convergence.csv and .json). A study that refines until answered runs
// its levels a round at a time (one more each) until answered or a budget
// ends. The exit status as RunSweepCommand's, and 3 when a refining study's
// budget of levels or of time ended before its answer.
int RunSweep(const Sweep& sweep, const std::string& dir, int threads, std::ostream& out,
             std::ostream& err, const SweepRunner& runner = {});

// The sweep's options as typed.
struct SweepOptions {
    std::string file, dir, threads, lang;
    bool dryRun = false;
};
// Reads the command line of a sweep; an exit status when done (help shown, or
// an option malformed).
std::optional<int> ParseSweepOptions(int argc, const char* const* argv, SweepOptions& o,
                                     std::ostream& out, std::ostream& err);

// "TubeSpeed=-1 H=0.02".
std::string CaseValues(const Sweep& s, const SweepCase& c);

// Set by Ctrl-C or kill while RunSweepCommand runs: the runs under way stop
// after their step, no new one starts.
std::atomic<bool>& SweepStop();

}  // namespace tarvelon
