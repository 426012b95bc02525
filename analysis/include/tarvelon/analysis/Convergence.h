// A convergence study: one case run at refinement levels 0 ... L-1, where
// level k has 2^k times the bore's rings (CircleCount) and the ribs of every
// ring (CircleRibsCount), the discretization step H and the time step over
// 2^k, and 2^k times the steps: every level covers the same model time with
// the same ratio of the step's travel to H. The end face's and the disk's
// radial split are fixed fractions of the radii and are not refined.
//
// Each run measures its figures of merit (ConvergenceSampler), time-averaged
// from T0 on with their batch-means standard errors; the levels' ensembles
// (a sweep's repeats) are summed up, and each figure is judged from level to
// level (StudyFigure): the changes, the observed order, the Richardson value
// and the grid convergence index of the three finest levels, and the level
// from which every further change stays within atol + rtol |f|.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/core/BatchMeans.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

inline constexpr Real kDefaultConvergenceRtol = 0.01L;
inline constexpr Real kDefaultConvergenceTarget = 0.05L;
// A study that refines until answered runs its levels from this one on in
// the tree mode when it is asked for the double precision: there the tree's
// sums are several times cheaper than the double mode's (below it they are
// the same sums).
inline constexpr std::int32_t kStudyTreeLevel = 2;
// The longest wall-time budget, in minutes (a year).
inline constexpr Real kMaxTimeBudgetMinutes = 525600;

// Refining until answered: levels are added one at a time, up to maxLevel,
// until every figure named has U95 / |value| <= the target, or the budget of
// wall time ends.
struct ConvergenceRefinement {
    std::int32_t maxLevel = 0;
    std::optional<Real> minutes;  // none: no limit of time
    std::vector<std::string> figures;
};

struct ConvergenceSettings {
    std::int32_t levels = 3;
    Real rtol = kDefaultConvergenceRtol;
    // None: from the figure's standard errors, 2 sqrt(se_k^2 + se_k+1^2) (a
    // change smaller than the noise of two levels says nothing).
    std::optional<Real> atol;
    // The start of the time averages (model time, the same at every level).
    Real from = 0;
    // The flux is sampled after the first step from T0 on and every
    // every-th step of level 0 after it (2^k every at level k, so at the
    // same times).
    std::int32_t every = 10;
    // The verdict of each figure's answer: converged to T when U95 / |f| <= T.
    Real target = kDefaultConvergenceTarget;
    // Set: the study refines until answered, from `levels` levels on.
    std::optional<ConvergenceRefinement> refine;
};

// The checks of the study's numbers, each with its message.
Result<std::int32_t> CheckConvergenceLevels(std::int64_t levels);
Result<Real> CheckConvergenceTolerance(Real value, const char* name);
// The finest level a refining study may reach: from levels - 1 (what it runs
// anyway) to kMaxConvergenceLevels - 1.
Result<std::int32_t> CheckMaxLevel(std::int64_t maxLevel, std::int32_t levels);
// The budget of wall time, in minutes: above 0, at most kMaxTimeBudgetMinutes.
Result<Real> CheckTimeBudget(Real minutes);
// The figures a refining study must answer, each among names; none given:
// the axis speeds v_v0_<x/D>.
Result<std::vector<std::string>> CheckRefinedFigures(const std::vector<std::string>& figures,
                                                     const std::vector<std::string>& names);

// Level k of the case: the parameters, the time step and the steps.
TubeParams RefinedParams(const TubeParams& p, std::int32_t level);
Real RefinedStep(Real dt, std::int32_t level);
std::int32_t RefinedSteps(std::int32_t steps, std::int32_t level);
// Every level's parameters through the checks of "Применить" and the model's
// size bound, the steps within a whole number, T0 within the run and the
// tube's speed not 0 (the figures are ratios to it); the first fault's
// message otherwise.
std::optional<std::string> CheckConvergenceCase(const TubeParams& p, Real dt, std::int32_t steps,
                                                const ConvergenceSettings& settings);

// A figure of one run or of one level: its value and standard error (none
// when the samples are too few or the figure has no noise to speak of).
struct ConvergenceFigure {
    std::string name;
    Real value = 0;
    std::optional<Real> se;
    // The means of the filled batches of the series the figure is the time
    // mean of (none for the step-0 flux): the repeats' independence is
    // judged from them.
    std::vector<Real> batches = {};
};

// The section of the bore the flux figures use: of its calculation-point
// planes between the middle disk and the end face, the one nearest to the
// middle of that half (the smaller x of two as near).
Real ConvergenceSection(const TubeModel& model);

// The axis points of the speed figures: x/D in front of the end face.
inline constexpr Real kConvergenceAxis[] = {0.25L, 0.5L, 1.0L};

// The names of ConvergenceSampler::Figures with that many average-speed
// points.
std::vector<std::string> ConvergenceFigureNames(std::size_t avgPoints);

// The figures of one run, sampled as it goes: built on the model before the
// first step, then AfterStep after each step.
class ConvergenceSampler {
  public:
    ConvergenceSampler(const TubeModel& model, Real from, std::int32_t every);
    void AfterStep(const TubeModel& model);
    // The figures, in a fixed order:
    //   q_ratio_step0   Q / (pi R^2 TubeSpeed) through the section before any step;
    //   q_ratio         its time mean from T0 (every `every` steps);
    //   v_v0_<x/D>      the time mean of |V| on the axis over |TubeSpeed|;
    //   v_v0act_<x/D>   the same over the actual mean speed in the bore,
    //                   |TubeSpeed| q_ratio;
    //   shed_circulation   the sum of |Gamma| of the frames that broke away
    //                      per second;
    //   frame_lifetime  the mean time a free frame lives, the mean number of
    //                   free frames over the frames broken away per second
    //                   (Little's law: the count is steady on average);
    //   avg_speed_<i>   the time mean of |V| at each average-speed point.
    std::vector<ConvergenceFigure> Figures() const;
    // {"section": x, "from": T0, "samples": n, "figures": [{"name", "value", "se"}...]}
    std::string Json() const;
    // The figures of the object Json wrote, read back; none when it is
    // malformed.
    static std::optional<std::vector<ConvergenceFigure>> ReadJson(const JsonValue& object);

  private:
    Real section_ = 0, from_ = 0, dt_ = 0, v0_ = 0, lastTime_ = 0;
    std::int32_t every_ = 1;
    Real flux0_ = 0, nominal_ = 1;  // nominal_: pi R^2 TubeSpeed
    T3dPointArray points_;          // the axis points, then the average-speed points
    std::size_t axisCount_ = 0;
    BatchMeans flux_{1}, speeds_{1}, frames_{1}, shed_{2};
    std::int64_t averaged_ = 0;
};

// The runs of one level summed up: the mean of each figure over the runs,
// and its standard error: over the runs (their standard deviation over the
// square root of their number) when there are two or more, else the run's
// own. Figures are matched by name; the runs must all have the same names.
std::vector<ConvergenceFigure> CombineRuns(const std::vector<std::vector<ConvergenceFigure>>& runs);

// One figure over the levels.
struct FigureStudy {
    std::string name;
    std::vector<std::optional<Real>> value, se;  // per level; none: no run of it
    // Level k to k + 1: the change and the tolerance it is judged by.
    std::vector<std::optional<Real>> change, tolerance;
    // Of the three finest levels f1, f2, f3 (finest last), when the changes
    // keep their sign: p = ln((f1 - f2) / (f2 - f3)) / ln 2, the Richardson
    // value f3 + (f3 - f2) / (2^p - 1) and Roache's grid convergence index of
    // the finest level 1.25 |(f3 - f2) / f3| / (2^p - 1).
    std::optional<Real> order, richardson, gci;
    // The first level from which every change to the next stays within its
    // tolerance, when that is two changes or more, or one with a consistent
    // order (kMinConsistentOrder to kMaxConsistentOrder): a last change small
    // by chance after large, erratic ones says nothing. None otherwise.
    std::optional<std::int32_t> convergedAt;
    // What the convergence rests on: "two small changes", "consistent order";
    // empty when not converged.
    std::string convergedBy;
    std::string verdict;
};
// The observed orders a figure's three finest levels may give to count as
// consistent (extrapolated, Fs 1.25, one small change enough).
inline constexpr Real kMinConsistentOrder = 0.5L;
inline constexpr Real kMaxConsistentOrder = 3;
FigureStudy StudyFigure(const std::string& name, const std::vector<std::optional<Real>>& value,
                        const std::vector<std::optional<Real>>& se, Real rtol,
                        std::optional<Real> atol);

// One run's value of a figure at the finest level, with its own (batch-means)
// standard error.
struct RunValue {
    Real value = 0;
    std::optional<Real> se;
    std::vector<Real> batches = {};  // as ConvergenceFigure's
};

// The repeats' series against each other: the correlation coefficient of
// two repeats' batch means (over the batches both have), the largest over
// every pair. Repeats that start from one state and differ only in the last
// digits of the step follow one another until the flow's chaos parts them;
// their batch means then correlate no more than chance allows, |r| below
// 2 / sqrt(b) with b batches. None with fewer than BatchMeans::kMinBatches
// batches in common, or a series without variation.
struct RepeatCorrelation {
    Real largest = 0;
    Real limit = 0;
    std::int64_t batches = 0;
    bool independent = false;
};
std::optional<RepeatCorrelation> CorrelateRepeats(const std::vector<RunValue>& runs);

// Below this ratio of the repeats' spread to what their own standard errors
// predict for independent runs, the repeats are taken as one run.
inline constexpr Real kCorrelatedRepeats = 0.3L;

// A figure's answer: the finest level's value and one uncertainty at 95 %
// that covers the discretization and the flow's unsteadiness.
//   Discretization (Roache): with a consistent observed order p of the three
//   finest levels (0.5 <= p <= 3) GCI = 1.25 |f3 - f2| / (2^p - 1) and the
//   Richardson value beside; otherwise (an order outside that range or none,
//   or two levels) GCI = 3 |f3 - f2|, the last change times 3; one level has
//   none. Its standard figure u_num = GCI / 1.15 for either safety factor
//   (1.15 is the usual figure for Fs = 1.25; for Fs = 3 it errs on the large
//   side).
//   Statistics, from the finest level's runs: with repeats, their spread
//   s_b = sd / sqrt(n) against what their own standard errors predict for
//   independent runs, s_w = sqrt(mean se_i^2 / n); when s_b / s_w falls
//   below kCorrelatedRepeats, or their batch means correlate beyond chance
//   (CorrelateRepeats), the repeats are taken as one run, u_stat =
//   sqrt(mean se_i^2); otherwise u_stat = max(s_b, s_w). One run: its own
//   standard error.
//   U95 = 2 sqrt(u_num^2 + u_stat^2) (ASME V&V 20, k = 2).
//   Converged to T when U95 / |f| <= T, and either the order is consistent
//   or the change before the last one meets the target as well (its U95 of
//   3 |f2 - f1| with the same u_stat, over |f3|): a last change small by
//   chance after large, erratic ones is no answer.
struct FigureAnswer {
    std::optional<Real> value;         // the finest level's
    std::optional<Real> extrapolated;  // the Richardson value, with a consistent order
    bool consistentOrder = false;
    std::optional<Real> safetyFactor, gci, uNum;  // gci: in the figure's units
    std::optional<Real> uStat, repeatRatio;       // repeatRatio: s_b / s_w
    std::optional<RepeatCorrelation> correlation;
    std::string statSource;             // "repeats", "repeats correlated", "one run", "none"
    std::optional<Real> u95, relative;  // relative: U95 / |value|
    // Without a consistent order, U95 / |value| from the change before the
    // last one (three levels or more).
    std::optional<Real> previousRelative;
    bool converged = false;
    // "consistent order", "two small changes"; "one small change" when U95
    // meets the target but nothing else backs it; empty otherwise.
    std::string convergedBy;
    std::string verdict;
};
FigureAnswer AnswerFigure(const FigureStudy& study, const std::vector<RunValue>& finestRuns,
                          Real target);

// A whole study: what each level ran, and each figure judged.
struct ConvergenceStudy {
    ConvergenceSettings settings;
    std::string precision;
    std::int32_t stepOrder = 1;
    struct Level {
        std::int32_t circleCount = 0, ribs = 0, steps = 0, runs = 0;
        Real h = 0, dt = 0;
        std::string precision;  // the level's, when it is not the study's
    };
    std::vector<Level> levels;
    // A study that refined until answered: why it stopped, and its wall time.
    struct Refinement {
        enum class End { Answered, LevelBudget, TimeBudget, Interrupted, Incomplete };
        End end = End::Answered;
        std::int32_t maxLevel = 0;
        std::optional<Real> minutes;
        std::vector<std::string> figures;
        double seconds = 0;
    };
    std::optional<Refinement> refinement;
    Real courant = 0;  // dt |TubeSpeed| / H, the same at every level
    std::vector<FigureStudy> figures;
    std::vector<FigureAnswer> answers;  // figure for figure
};

// Whether every figure a refining study names is answered to its target.
bool StudyAnswered(const ConvergenceStudy& study, const std::vector<std::string>& figures);
// The refinement's end in words: the table's line, stderr's, the JSON's.
std::string RefinementText(const ConvergenceStudy& study);

// The table for people, the long CSV (one row a figure and level) and JSON.
std::string ConvergenceText(const ConvergenceStudy& study);
std::string ConvergenceCsv(const ConvergenceStudy& study);
std::string ConvergenceJson(const ConvergenceStudy& study);

}  // namespace tarvelon
