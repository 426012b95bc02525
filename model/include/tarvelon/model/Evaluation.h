// The ways the model can evaluate its velocity field in bulk: in a time step,
// in the fill of the system's matrix and in VelocitiesAt. The exact modes give
// the same bits as each other and keep the stated order of evaluation; a mode
// that does not is labelled wherever its results appear.
//
// Adding a mode: a value here with its name, a class derived from Evaluation
// in model/src, and one case in EvaluationFor (model/src/Evaluation.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

enum class EvaluationMode {
    Plain,   // every formula as plainly written; the reference for the others
    Packed,  // a packed copy of the frames, each number worked out once (same bits)
    Double,  // the fast mode: the velocity sums in double precision on vector lanes
};

// The velocity field of a model frozen at one moment, for many evaluations
// from any thread (TubeModel::Field).
class FieldView {
  public:
    virtual ~FieldView() = default;
    // The velocity at p, the cut-off applied, in the model's mode.
    virtual T3dVector VelocityAt(const T3dPoint& p) const = 0;
};

// "plain", "packed", "double".
const char* EvaluationModeName(EvaluationMode mode);
std::optional<EvaluationMode> FindEvaluationMode(std::string_view name);
// Whether the mode gives the exact (80-bit, stated order) results.
bool IsExact(EvaluationMode mode);
// How results of the mode are labelled: "exact" or "double".
const char* PrecisionName(EvaluationMode mode);
// The same with the vector path of the fast mode: "exact", "double (AVX3)".
std::string PrecisionLabel(EvaluationMode mode);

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
