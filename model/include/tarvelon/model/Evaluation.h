// The ways the model can evaluate its velocity field in bulk: in a time step,
// in the fill of the system's matrix and in VelocitiesAt. The exact modes give
// the same bits as each other and keep the stated order of evaluation; a mode
// that does not is labelled wherever its results appear.
//
// Adding a mode: a value here with its name, a class derived from Evaluation
// in model/src, and one case in EvaluationFor (model/src/Evaluation.cpp); a
// mode with settings of its own keeps them in RunMode, checked in
// CheckRunMode and written and read by RunModeJson / ReadRunMode (the JSON
// module).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"
#include "tarvelon/model/StepSplit.h"

namespace tarvelon {

enum class EvaluationMode {
    Plain,   // every formula as plainly written; the reference for the others
    Packed,  // a packed copy of the frames, each number worked out once (same bits)
    Double,  // the fast mode: the velocity sums in double precision on vector lanes
    Tree,    // the fast mode with the far free rings through a treecode (TreeSettings)
};

// The tree mode's accuracy. The far free rings of a cluster are replaced by
// proxy rings at (degree + 1)^2 Chebyshev points of the cluster's box in
// (x, r). Targets in the plane z = 0 taken together are grouped in clusters
// too: a pair of clusters is far when the sum of their radii is below theta
// times the distance of their centres in the meridian plane; a target taken
// alone, when the ring cluster's radius is below pointTheta times its
// distance. The tolerance is relative to a velocity scale: the largest speed
// of the field among the targets of a step (the free frames' points 0); the
// rest is chosen for it (TreeSettingsFor).
struct TreeSettings {
    double tolerance = 1e-6;
    std::int32_t degree = 0;
    double theta = 0;
    double pointTheta = 0.5;
};
inline constexpr double kDefaultTreeTolerance = 1e-6;
inline constexpr double kMinTreeTolerance = 1e-10;
inline constexpr double kMaxTreeTolerance = 1e-2;
// The two bounds as every message and help text words them.
inline constexpr const char* kTreeToleranceRange = "from 1e-10 to 0.01";
// The degree and theta for a tolerance from kMinTreeTolerance to
// kMaxTreeTolerance; anything else is refused with a message.
Result<TreeSettings> TreeSettingsFor(double tolerance);

// A run's evaluation mode with its settings, as one value: what a case, a
// checkpoint, a run request, a sweep and the window carry. The tree mode's
// settings are its tolerance (TreeSettingsFor chooses the rest); the other
// modes have none, and the tolerance is kept whatever the mode (a switch to
// the tree mode and back keeps it).
struct RunMode {
    EvaluationMode evaluation = EvaluationMode::Packed;
    double treeTolerance = kDefaultTreeTolerance;
    bool operator==(const RunMode&) const = default;
};

// The velocity field of a model frozen at one moment, for many evaluations
// from any thread (TubeModel::Field).
class FieldView {
  public:
    virtual ~FieldView() = default;
    // The velocity at p, the cut-off applied, in the model's mode.
    virtual T3dVector VelocityAt(const T3dPoint& p) const = 0;
    // VelocityAt at every point (out as long as points), in parallel; a
    // mode may share work among the points, each point's sum still in one
    // fixed order whatever the number of threads.
    void VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out) const {
        VelocitiesAt(points, out, SliceRange{0, points.size()});
    }
    // The same at the points of `mine` only (the rest of out untouched),
    // each with the bits the whole call gives it: the processes of a split
    // step each take a slice of the same points.
    virtual void VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out,
                              SliceRange mine) const;
};

// "plain", "packed", "double", "tree".
const char* EvaluationModeName(EvaluationMode mode);
std::optional<EvaluationMode> FindEvaluationMode(std::string_view name);
// Whether the mode gives the exact (80-bit, stated order) results.
bool IsExact(EvaluationMode mode);
// How results of the mode are labelled: "exact", "double" or "tree".
const char* PrecisionName(EvaluationMode mode);
// The same with the vector path of the fast modes: "exact", "double (AVX3)",
// "tree (AVX3)".
std::string PrecisionLabel(EvaluationMode mode);

// The mode as files and labels tell it: "exact", "double" or "tree".
const char* PrecisionName(const RunMode& mode);
// The mode of such a name (any exact one is Packed); nothing for another.
std::optional<EvaluationMode> FindPrecision(std::string_view name);
// Whether two modes give the same results: the exact modes are one, the
// tolerance counts in the tree mode only.
bool SameResults(const RunMode& a, const RunMode& b);
// The mode, or the message of what is wrong with its settings (the
// tolerance, in every mode, through TreeSettingsFor).
Result<RunMode> CheckRunMode(const RunMode& mode);

// The instruction set the fast mode's sums run on here, as the vector library
// names it ("AVX3" for AVX-512, "AVX2", "SSE4", "SCALAR" for the portable
// loop; "scalar" in a build without the library). Paths of different widths
// may differ in the last bits.
const char* VectorPathName();
// Every path this build has that the processor can run, the best first.
std::vector<std::string> VectorPaths();
// Makes the fast mode use the named path (one of VectorPaths()), or the best
// again for an empty name; false for a name that is not there. For
// comparisons of the paths; not to be called while a step runs.
bool UseVectorPath(std::string_view name);

}  // namespace tarvelon
