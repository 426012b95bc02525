#include "tarvelon/batch/BatchSweep.h"

#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/batch/CommandLine.h"

#include <omp.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {
namespace {

std::string Prefix() {
    return MessagePrefix();
}

constexpr int kBadInput = kBadInputStatus;
constexpr int kCaseFailed = 1;
constexpr int kInterrupted = 130;
// A refining study's budget of levels or of time ended before its answer.
constexpr int kBudgetEnded = 3;

// Set by Ctrl-C or kill: the runs under way stop after their step, no new one
// starts.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void OnStopSignal(int) {
    gStop.store(true);
}

using Run = SweepRun;

std::vector<Run> AllRuns(const Sweep& s) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < s.cases.size(); ++i) {
        for (std::int32_t r = 0; r < s.repeats; ++r) {
            runs.push_back(Run{i, r, RunId(s, s.cases[i], r)});
        }
    }
    return runs;
}

std::vector<std::vector<std::optional<RunRecord>>> ReadRecords(const Sweep& s,
                                                               const std::string& dir) {
    std::vector<std::vector<std::optional<RunRecord>>> records(s.cases.size());
    for (std::size_t i = 0; i < s.cases.size(); ++i) {
        for (std::int32_t r = 0; r < s.repeats; ++r) {
            const std::string id = RunId(s, s.cases[i], r);
            records[i].push_back(ReadRunRecord(RunFolder(dir, id), id));
        }
    }
    return records;
}

std::string SummaryPath(const std::string& dir) {
    return (std::filesystem::path(dir) / "summary.csv").string();
}

// The runs not finished yet, one worker a core, each taking the next run as it
// comes free. Returns the count of runs finished now; the messages of files
// that could not be written go to failures.
std::size_t RunAll(const Sweep& s, const std::string& dir, const std::vector<Run>& todo,
                   int threads, std::ostream& err, std::vector<std::string>& failures) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex lock;
    // The runs' files in the language of the outputs (RunSweepCommand's).
    const Language outputs = CurrentLanguage();
    const auto work = [&] {
        const ScopedLanguage language(outputs);
        // Each run's own model computes on this thread alone: the runs are
        // the parallel work.
        omp_set_num_threads(1);
        while (!gStop.load()) {
            const std::size_t k = next.fetch_add(1);
            if (k >= todo.size()) {
                break;
            }
            const Run& run = todo[k];
            std::string message;
            const RunOutcome outcome = RunSweepCase(s, s.cases[run.caseIndex], run.repeat,
                                                    RunFolder(dir, run.id), &gStop, message);
            const std::lock_guard<std::mutex> hold(lock);
            if (outcome == RunOutcome::Finished) {
                const std::size_t done = finished.fetch_add(1) + 1;
                err << Format("[%zu/%zu] ", done, todo.size()) << run.id << " ("
                    << CaseValues(s, s.cases[run.caseIndex]) << ", repeat " << run.repeat << ")\n"
                    << std::flush;
            } else if (outcome == RunOutcome::WriteFailed) {
                failures.push_back(message);
                err << Prefix() << message << "\n" << std::flush;
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(threads), todo.size());
    for (std::size_t t = 0; t < count; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& w : workers) {
        w.join();
    }
    return finished.load();
}

}  // namespace

std::optional<int> ParseSweepOptions(int argc, const char* const* argv, SweepOptions& o,
                                     std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Tarvelon's parameter sweep: every case of the sweep file (a base case, the parameters "
        "to vary, the run's settings) run into its own folder DIR/<id>/ (case.json, result.json "
        "and the outputs asked for), the cases several at once, one a thread, and DIR/summary.csv "
        "with one row a case. A rerun skips the finished folders. Exit status: 0 every case ran; "
        "1 a case's parameters were refused by the model's checks (its row in the summary "
        "carries the message) or a file could not be written; 2 a bad sweep file or option, "
        "nothing run; 130 interrupted (finished folders kept).",
        std::string(ProgramName()) + " --sweep"};
    app.footer(SweepFileHelp());
    app.add_option("--sweep", o.file, "The sweep file (JSON)")->type_name("FILE")->required();
    app.add_option("--out", o.dir, "The output folder (made if missing)")->type_name("DIR");
    app.add_flag("--dry-run", o.dryRun,
                 "List the runs (id, parameter values, repeat) and run nothing; with --out, the "
                 "finished ones are marked");
    app.add_option("--threads", o.threads,
                   "Runs at once (default: all cores); each run computes on one thread")
        ->type_name("N");
    if (const std::optional<int> status = ParseArguments(app, argc, argv, out, err, o.lang)) {
        return *status;
    }
    if (o.dir.empty() && !o.dryRun) {
        err << Prefix() + "--sweep needs --out DIR\n";
        return kBadInput;
    }
    return std::nullopt;
}

std::string CaseValues(const Sweep& s, const SweepCase& c) {
    std::string out;
    for (std::size_t k = 0; k < s.varied.size(); ++k) {
        out += (k ? " " : "");
        out += s.varied[k];
        out += "=";
        out += c.values[k];
    }
    return out;
}

std::atomic<bool>& SweepStop() {
    return gStop;
}

bool IsSweepCommand(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep") == 0 || std::strncmp(argv[i], "--sweep=", 8) == 0) {
            return true;
        }
    }
    return false;
}

bool IsCompareCommand(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0) {
            return true;
        }
    }
    return false;
}

int RunCompareCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "The rank test of two sweeps' ensembles: the runs of each case (runs.csv of each --out "
        "folder) against those of the case in the same row of the other, figure by figure: "
        "Mann-Whitney, two-sided, exact for small samples without ties. A CSV on stdout: case, "
        "figure, n1, n2, median1, median2, u, p, exact. A p below 0.05 says the two cases differ "
        "by more than the runs' scatter.",
        std::string(ProgramName()) + " --compare"};
    std::vector<std::string> dirs;
    std::string lang;
    app.add_option("--compare", dirs, "The two sweeps' output folders")
        ->type_name("DIR1 DIR2")
        ->expected(2)
        ->required();
    if (const std::optional<int> status = ParseArguments(app, argc, argv, out, err, lang)) {
        return *status;
    }
    const Result<std::string> table = CompareSweeps(dirs[0], dirs[1]);
    if (!table.ok()) {
        err << Prefix() << table.message() << "\n";
        return kBadInput;
    }
    out << *table << std::flush;
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// One round of a refining study: its deadline, and what the study made from
// its runs is judged by (returns whether the round is the last; the round
// then prints the table).
struct StudyRound {
    std::optional<Clock::time_point> deadline;
    std::function<bool(ConvergenceStudy&, bool budgetEnded, bool interrupted)> judge;
    bool budgetEnded = false;
};

// Sets the stop at the deadline unless let go before.
class Watchdog {
  public:
    explicit Watchdog(std::optional<Clock::time_point> deadline) {
        if (deadline) {
            thread_ = std::thread([this, at = *deadline] {
                std::unique_lock<std::mutex> hold(lock_);
                if (!wake_.wait_until(hold, at, [this] { return done_; })) {
                    fired_ = true;
                    gStop.store(true);
                }
            });
        }
    }
    ~Watchdog() { Release(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Whether the deadline came first.
    bool Release() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                done_ = true;
            }
            wake_.notify_all();
            thread_.join();
        }
        return fired_;
    }

  private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

int RunRound(const Sweep& s, const std::string& dir, int threads, std::ostream& out,
             std::ostream& err, const SweepRunner& runner, StudyRound* round);

// A study that refines until answered: its first levels, then one more at a
// time while a figure asked for is not answered and the budgets last. Every
// round is a sweep of the levels so far into the same folder, so the runs of
// the levels before are found finished, and so are they on a rerun.
int RefineStudy(const Sweep& all, const std::string& dir, int threads, std::ostream& out,
                std::ostream& err, const SweepRunner& runner) {
    const ConvergenceRefinement& refine = *all.convergence->refine;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (refine.minutes) {
        deadline =
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(60 * static_cast<double>(*refine.minutes)));
    }
    for (std::int32_t levels = all.convergence->levels;; ++levels) {
        Sweep s = all;
        s.cases.resize(static_cast<std::size_t>(levels));
        s.convergence->levels = levels;
        StudyRound round;
        round.deadline = deadline;
        using End = ConvergenceStudy::Refinement::End;
        std::optional<End> end;
        round.judge = [&](ConvergenceStudy& study, bool budgetEnded, bool interrupted) {
            bool complete = true;
            for (const ConvergenceStudy::Level& l : study.levels) {
                complete = complete && l.runs == s.repeats;
            }
            if (complete && StudyAnswered(study, refine.figures)) {
                end = End::Answered;
            } else if (budgetEnded || (deadline && Clock::now() >= *deadline)) {
                end = End::TimeBudget;
            } else if (interrupted) {
                end = End::Interrupted;
            } else if (!complete) {
                end = End::Incomplete;
            } else if (levels == refine.maxLevel + 1) {
                end = End::LevelBudget;
            }
            ConvergenceStudy::Refinement r{
                end.value_or(End::Answered), refine.maxLevel, refine.minutes, refine.figures,
                std::chrono::duration<double>(Clock::now() - start).count()};
            study.refinement = r;
            if (!end) {
                std::string open;
                for (std::size_t i = 0; i < study.figures.size(); ++i) {
                    const FigureAnswer& a = study.answers[i];
                    if (std::find(refine.figures.begin(), refine.figures.end(),
                                  study.figures[i].name) != refine.figures.end() &&
                        !a.converged) {
                        open += (open.empty() ? "" : ", ") + study.figures[i].name + " " +
                                (a.relative ? Format("%.2g", static_cast<double>(*a.relative))
                                            : std::string("-"));
                    }
                }
                err << Prefix()
                    << Format("level %d: U95/|f| above the target for %s; adding level %d\n",
                              levels - 1, open.c_str(), levels)
                    << std::flush;
                return false;
            }
            err << Prefix() << RefinementText(study) << "\n" << std::flush;
            return true;
        };
        const int status = RunRound(s, dir, threads, out, err, runner, &round);
        if (!end) {
            if (status != 0) {
                return status;
            }
            continue;
        }
        if (*end == End::TimeBudget || *end == End::LevelBudget) {
            return status == kCaseFailed ? kCaseFailed : kBudgetEnded;
        }
        return status;
    }
}

}  // namespace

int RunSweep(const Sweep& s, const std::string& dir, int threads, std::ostream& out,
             std::ostream& err, const SweepRunner& runner) {
    if (s.convergence && s.convergence->refine) {
        return RefineStudy(s, dir, threads, out, err, runner);
    }
    return RunRound(s, dir, threads, out, err, runner, nullptr);
}

namespace {

int RunRound(const Sweep& s, const std::string& dir, int threads, std::ostream& out,
             std::ostream& err, const SweepRunner& runner, StudyRound* round) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        err << Prefix()
            << FileMessage(dir,
                           Format(Msg("не удалось создать папку (%s)"), error.message().c_str()))
            << "\n";
        return kBadInput;
    }
    const std::vector<Run> runs = AllRuns(s);
    std::vector<Run> todo;
    for (const Run& run : runs) {
        if (!ReadRunRecord(RunFolder(dir, run.id), run.id)) {
            todo.push_back(run);
        }
    }
    if (s.convergence) {
        // The finest level costs the most: it starts first, so that the
        // coarse ones fill the other workers meanwhile.
        std::stable_sort(todo.begin(), todo.end(),
                         [](const Run& a, const Run& b) { return a.caseIndex > b.caseIndex; });
    }
    const std::size_t skipped = runs.size() - todo.size();
    gStop.store(false);
    void (*previousInt)(int) = std::signal(SIGINT, OnStopSignal);
    void (*previousTerm)(int) = std::signal(SIGTERM, OnStopSignal);
    std::vector<std::string> failures;
    std::size_t ran = 0;
    bool budgetEnded = false;
    if (!round || !round->deadline || Clock::now() < *round->deadline) {
        Watchdog watchdog(round ? round->deadline : std::nullopt);
        ran = runner ? runner(s, dir, todo, threads, err, failures)
                     : RunAll(s, dir, todo, threads, err, failures);
        budgetEnded = watchdog.Release();
    } else {
        budgetEnded = true;
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    const bool interrupted = gStop.load() && !budgetEnded;

    const auto records = ReadRecords(s, dir);
    std::string message;
    if (!WriteFileAtomically(SummaryPath(dir), SweepSummaryCsv(s, records), message)) {
        err << Prefix() << message << "\n";
        failures.push_back(message);
    }
    if (const std::optional<std::string> failure = WriteSweepEnsembles(s, dir, records)) {
        err << Prefix() << *failure << "\n";
        failures.push_back(*failure);
    }
    bool printStudy = true;
    if (s.convergence) {
        ConvergenceStudy study = MakeConvergenceStudy(s, records);
        if (round) {
            printStudy = round->judge(study, budgetEnded, interrupted);
        }
        for (const auto& [name, text] : {std::pair{"convergence.csv", ConvergenceCsv(study)},
                                         std::pair{"convergence.json", ConvergenceJson(study)}}) {
            std::string message;
            const std::string path = (std::filesystem::path(dir) / name).string();
            if (!WriteFileAtomically(path, text, message)) {
                err << Prefix() << message << "\n";
                failures.push_back(message);
            }
        }
        if (printStudy) {
            out << ConvergenceText(study) << "\n";
        }
    }
    bool refused = false;
    for (const auto& runsOfCase : records) {
        for (const std::optional<RunRecord>& record : runsOfCase) {
            refused = refused || (record && !record->message.empty());
        }
    }
    out << Format("runs: %zu, skipped (finished before): %zu, ran: %zu, not finished: %zu\n",
                  runs.size(), skipped, ran, todo.size() - ran)
        << "summary: " << SummaryPath(dir) << "\n"
        << std::flush;
    if (interrupted) {
        err << Prefix() + "interrupted; a rerun goes on with the runs not finished\n";
        return kInterrupted;
    }
    return refused || !failures.empty() ? kCaseFailed : 0;
}

}  // namespace

int RunSweepCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    const SweepRunner& runner) {
    SweepOptions o;
    if (const std::optional<int> done = ParseSweepOptions(argc, argv, o, out, err)) {
        return *done;
    }
    int threads = runner ? 0 : omp_get_num_procs();
    if (!o.threads.empty()) {
        const std::optional<std::int32_t> n = ParseInt(o.threads);
        if (!n || *n < 1 || *n > 256) {
            err << Prefix() + "--threads takes a number of threads from 1 to 256, got \""
                << o.threads << "\"\n";
            return kBadInput;
        }
        threads = *n;
    }
    const Result<Sweep> checked = ReadSweepFile(o.file);
    if (!checked.ok()) {
        err << Prefix() << checked.message() << "\n";
        return kBadInput;
    }
    const Sweep& s = *checked;
    const std::vector<Run> runs = AllRuns(s);
    if (o.dryRun) {
        for (const Run& run : runs) {
            const bool done =
                !o.dir.empty() && ReadRunRecord(RunFolder(o.dir, run.id), run.id).has_value();
            out << run.id << "  case " << run.caseIndex + 1 << "  repeat " << run.repeat << "  "
                << CaseValues(s, s.cases[run.caseIndex]) << (done ? "  (finished)" : "") << "\n";
        }
        out << Format("%zu cases, %d repeats each: %zu runs\n", s.cases.size(), s.repeats,
                      runs.size())
            << std::flush;
        return 0;
    }
    const ScopedLanguage outputs(OutputLanguage(o.lang));
    return RunSweep(s, o.dir, threads, out, err, runner);
}

}  // namespace tarvelon
