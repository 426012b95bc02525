#include "tarvelon/batch/MpiSweep.h"

#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarvelon/batch/BatchConvergence.h"
#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/batch/CommandLine.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {
namespace {

constexpr int kReportTag = 1;
constexpr int kAssignTag = 2;

// A worker's word to rank 0: how its last run ended (kNone before the first),
// with the message of a file that could not be written.
constexpr std::int64_t kNone = -1;
struct Report {
    std::int64_t outcome = kNone;
    char message[2040] = {};
};

void SetMessage(Report& report, const std::string& message) {
    std::strncpy(report.message, message.c_str(), sizeof report.message - 1);
    report.message[sizeof report.message - 1] = '\0';
}

std::string Prefix() {
    std::string prefix = ProgramName();
    prefix += ": ";
    return prefix;
}

std::string MarkerPath(const std::string& folder) {
    return (std::filesystem::path(folder) / "running").string();
}

std::string RunName(const Sweep& s, const SweepRun& run) {
    return run.id + " (" + CaseValues(s, s.cases[run.caseIndex]) + ", repeat " +
           std::to_string(run.repeat) + ")";
}

// The runs whose markers a run that did not finish left behind.
void ListUnfinished(const std::string& dir, const std::vector<SweepRun>& todo, std::ostream& err) {
    for (const SweepRun& run : todo) {
        std::ifstream marker(MarkerPath(RunFolder(dir, run.id)));
        std::string holder;
        if (marker && std::getline(marker, holder)) {
            err << Prefix() << "not finished last time: " << run.id << " (" << holder << ")\n";
        }
    }
    err << std::flush;
}

// For the tests of a rank that dies: TARVELON_MPI_TEST_EXIT="R:N" makes rank R
// end at once, without a word, when it is given its N-th run (after writing
// its marker).
bool DieHere(int rank, int runsGiven) {
    const char* plan = std::getenv("TARVELON_MPI_TEST_EXIT");
    int r = -1, n = -1;
    return plan != nullptr && std::sscanf(plan, "%d:%d", &r, &n) == 2 && r == rank &&
           n == runsGiven;
}

// One run into its folder, between its marker's writing and removal.
RunOutcome RunWithMarker(const Sweep& s, const SweepRun& run, const std::string& dir, int rank,
                         int runsGiven, std::string& message) {
    const std::string folder = RunFolder(dir, run.id);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!WriteFileAtomically(MarkerPath(folder), "rank " + std::to_string(rank) + "\n", message)) {
        return RunOutcome::WriteFailed;
    }
    if (DieHere(rank, runsGiven)) {
        std::_Exit(1);
    }
    const RunOutcome outcome =
        RunSweepCase(s, s.cases[run.caseIndex], run.repeat, folder, &SweepStop(), message);
    if (outcome == RunOutcome::Finished) {
        std::filesystem::remove(MarkerPath(folder), error);
    }
    return outcome;
}

// Rank 0 alone: the runs one after another, each on the OpenMP threads.
std::size_t RunAlone(const Sweep& s, const std::string& dir, const std::vector<SweepRun>& todo,
                     int threads, std::ostream& err, std::vector<std::string>& failures) {
    if (threads > 0) {
        omp_set_num_threads(threads);
    }
    std::size_t finished = 0;
    int given = 0;
    for (const SweepRun& run : todo) {
        if (SweepStop().load()) {
            break;
        }
        std::string message;
        const RunOutcome outcome = RunWithMarker(s, run, dir, 0, ++given, message);
        if (outcome == RunOutcome::Finished) {
            ++finished;
            err << Format("[%zu/%zu] ", finished, todo.size()) << RunName(s, run) << "\n"
                << std::flush;
        } else if (outcome == RunOutcome::WriteFailed) {
            failures.push_back(message);
            err << Prefix() << message << "\n" << std::flush;
        }
    }
    return finished;
}

// Rank 0 with workers: answers each worker's report with its next run. A
// worker with nothing left to do is kept waiting, so that the next list (a
// refining study's next level) goes to it too; ReleaseAll tells every worker
// "done".
class Coordinator {
  public:
    Coordinator(MPI_Comm comm, int ranks) : comm_(comm), ranks_(ranks), busy_(ranks, -1) {}

    std::size_t Run(const Sweep& s, const std::vector<SweepRun>& todo, std::ostream& err,
                    std::vector<std::string>& failures) {
        std::size_t next = 0, finished = 0;
        bool announced = false;
        std::size_t busy = 0;
        // The next run to worker w, or w kept waiting.
        const auto give = [&](int w) {
            if (!SweepStop().load() && next < todo.size()) {
                busy_[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(next);
                const std::int64_t assign[2] = {static_cast<std::int64_t>(todo[next].caseIndex),
                                                todo[next].repeat};
                ++next;
                ++busy;
                MPI_Send(assign, 2, MPI_INT64_T, w, kAssignTag, comm_);
            } else {
                waiting_.push_back(w);
            }
        };
        std::vector<int> waiting;
        waiting.swap(waiting_);
        for (const int w : waiting) {
            give(w);
        }
        // The workers not heard from yet report when they start.
        while (busy > 0 || (unheard_ > 0 && next < todo.size() && !SweepStop().load())) {
            Report report;
            MPI_Status status;
            if (!Receive(report, status, [&] {
                    // Ctrl-C, or mpirun ending the job because a rank died:
                    // say at once which runs were under way.
                    if (SweepStop().load() && !announced) {
                        announced = true;
                        AnnounceBusy(s, todo, err);
                    }
                })) {
                break;
            }
            const int w = status.MPI_SOURCE;
            const std::int64_t held = busy_[static_cast<std::size_t>(w)];
            if (held >= 0) {
                --busy;
            } else {
                --unheard_;
            }
            if (held >= 0 && report.outcome != kNone) {
                const SweepRun& run = todo[static_cast<std::size_t>(held)];
                const auto outcome = static_cast<RunOutcome>(report.outcome);
                if (outcome == RunOutcome::Finished) {
                    ++finished;
                    err << Format("[%zu/%zu] ", finished, todo.size()) << RunName(s, run)
                        << " on rank " << w << "\n"
                        << std::flush;
                } else if (outcome == RunOutcome::WriteFailed) {
                    failures.push_back(report.message);
                    err << Prefix() << report.message << "\n" << std::flush;
                }
            }
            busy_[static_cast<std::size_t>(w)] = -1;
            give(w);
        }
        return finished;
    }

    // Every worker hears "done": those kept waiting at once, the others
    // when they report (after a bad sweep file, a dry run, or a folder that
    // could not be made they have not been heard from).
    void ReleaseAll() {
        const std::int64_t done[2] = {-1, -1};
        for (const int w : waiting_) {
            MPI_Send(done, 2, MPI_INT64_T, w, kAssignTag, comm_);
        }
        waiting_.clear();
        while (unheard_ > 0) {
            Report report;
            MPI_Status status;
            Receive(report, status, [] {});
            MPI_Send(done, 2, MPI_INT64_T, status.MPI_SOURCE, kAssignTag, comm_);
            --unheard_;
        }
    }

  private:
    // The next report from any worker, polled so that rank 0 takes no core
    // while it waits and notices a stop; idle() runs between polls.
    template <class Idle>
    bool Receive(Report& report, MPI_Status& status, const Idle& idle) {
        MPI_Request request;
        MPI_Irecv(&report, sizeof report, MPI_BYTE, MPI_ANY_SOURCE, kReportTag, comm_, &request);
        int done = 0;
        while (true) {
            MPI_Test(&request, &done, &status);
            if (done != 0) {
                return true;
            }
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void AnnounceBusy(const Sweep& s, const std::vector<SweepRun>& todo, std::ostream& err) {
        for (int w = 1; w < ranks_; ++w) {
            const std::int64_t held = busy_[static_cast<std::size_t>(w)];
            if (held >= 0) {
                err << Prefix()
                    << "stopped; not finished: " << RunName(s, todo[static_cast<std::size_t>(held)])
                    << " on rank " << w << "\n";
            }
        }
        err << std::flush;
    }

    MPI_Comm comm_;
    int ranks_;
    int unheard_ = ranks_ - 1;
    std::vector<std::int64_t> busy_;
    std::vector<int> waiting_;
};

// What a worker takes from the command line (which rank 0 has found good):
// the sweep, its folder, the threads of each run and the outputs' language.
struct SweepJob {
    Sweep sweep;
    std::string dir;
    int threads = 1;
    std::string lang;
};
using JobReader = std::function<Result<SweepJob>()>;

// --threads as typed, 1 without it (or when it is not a number: rank 0 has
// refused such a command line then).
int ThreadsOf(const std::string& typed) {
    const std::optional<std::int32_t> n = typed.empty() ? std::nullopt : ParseInt(typed);
    return n && *n > 0 ? *n : 1;
}

// A worker: asks for a run, runs it, reports, until rank 0 says "done". The
// job is read when the first run is given.
int Work(MPI_Comm comm, int rank, const JobReader& read) {
    omp_set_num_threads(1);
    std::optional<SweepJob> job;
    SweepStop().store(false);
    void (*previousInt)(int) = std::signal(SIGINT, [](int) { SweepStop().store(true); });
    void (*previousTerm)(int) = std::signal(SIGTERM, [](int) { SweepStop().store(true); });
    Report report;
    int given = 0;
    while (true) {
        MPI_Send(&report, sizeof report, MPI_BYTE, 0, kReportTag, comm);
        std::int64_t assign[2];
        MPI_Recv(assign, 2, MPI_INT64_T, 0, kAssignTag, comm, MPI_STATUS_IGNORE);
        if (assign[0] < 0) {
            break;
        }
        report = Report{};
        std::string message;
        if (!job) {
            Result<SweepJob> checked = read();
            if (!checked.ok()) {
                report.outcome = static_cast<std::int64_t>(RunOutcome::WriteFailed);
                SetMessage(report, checked.message());
                continue;
            }
            job = *std::move(checked);
            omp_set_num_threads(job->threads);
        }
        const Sweep& sweep = job->sweep;
        const std::size_t c = static_cast<std::size_t>(assign[0]);
        const std::int32_t repeat = static_cast<std::int32_t>(assign[1]);
        const SweepRun run{c, repeat, RunId(sweep, sweep.cases[c], repeat)};
        // The run's files in the language of the outputs, as on one machine.
        const ScopedLanguage outputs(OutputLanguage(job->lang));
        const RunOutcome outcome = RunWithMarker(sweep, run, job->dir, rank, ++given, message);
        report.outcome = static_cast<std::int64_t>(outcome);
        SetMessage(report, message);
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    return 0;
}

// Rank 0 runs lead (the command, with a runner that hands the runs out);
// every other rank works on the runs read.
int RunOnRanks(MPI_Comm comm, const JobReader& read,
               const std::function<int(const SweepRunner&)>& lead) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    if (rank != 0) {
        return Work(comm, rank, read);
    }
    Coordinator coordinator(comm, ranks);
    const SweepRunner runner = [&](const Sweep& s, const std::string& dir,
                                   const std::vector<SweepRun>& todo, int threads,
                                   std::ostream& log, std::vector<std::string>& failures) {
        ListUnfinished(dir, todo, log);
        if (ranks == 1) {
            return RunAlone(s, dir, todo, threads, log, failures);
        }
        return coordinator.Run(s, todo, log, failures);
    };
    const int status = lead(runner);
    coordinator.ReleaseAll();
    return status;
}

}  // namespace

int RunMpiSweep(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                MPI_Comm comm) {
    const JobReader read = [argc, argv]() -> Result<SweepJob> {
        std::ostream none(nullptr);
        SweepOptions o;
        static_cast<void>(ParseSweepOptions(argc, argv, o, none, none));
        Result<Sweep> checked = ReadSweepFile(o.file);
        if (!checked.ok()) {
            return Failure{checked.message()};
        }
        return SweepJob{*std::move(checked), o.dir, ThreadsOf(o.threads), o.lang};
    };
    return RunOnRanks(comm, read, [&](const SweepRunner& runner) {
        return RunSweepCommand(argc, argv, out, err, runner);
    });
}

int RunMpiConvergence(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                      MPI_Comm comm) {
    const JobReader read = [argc, argv]() -> Result<SweepJob> {
        std::ostream none(nullptr);
        Options o;
        static_cast<void>(ParseCommandLine(argc, argv, o, none, none));
        Result<ConvergenceRun> run = ReadConvergenceRun(o);
        if (!run.ok()) {
            return Failure{run.message()};
        }
        return SweepJob{std::move(run->sweep), run->dir, run->threads > 0 ? run->threads : 1,
                        o.lang};
    };
    return RunOnRanks(comm, read, [&](const SweepRunner& runner) {
        BatchProcesses processes;
        processes.studyRunner = runner;
        return RunBatch(argc, argv, out, err, &processes);
    });
}

}  // namespace tarvelon
