// Parameter sweeps: many runs of one base case over a grid of parameters.
// SweepFile.cpp reads the file, SweepRuns.cpp runs a case into its folder
// and reads it back, SweepSummary.cpp writes the summary.
//
// A sweep file (JSON) names a base case, the parameters to vary and the run's
// settings; ReadSweep checks all of it before anything runs and expands it
// into a list of cases. Each case runs Repeats() times (the ensemble of a
// chaotic flow: repeat r takes the step RepeatStep(dt, r)); each run writes
// into its own folder DIR/<RunId>/, named by a hash of everything that decides
// its numbers, with result.json written last, so a folder with a readable
// result.json is a finished run and a rerun skips it. The summary (one CSV row
// a case, the repeats aggregated) is made from the folders.
//
// Nothing here knows about threads or signals: the scheduler that hands the
// runs to workers lives with the program that runs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/run/RunRequest.h"

namespace tarvelon {

// A key of the sweep file: its name, the form of its value, whether every
// file needs it, and what it does; the reader knows these keys and no others.
struct SweepKeyInfo {
    const char* key;
    const char* type;
    bool required;
    const char* what;
};
std::span<const SweepKeyInfo> SweepFileKeys();
// The keys, one a line with their forms, and an example: the help's text.
std::string SweepFileHelp();

// Bounds of a sweep, checked when it is read.
inline constexpr std::size_t kMaxSweepCases = 100000;
inline constexpr std::int32_t kMaxSweepRepeats = 1000;
inline constexpr std::size_t kMaxSweepProbes = 100;

// Which files each run writes besides case.json and result.json.
struct SweepOutputs {
    bool checkpoint = false;  // state.json, the --save-state form
    bool vtk = false;         // vtk/: the ParaView series of every step
    bool history = false;     // history.csv, the --history form
};

// One case: the parameters (the base's, with the varied ones in place; not
// checked yet) and the varied values as written into the summary.
struct SweepCase {
    TubeParams params;
    std::vector<std::string> values;  // one text a varied parameter, in Sweep::varied's order
    // In a convergence study, the case's level: its step size and steps are
    // the level's (CaseStep, CaseSteps).
    std::optional<std::int32_t> level;
    // The case's own precision, when it is not the sweep's (the finer levels
    // of a refining study in the tree mode).
    std::optional<EvaluationMode> mode;
};

struct Sweep {
    std::string path;  // the sweep file, as given
    CaseData base;
    std::vector<std::string> varied;  // the varied parameters' names, in the file's order
    std::vector<SweepCase> cases;
    std::int32_t steps = 0;
    Real dt = 0.04L;
    T3dPointArray avgPoints;  // none: no averaging
    T3dPointArray probes;
    std::optional<CentrelineRange> centreline;
    SweepOutputs outputs;
    std::int32_t repeats = 1;
    // "precision": "exact" (packed, the default), "double" (the fast mode)
    // or "tree" (with "tree_tolerance").
    EvaluationMode mode = EvaluationMode::Packed;
    double treeTolerance = kDefaultTreeTolerance;
    // The order of the free frames' move of every run (1 or 2).
    std::int32_t stepOrder = 1;
    // "average_from", "average_every", "field": the time averages of every
    // run (on the centreline's points, the field's grid and the average-speed
    // points); each run's folder then holds centreline-mean.csv,
    // field-mean.csv and field-mean.vti.
    std::optional<Real> averageFrom;
    std::int32_t averageEvery = kDefaultAverageEvery;
    std::optional<FieldGrid> field;
    // "tracers": the passive tracers of every run (repeat r takes the seed
    // seed + r) and whether the frozen-field estimate is made at the end.
    std::optional<TracerSetup> tracers;
    bool captureFrozen = false;
    // "convergence": the cases are the levels of the base case (no "vary"),
    // and every run samples the study's figures. A study that refines until
    // answered has a case for every level it may reach, and runs the first
    // convergence->levels of them, then one more at a time (RunSweep).
    std::optional<ConvergenceSettings> convergence;
    // "level": every case at this level of the study's rule; its parameters,
    // dt, steps and average_every are already the level's.
    std::int32_t level = 0;
};

// The precision a case runs in: its own, or the sweep's.
EvaluationMode CaseMode(const Sweep& sweep, const SweepCase& c);

// The step size and the number of steps of a case: the sweep's, or its
// level's in a convergence study.
Real CaseStep(const Sweep& sweep, const SweepCase& c);
std::int32_t CaseSteps(const Sweep& sweep, const SweepCase& c);

// The levels of a convergence study of the base case as the sweep's cases,
// the varied "parameters" being CircleCount, CircleRibsCount and H (a
// refining study: every level up to its finest; in the double precision
// from kStudyTreeLevel on in the tree mode). The message when the levels do
// not pass CheckConvergenceCase, or the figures to answer are not the
// study's.
std::optional<std::string> MakeConvergenceCases(Sweep& sweep, const ConvergenceSettings& settings);

// The sweep in the text of the file at path (path names the file in the
// messages and is where a base case given by its path is looked for); the
// message is "<path>: <entry>: <what is wrong>".
Result<Sweep> ReadSweep(std::string_view text, const std::string& path);
// The file read whole, then ReadSweep; a file that cannot be read gives the
// message naming it.
Result<Sweep> ReadSweepFile(const std::string& path);

// The step of repeat r (0-based): dt (1 + r 1e-12), in extended arithmetic.
// Repeat 0 takes dt itself.
Real RepeatStep(Real dt, std::int32_t repeat);

// The canonical text of one run: every parameter with its value's bits (a
// parameter newer than the first file version only when it is not at its
// default), the
// steps, the step size before the repeat's change, the average-speed points,
// the probes, the axis points, the outputs asked for, the precision when it
// is "double" (so the ids of exact runs stay as they were) and the repeat
// index.
// Two runs have the same text exactly when they compute the same.
std::string RunKey(const Sweep& sweep, const SweepCase& c, std::int32_t repeat);
// The run's folder name: FNV-1a (Fnv1a) of RunKey, 16 lower-case hex digits.
std::string RunId(const Sweep& sweep, const SweepCase& c, std::int32_t repeat);

// What a run left in its result.json.
struct RunFigures {
    std::int64_t freeFrames = 0;
    T3dVectorArray means;        // the running mean at each average-speed point
    T3dVectorArray probes;       // the velocity at each probe after the steps
    std::vector<Real> axis;      // |V| at each axis point (with "centreline")
    std::vector<Real> axisMean;  // the time mean of |V| there (with "average_from")
    // With "tracers": eta at each source and X50 (with more than one
    // source), and the frozen field's; NaN where the run has none.
    std::vector<Real> capture;
    // With "convergence": the study's figures of the run.
    std::vector<ConvergenceFigure> convergence;
    // The step the run's flow stopped changing at, if it did
    // ("flow_stopped_since"; the summary's message cell says so).
    std::optional<std::int32_t> stillSince;
};
struct RunRecord {
    std::string id;
    std::int32_t repeat = 0;
    Real dt = 0;
    std::string message;                // empty when the run went through
    std::optional<RunFigures> figures;  // set when the message is empty
};

// One repeat of a case as a run request: the base case with the case's
// parameters and the sweep's settings, the repeat's step, and the files
// asked for in folder (case.json; state.json, vtk/, history.csv).
RunRequest SweepRunRequest(const Sweep& sweep, const SweepCase& c, std::int32_t repeat,
                           const std::string& folder);

enum class RunOutcome {
    Finished,  // result.json written (with the model's message if it refused)
    Stopped,   // *stop became true: the folder has no result.json
    WriteFailed,
};

// Runs one repeat of a case into folder (made if missing): case.json, the
// outputs asked for, then result.json (the batch tool's --json object with a
// "sweep" object added: id, repeat, dt, message, axis). Parameters that fail
// the checks of "Применить" or give a singular system are written as a
// result with that message. stop is looked at after every step. On
// WriteFailed, message names the file.
RunOutcome RunSweepCase(const Sweep& sweep, const SweepCase& c, std::int32_t repeat,
                        const std::string& folder, const std::atomic<bool>* stop,
                        std::string& message);

// The record of a finished run in folder: nothing when result.json is
// missing, unreadable or not the run with this id.
std::optional<RunRecord> ReadRunRecord(const std::string& folder, const std::string& id);

// "<dir>/<id>".
std::string RunFolder(const std::string& dir, const std::string& id);

// The summary: a header and one row a case, in the order of the case list.
// records[i][r] is repeat r of case i (nothing when it has not finished).
// Columns: id (the runs' folders, separated by blanks), the varied
// parameters by name, dt, steps, then the figures — free_frames;
// avgK_vx, avgK_vy, avgK_vz, avgK_speed for each average-speed point;
// probeK_vx ... probeK_speed for each probe; axisK_v for each axis point and,
// with "average_from", axisK_vmean, its time mean (K from 1); with "tracers"
// etaK for each source and x50 with more than one, then frozen_etaK and
// frozen_x50 with "frozen" (empty where a run has none; an ensemble's
// figures are those of the runs that have it) — and message; a sweep in double
// precision has a column precision ("double") after steps. With more than one repeat each figure
// has the ensemble's columns over the repeats (SummarizeEnsemble): NAME_mean, NAME_std (n - 1 in
// the denominator), NAME_min, NAME_max, the 95 % confidence interval of the mean NAME_ci95_low and
// NAME_ci95_high (Student's t, n - 1 degrees of freedom), NAME_q1, NAME_median and NAME_q3; a case
// has figures only when every repeat went through. Reals in the fewest digits that read back the
// same extended value (FormatShortest).
std::string SweepSummaryCsv(const Sweep& sweep,
                            const std::vector<std::vector<std::optional<RunRecord>>>& records);

// The summary's figures of a sweep by name, and a run's values in that order.
std::vector<std::string> SweepFigureNames(const Sweep& sweep);
std::vector<Real> SweepFigureValues(const RunFigures& figures);

// The files of the ensembles, beside the summary in dir (what is not asked
// for is not written):
// - runs.csv: one row a run that went through: case (its row in the
//   summary, from 1), repeat, id and the summary's figures, unaggregated (for
//   --compare and the user's own statistics);
// - ensemble/caseK-centreline.csv (with "centreline" and "average_from"): at
//   each axis point x, x_over_D and the ensemble figures of the runs' time
//   mean speed (n, mean, std, ci95_low, ci95_high, q1, median, q3; no interval
//   with one run);
// - ensemble/caseK-field.vti (with "field" and "average_from"): the same
//   figures of the runs' time mean speed at each grid point, as point arrays
//   EnsembleMean, EnsembleStd, Ci95Low, Ci95High, Q1, Median, Q3, with the
//   field data Runs.
// Only cases whose every repeat went through. The message naming the file
// that could not be written or read.
std::optional<std::string> WriteSweepEnsembles(
    const Sweep& sweep, const std::string& dir,
    const std::vector<std::vector<std::optional<RunRecord>>>& records);

// The rank test of two sweeps' ensembles: runs.csv of each folder read, the
// case of the same row compared figure by figure (Mann-Whitney, two-sided).
// A CSV: case, figure, n1, n2, median1, median2, u, p, exact; or the message
// (a folder without runs.csv, sweeps of other figures).
Result<std::string> CompareSweeps(const std::string& dir1, const std::string& dir2);

// The sweep at level k of the study's rule: every case's parameters, dt,
// steps and average_every refined (the message when the steps would be too
// many).
std::optional<std::string> ApplySweepLevel(Sweep& sweep, std::int32_t level);

// The convergence study of a sweep with "convergence" from its finished
// runs (a level whose runs have not all gone through has no figures).
ConvergenceStudy MakeConvergenceStudy(
    const Sweep& sweep, const std::vector<std::vector<std::optional<RunRecord>>>& records);

// The message of a case whose runs have not all finished.
inline constexpr const char* kRunNotFinishedMessage = MsgKey("не рассчитан");

}  // namespace tarvelon
