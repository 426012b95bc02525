// The tube model: parameters, attached frames and calculation points, the
// system of circulations, the free frames and the velocity field.
//
// Errors: operations that take outside input (the step size, new parameters)
// report a refusal by return value and leave the model exactly as it was.
// Arithmetic never raises: floating-point exceptions stay masked, so degenerate
// values become infinities or not-a-numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/model/Params.h"

namespace tarvelon {

class FieldSnapshot;

// An attached frame at whose edge free frames break away.
struct TSheddingFrame {
    std::int32_t VortexIndex = 0;
    bool atInnerTube = false;
};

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

inline constexpr const char* kStepSizeMessage = "Шаг по времени должен быть положительным числом!";
inline constexpr int kMaxAvgSpeedPoints = 100;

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

class TubeModel {
  public:
    TubeModel();  // the default parameters, rebuilt and solved
    // Checked parameters (see CheckPanel), rebuilt and solved.
    explicit TubeModel(const TubeParams& p);

    // --- parameters (change only through ApplyParams) ---
    Real TubeLength, TubeRadius, TubeRadiusOuter, TubeSpeed;
    std::int32_t CircleCount, CircleRibsCount;
    Real H;
    bool HasInflow;
    Real InflowR1, InflowR2, InflowSpeed;

    // --- state ---
    TVortexFrameArray VortexFrames;
    TCalcPointArray CalcPoints;
    std::vector<TSheddingFrame> SheddingFrames;
    TFloatMatr Matrix;
    TFloatArray Gammas;
    TVortexFrameArray FreeFrames;
    Real HCutoff = 0;
    Real HMargin = 0;
    std::int32_t ModelStep = 0;
    Real ModelTime = 0;
    std::int32_t OuterRibsCount = 0;
    std::int32_t WallCalcPointsCount = 0;
    std::int32_t InflowFirstPoint = 0;
    std::int32_t InflowLastPoint = 0;
    Real MinCalcPointRibDistance = 0;

    // --- average speed at probe points ---
    bool AvgSpeedEnabled = false;
    T3dPointArray AvgSpeedPoints;
    T3dVectorArray AvgSpeedMeans;
    std::int32_t AvgSpeedSamples = 0;

    TubeParams Params() const;

    // Stores checked parameters, then RebuildModel, BuildSystemMatrix and
    // SolveSystem (the road of "Применить" after its checks passed).
    void ApplyParams(const TubeParams& p);

    // Empties the free frames, discretizes anew, takes HCutoff and HMargin
    // from H and resets the step, the time and the average-speed samples.
    // Matrix and Gammas are left for the caller to build and solve.
    void RebuildModel();
    void Discretize();

    // The matrix without the free frames (after a rebuild, at a run's start).
    void BuildSystemMatrix();
    // The matrix with the free frames' share in the right-hand side.
    void UpdateSystemMatrix();
    // Gammas := the solution; the solver's status (0, or -1 on a tiny pivot,
    // in which case Gammas keep their former values).
    std::int16_t SolveSystem();

    // Velocity of the flow at p: attached frames with Gammas and free frames
    // with their own Gamma, a frame left out when a vertex of it lies nearer
    // than HCutoff to p.
    T3dVector VelocityAt(const T3dPoint& p) const;

    // One time step of size dt: free frames moved with the velocity of the
    // configuration at the step's start and kept off the wall, new frames
    // broken away at every SheddingFrames entry, frames past the middle of the
    // bore dropped, ModelStep and ModelTime advanced. A dt that is not a
    // positive finite number is refused (false) before anything changes.
    // The caller then runs UpdateSystemMatrix and SolveSystem.
    bool MakeTimeStep(Real dt);
    StepConstants MakeStepConstants(Real dt) const;
    // Keeps the moved representative point P of a frame that was at A out of
    // the wall zone: stops it short of the first boundary met and slides it
    // along that boundary. Changes P.x and P.y only.
    void AdjustForWall(const T3dPoint& A, T3dPoint& P, const StepConstants& k) const;

    // The start of a run: step, time, samples and free frames reset, the system
    // built and solved for the attached frames alone.
    void ResetRun();
    // A whole step of a run: MakeTimeStep, UpdateSystemMatrix, SolveSystem,
    // AccumulateAvgSpeed. False (and nothing changed) for a refused dt.
    bool RunStep(Real dt);

    // Folds the velocity at every probe point into its running mean.
    void AccumulateAvgSpeed();
    // New probe points (at most kMaxAvgSpeedPoints when enabled; none when
    // disabled); the means restart.
    void SetAvgSpeedPoints(bool enabled, const T3dPointArray& points);
    // VelocityAt for many points at once, on every core; out.size() must equal
    // points.size(). Each point's sum is the same as VelocityAt's.
    void VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out) const;

    // The step, the matrix fill and VelocitiesAt evaluate through a packed
    // copy of the frames that reuses every number it can (same bits). Off, they
    // evaluate each formula as plainly written; kept for comparison.
    void SetFastEvaluation(bool on) { fastEvaluation_ = on; }
    bool FastEvaluation() const { return fastEvaluation_; }

  private:
    void StoreParams(const TubeParams& p);
    template <class Velocity>
    void AdjustForWallWith(const T3dPoint& A, T3dPoint& P, const StepConstants& k,
                           const Velocity& velocity) const;
    // Packs the frames with their circulations into field (emptied first).
    void Snapshot(FieldSnapshot& field) const;
    bool fastEvaluation_ = true;
    // Coefficients of the attached frames, which depend on the geometry only:
    // worked out by BuildSystemMatrix and reused by UpdateSystemMatrix.
    TFloatMatr attachedCoefficients_;
    // Right-hand side of row i without the free frames.
    Real PrescribedNormalSpeed(std::int32_t i) const;
    void FillMatrix(bool withFreeFrames);
};

// Whether a vertex of the frame lies strictly nearer than h to p (the cut-off
// test of the velocity field), decided exactly as comparing the distance.
bool FrameWithinCutoff(const TVortexFrame& frame, const T3dPoint& p, Real h, Real hSquared);

}  // namespace tarvelon
