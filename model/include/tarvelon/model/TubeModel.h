// The tube model: parameters, attached frames and calculation points, the
// system of circulations, the free frames and the velocity field.
//
// Errors: operations that take outside input (the step size, new parameters)
// report a refusal by return value and leave the model exactly as it was.
// Arithmetic never raises: floating-point exceptions stay masked, so degenerate
// values become infinities or not-a-numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/model/Evaluation.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/StepSplit.h"
#include "tarvelon/model/TimeAverages.h"
#include "tarvelon/model/Tracers.h"

namespace tarvelon {

// An attached frame at whose edge free frames break away.
struct TSheddingFrame {
    std::int32_t VortexIndex = 0;
    bool atInnerTube = false;
};

// Where a free frame came from: the step at whose end it broke away and the
// attached frame it broke away from (-1 when not known, as for a frame put
// in by hand).
struct TFreeFrameOrigin {
    std::int32_t BirthStep = 0;
    std::int32_t Origin = -1;
    bool operator==(const TFreeFrameOrigin&) const = default;
};

// A velocity of the frames with the stream (stream, 0, 0) added; v itself,
// untouched, when the stream is 0. The one place where a velocity seen from
// outside the system (VelocityAt, the frozen field of every mode, and so the
// step, the samples and every output) takes the stream.
inline T3dVector WithStream(const T3dVector& v, Real stream) {
    if (stream == 0) {
        return v;
    }
    return MakeVector(v.x + stream, v.y, v.z);
}

// Sizes a set of parameters would give, worked out without building anything.
struct ModelSize {
    Real frames = 0;  // attached frames, equal to the calculation points
    Real ribs = 0;    // ribs of all attached frames together
};
ModelSize EstimateModelSize(const TubeParams& p);

// Largest model the calculator accepts: beyond it the dense system would not
// fit in memory or take hours to solve.
inline constexpr Real kMaxAttachedFrames = 4000;
inline constexpr Real kMaxAttachedRibs = 2000000;

inline constexpr const char* kStepSizeMessage =
    MsgKey("Шаг по времени должен быть положительным числом!");
// The step-size rule, the one place it is written: a finite number of
// seconds above 0. Every caller (the window's box, a case file, the batch
// tool, a sweep, MakeTimeStep) checks a step size here.
Result<Real> CheckStepSize(Real dt);
// The step size of a case that names none (--dt, a case file, the window).
inline constexpr Real kDefaultStepSize = 0.04L;
// A typed step size: the number rule, then CheckStepSize.
Result<Real> ReadStepSize(std::string_view text);
// The order of the free frames' move: 1 or 2, the one rule of every caller.
inline constexpr const char* kStepOrderMessage =
    MsgKey("Порядок шага по времени должен быть 1 или 2!");
Result<std::int32_t> CheckStepOrder(std::int64_t order);
Result<std::int32_t> ReadStepOrder(std::string_view text);
inline constexpr int kMaxAvgSpeedPoints = 100;
// The refinement levels of a study and of one run (level k: 2^k times the
// rings and ribs, H and the step size over 2^k). Level L - 1 has 32 times the
// rings of level 0 at 6 levels: far past what a run can afford, but no reason
// to refuse it here.
inline constexpr std::int32_t kMaxConvergenceLevels = 6;
// A level of one run (--level K): a whole number (none: the text or value
// was not one) from 0 to kMaxConvergenceLevels - 1, else the message "a
// level from 0 to 5".
Result<std::int32_t> CheckRunLevel(std::optional<std::int64_t> level);

// With a stream, a free frame carried farther than this many tube lengths
// downstream of the end face (along the stream's direction) is dropped at the
// end of a step: such frames would otherwise pile up without end. Without a
// stream nothing is dropped for it.
extern const Real kStreamDropLengths;  // 5 (TimeStep.cpp)

// The constants of one time step, taken from the model at its start.
struct StepConstants {
    Real halfLength;  // L/2
    Real xiEnd;       // L/2 + HMargin, the end line of the wall zone
    Real rhoIn;       // TubeRadius - HMargin
    Real rhoOut;      // TubeRadiusOuter + HMargin
    Real eps;         // H / 100, the slide tolerance
    Real dt;
    Real tubeRadius, tubeRadiusOuter, hMargin;
};

// A point (abscissa magnitude, radius) of the folded meridian plane.
struct TFoldedPoint {
    Real xi = 0, rho = 0;
};

// Of two crossings on the line of motion from O to N, the one met first from
// O, if it lies on the move (with a small tolerance); nothing otherwise.
std::optional<TFoldedPoint> PickFirstCrossing(const TFoldedPoint& q1, const TFoldedPoint& q2,
                                              const TFoldedPoint& n, const TFoldedPoint& o);

// The attached frames' coefficients of the system, a row for each
// calculation point. Never changed once made: a new geometry gets new ones,
// so copies of a model share them safely.
using SharedCoefficients = std::shared_ptr<const TFloatMatr>;

// The status of a solve of the system of circulations. A system is singular
// when the elimination meets a pivot below 1e-10 or its solution is not
// finite; its circulations are not to be used then.
// clang-format off
enum class [[nodiscard]] SolveStatus { Solved, Singular };
// clang-format on

inline constexpr const char* kSingularSystemMessage =
    MsgKey("Система уравнений вырождена: измените параметры дискретизации!");

// What a whole step of a run came to.
// clang-format off
enum class [[nodiscard]] StepStatus {
    Done,
    StepSizeRefused,  // nothing changed
    Singular,         // the frames moved, but the new circulations could not be solved
};
// clang-format on

// What counts as a flow that has stopped changing (TubeModelState::FlowStopped).
inline constexpr Real kStillChange = 1e-9L;
inline constexpr std::int32_t kStillStepsToStop = 100;

// Everything a model holds but the matrix of its system: the part a copy
// for a step takes (TubeModel::CopyForStep). Only TubeModel makes one.
class TubeModelState {
  public:
    // --- state ---
    TVortexFrameArray VortexFrames;
    TCalcPointArray CalcPoints;
    std::vector<TSheddingFrame> SheddingFrames;
    TFloatArray Gammas;
    TVortexFrameArray FreeFrames;
    // Index for index with FreeFrames after every time step (a frame put into
    // FreeFrames by hand has none until then: readers allow fewer).
    std::vector<TFreeFrameOrigin> FreeFrameOrigins;
    // The velocity each free frame moved with in the step that brought it
    // where it is (at its point 0 before the move), index for index with
    // FreeFrames after every time step; for the exports. Not kept in a
    // checkpoint: empty after a restore until the next step.
    T3dVectorArray FreeFrameMoves;
    Real HCutoff = 0;
    Real HMargin = 0;
    std::int32_t ModelStep = 0;
    Real ModelTime = 0;
    // The steps in a row, up to this one, whose solution changed by no more
    // than kStillChange of the largest circulation (see FlowStopped).
    std::int32_t StillSteps = 0;
    std::int32_t OuterRibsCount = 0;
    std::int32_t WallCalcPointsCount = 0;
    std::int32_t InflowFirstPoint = 0;
    std::int32_t InflowLastPoint = 0;
    Real MinCalcPointRibDistance = 0;

    // --- average speed at probe points ---
    bool AvgSpeedEnabled = false;
    T3dPointArray AvgSpeedPoints;
    T3dVectorArray AvgSpeedMeans;
    // The velocity at each point in the last sample (zero before the first;
    // not kept in a checkpoint: zero after a restore until the next step).
    T3dVectorArray AvgSpeedLast;
    std::int32_t AvgSpeedSamples = 0;

    // --- time averages from T0 (see TimeAverages.h) ---
    AveragingSetup Averaging;
    PointAverages AxisAverages;       // at Averaging.axis
    PointAverages GridAverages;       // at Averaging.grid
    PointAverages PointTimeAverages;  // at AvgSpeedPoints, when enabled

    // --- passive tracers (see Tracers.h) ---
    std::optional<TracerSetup> TracersSetup;  // none: no tracers
    std::vector<Tracer> Tracers;              // those in flight, in the order of their ids
    std::vector<TracerTotals> TracerCounts;   // one a source
    // The tracers that were captured or escaped in the last step, where they
    // ended, in the order of their ids (for pictures; not in checkpoints).
    std::vector<Tracer> TracersFinished;

    // Whether the flow has stopped changing: kStillStepsToStop steps in a row
    // or more left the attached frames' circulations as they were, to
    // kStillChange of the largest. The free frames may still move (shed,
    // carried off and dropped in a cycle that repeats itself); what the
    // field does at any point no longer changes, and a time mean's error
    // means nothing.
    bool FlowStopped() const { return StillSteps >= kStillStepsToStop; }
    // The step from which it has not changed.
    std::int32_t StillSince() const { return ModelStep - StillSteps; }

    // The figures of the tracers so far: of all sources, of one source.
    CaptureFigures CaptureFiguresNow() const {
        return MakeCaptureFigures(SumTracerTotals(TracerCounts), Tracers.size());
    }
    CaptureFigures CaptureFiguresOf(std::size_t source) const;

  protected:
    TubeModelState() = default;
    TubeModelState(const TubeModelState&) = default;
    TubeModelState(TubeModelState&&) = default;
    TubeModelState& operator=(const TubeModelState&) = default;
    TubeModelState& operator=(TubeModelState&&) = default;
    ~TubeModelState() = default;

    // Reached through TubeModel's methods.
    TubeParams params_;
    EvaluationMode mode_ = EvaluationMode::Packed;
    // The tree mode's tolerance and what it chose (used in that mode only).
    TreeSettings tree_ = *TreeSettingsFor(kDefaultTreeTolerance);
    const StepSplit* split_ = nullptr;
    // How RunStep moves the free frames: 1, the first-order step (the
    // default), or 2, Heun's predictor-corrector (see SetStepOrder).
    std::int32_t stepOrder_ = 1;
    // Coefficients of the attached frames, which depend on the geometry only:
    // worked out by BuildSystemMatrix and reused by UpdateSystemMatrix (in the
    // packed and fast modes). Shared by copies; a rebuild drops this model's
    // reference and the next fill makes new ones.
    SharedCoefficients attachedCoefficients_;
    // The factored system of the attached frames (GaussFactor), made by the
    // first solve after BuildSystemMatrix, that is when the model is built or
    // rebuilt and at a run's start; every later solve only substitutes the
    // new right-hand side. Shared by copies like the coefficients; never in a
    // checkpoint (a restored model is built, and so factored, anew).
    std::shared_ptr<const GaussFactors> factors_;
};

// The model. Every member of its state lives in TubeModelState, so that a
// copy for a step takes each one; the matrix, declared here, is the one
// thing it leaves out.
class TubeModel : public TubeModelState {
  public:
    TubeModel();  // the default parameters, rebuilt and solved

    // A model of checked parameters (see CheckPanel), rebuilt and solved;
    // nothing when its system is singular.
    static std::optional<TubeModel> Build(const TubeParams& p,
                                          EvaluationMode mode = EvaluationMode::Packed);

    // --- parameters (change only through ApplyParams) ---
    const TubeParams& Params() const { return params_; }

    // --- the system ---
    // The matrix of the system of circulations, n rows of n + 1 (the
    // right-hand side last): filled by BuildSystemMatrix and
    // UpdateSystemMatrix and read, not changed, by SolveSystem. A copy for a
    // step has none until its first fill.
    TFloatMatr Matrix;

    // A copy of this model for a step or a rebuild, which fill the matrix
    // anew before they solve, or for reading the field (which needs no
    // matrix): everything but the matrix, whose storage it leaves out, with
    // the attached frames' coefficients shared (read-only) rather than
    // copied. Stepping it gives the bits of stepping this model.
    // A plain copy takes the matrix too.
    TubeModel CopyForStep() const;
    // The attached frames' coefficients of the system as the packed and
    // fast modes keep them between fills (the same object in every copy of
    // one geometry); null until such a fill, after a rebuild.
    const TFloatMatr* AttachedCoefficients() const { return attachedCoefficients_.get(); }

    // The road of "Применить" after its checks passed: the parameters
    // stored, then RebuildModel, BuildSystemMatrix and SolveSystem, all on a
    // copy of this model. When the system is solved the copy takes this
    // one's place; when it is singular this model stays exactly as it was.
    SolveStatus ApplyParams(const TubeParams& p);

    // Empties the free frames, discretizes anew, takes HCutoff and HMargin
    // from H and resets the step, the time and the average-speed samples.
    // Matrix and Gammas are left for the caller to build and solve.
    void RebuildModel();
    void Discretize();

    // The matrix without the free frames (after a rebuild, at a run's start);
    // the factors of the former system are dropped.
    void BuildSystemMatrix();
    // The matrix with the free frames' share in the right-hand side (the
    // coefficients are those of BuildSystemMatrix, bit for bit).
    void UpdateSystemMatrix();
    // Gammas := the solution: the coefficients factored once (by the first
    // solve after BuildSystemMatrix; a tiny pivot is met there), then the
    // right-hand side substituted, to GaussSolve's bits on the whole matrix.
    // When the system is singular, Gammas hold what the elimination left
    // (their former values for a tiny pivot). A matrix not of the present
    // size (a copy for a step before any fill) is no system: Singular, with
    // Gammas and the matrix untouched.
    SolveStatus SolveSystem();
    // The factors the solves use; null before the first solve of a build.
    const GaussFactors* SystemFactors() const { return factors_.get(); }
    // The prescribed normal speed of the whole flow (frames and stream) at
    // calculation point i.
    Real PrescribedNormalSpeed(std::int32_t i) const;
    // Right-hand side of row i without the free frames: what the frames'
    // normal speed must be there, the prescribed one less the stream's
    // (StreamSpeed n.x). With no stream it is PrescribedNormalSpeed's bits.
    Real FramesNormalSpeed(std::int32_t i) const;
    // The frames' velocity v with the model's stream added (see the free
    // function below).
    T3dVector WithStream(const T3dVector& v) const {
        return tarvelon::WithStream(v, params_.StreamSpeed);
    }

    // Velocity of the flow at p: attached frames with Gammas and free frames
    // with their own Gamma, a frame left out when a vertex of it lies nearer
    // than HCutoff to p, and the stream. In the exact modes the formulas as
    // plainly written; in the fast mode its double-precision sums.
    T3dVector VelocityAt(const T3dPoint& p) const;

    // One time step of size dt: free frames moved with the velocity of the
    // configuration at the step's start and kept off the wall, new frames
    // broken away at every SheddingFrames entry, frames past the middle of the
    // bore dropped (and, with a stream, those farther downstream than
    // kStreamDropLengths tube lengths), ModelStep and ModelTime advanced. A
    // dt that is not a positive finite number is refused (false) before
    // anything changes.
    // The caller then runs UpdateSystemMatrix and SolveSystem.
    bool MakeTimeStep(Real dt);
    // The order of RunStep's move of the free frames (checked by
    // CheckStepOrder): 1, MakeTimeStep, the default; 2, Heun's scheme: a
    // trial step of the first order with its circulations solved, then the
    // step again from the start with the mean of each target's velocity at
    // its start and at its trial point in the trial configuration (the wall
    // rule and the break-away as in MakeTimeStep, the tracers moved in the
    // final step only). At order 2 a singular trial system leaves the model
    // as it was (StepStatus::Singular).
    void SetStepOrder(std::int32_t order) { stepOrder_ = order; }
    std::int32_t GetStepOrder() const { return stepOrder_; }
    StepConstants MakeStepConstants(Real dt) const;
    // Keeps the moved representative point P of a frame that was at A out of
    // the wall zone: stops it short of the first boundary met and slides it
    // along that boundary. Changes P.x and P.y only.
    void AdjustForWall(const T3dPoint& A, T3dPoint& P, const StepConstants& k) const;

    // The frozen-field estimate of capture (fast; a steady-state view beside
    // the tracers): the first release of each source of the setup (count
    // points) followed without diffusion along the streamlines of the field
    // of the configuration now, in steps of dt with the tracers' sub-steps
    // and wall rule, until each is captured or escaped (the setup's depth,
    // radius and age limit) or `steps` steps have passed (then it is in
    // flight). One figure a source; each point's path is its own, so the
    // bits are the same for any number of threads.
    std::vector<CaptureFigures> FrozenCapture(const TracerSetup& setup, Real dt,
                                              std::int32_t steps) const;

    // The start of a run: step, time, samples and free frames reset, the system
    // built and solved for the attached frames alone.
    SolveStatus ResetRun();
    // A whole step of a run, the one the window and the batch tool both take:
    // MakeTimeStep, UpdateSystemMatrix, SolveSystem, AccumulateAvgSpeed and
    // AccumulateAverages (nothing is sampled when the system is singular);
    // StillSteps counts on or starts again.
    StepStatus RunStep(Real dt);

    // Folds the velocity at every probe point into its running mean.
    void AccumulateAvgSpeed();
    // New probe points (at most kMaxAvgSpeedPoints when enabled; none when
    // disabled); the means restart, and so do their time averages.
    void SetAvgSpeedPoints(bool enabled, const T3dPointArray& points);

    // What the run averages in time from now on (a checked setup); every
    // time average restarts. A setup without T0 averages nothing.
    void SetAveraging(const AveragingSetup& setup);
    // Empties the time averages (a run's start, a rebuild).
    void RestartAverages();
    // After a step: the samples the setup asks for at this step's time and
    // number (see TimeAverages.h).
    void AccumulateAverages();
    // What the run releases from now on (a setup checked by CheckTracerSetup
    // against these parameters), or no tracers; the tracers and their counts
    // restart.
    void SetTracers(const std::optional<TracerSetup>& setup);
    // Empties the tracers and their counts (a run's start, a rebuild).
    void RestartTracers();
    // The velocity at many points at once, on every core, through the
    // evaluation mode; out.size() must equal points.size(). The exact modes
    // give each point VelocityAt's bits.
    void VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out) const;
    // The field as it stands, packed once for many evaluations in a row (a
    // flow line): each gives VelocityAt's bits in the exact modes. Valid until
    // the frames or circulations change, or the next step, matrix fill,
    // VelocitiesAt or Field on the same thread.
    const FieldView& Field() const;

    // How the step, the matrix fill and VelocitiesAt evaluate the field (see
    // Evaluation.h). The exact modes give the same bits.
    void SetEvaluationMode(EvaluationMode mode) { mode_ = mode; }
    EvaluationMode GetEvaluationMode() const { return mode_; }
    // The tree mode's tolerance (default kDefaultTreeTolerance): a bad one is
    // refused with a message and changes nothing.
    Result<TreeSettings> SetTreeTolerance(double tolerance);
    const TreeSettings& GetTreeSettings() const { return tree_; }
    // The mode with its settings (the tolerance kept in every mode); one
    // with a bad tolerance is refused with a message and changes nothing.
    RunMode GetRunMode() const { return {mode_, tree_.tolerance}; }
    Result<TreeSettings> SetRunMode(const RunMode& mode);

    // Shares the targets of every step (moves, right-hand side, the samples
    // of the average speed) among processes that each hold this whole model
    // and step it in lockstep (see StepSplit.h); the same bits as without.
    // Null, the default, evaluates everything here. Not owned; a copy of the
    // model shares it. VelocityAt, VelocitiesAt and Field stay local, so one
    // process alone may call them.
    void SetStepSplit(const StepSplit* split) { split_ = split; }
    const StepSplit* GetStepSplit() const { return split_; }

  private:
    explicit TubeModel(const TubeParams& p, EvaluationMode mode);
    explicit TubeModel(const TubeModelState& state) : TubeModelState(state) {}
    // RebuildModel, BuildSystemMatrix, SolveSystem.
    SolveStatus Rebuild();
    template <class Velocity>
    void AdjustForWallWith(const T3dPoint& A, T3dPoint& P, const StepConstants& k,
                           const Velocity& velocity) const;
    void FillMatrix(bool withFreeFrames);
    // MakeTimeStep's work: the targets (free frames, then the break-away
    // points) moved with `given` velocities when given, else with those of
    // the configuration at the start; with movedTo, every target's moved
    // point 0 and the velocity it moved with, before any frame is dropped.
    bool StepFrames(Real dt, const T3dVectorArray* given, T3dPointArray* movedTo,
                    T3dVectorArray* movedWith);
    // RunStep's move at order 2; false (and the status) when refused.
    bool MakeSecondOrderStep(Real dt, StepStatus& status);
    // The tracers' part of MakeTimeStep: release, move in the frozen field,
    // random walk, classification (k.dt is the step's size).
    void MoveTracers(const FieldView& field, const StepConstants& k);
    // One tracer's move over k.dt by Heun's scheme in sub-steps, each no
    // longer than carries it H/2, with the wall rule in its meridian plane.
    T3dPoint AdvanceTracer(const FieldView& field, const StepConstants& k,
                           const T3dPoint& start) const;
    void KeepTracerOffWall(const FieldView& field, const T3dPoint& from, T3dPoint& to,
                           const StepConstants& k) const;
    // Captured, escaped (age: time since its release) or still in flight.
    TracerState TracerFate(const TracerSetup& setup, const T3dPoint& p, Real age) const;
    // VelocitiesAt's bits, shared among the processes of a step split.
    void SampleVelocities(std::span<const T3dPoint> points, std::span<T3dVector> out) const;
};

// For the run's reports and the window's status bar: "" while the flow
// changes; once it has stopped, a short text with the step it stopped at
// ("поток застыл с шага 312").
std::string FlowStoppedText(const TubeModelState& model);
// That text for a run that stopped changing at `step`.
std::string FlowStoppedText(std::int32_t step);
// The step the flow stopped changing at, once it has (what
// PointAverages::Verdict takes to withhold every error).
std::optional<std::int32_t> StillSince(const TubeModelState& model);

// Whether `after` differs from `before` by no more than kStillChange of the
// largest magnitude in `after` at every index (lengths that differ: no).
bool StillSolution(std::span<const Real> before, std::span<const Real> after);

// A free frame's ring of n ribs rebuilt about the axis from its point 0, as
// every step builds the moved frames.
void BuildRing(TVortexFrame& frame, std::int32_t n, const T3dPoint& p0);
// Whether the frame is, bit for bit, the ring BuildRing makes from its point
// 0 and number of ribs (so that those two describe it whole).
bool IsBuiltRing(const TVortexFrame& frame);

// Whether a vertex of the frame lies strictly nearer than h to p (the cut-off
// test of the velocity field), decided exactly as comparing the distance.
bool FrameWithinCutoff(const TVortexFrame& frame, const T3dPoint& p, Real h, Real hSquared);

}  // namespace tarvelon
