// The ways the model can evaluate its velocity field in bulk: in a time step,
// in the fill of the system's matrix and in VelocitiesAt. The exact modes give
// the same bits as each other and keep the stated order of evaluation; a mode
// that does not is labelled wherever its results appear.
//
// Adding a mode: a value here with its name, a class derived from Evaluation
// in model/src, and one case in EvaluationFor (model/src/Evaluation.cpp).
#pragma once

#include <optional>
#include <string_view>

namespace tarvelon {

enum class EvaluationMode {
    Plain,   // every formula as plainly written; the reference for the others
    Packed,  // a packed copy of the frames, each number worked out once (same bits)
};

// "plain", "packed".
const char* EvaluationModeName(EvaluationMode mode);
std::optional<EvaluationMode> FindEvaluationMode(std::string_view name);
// Whether the mode gives the exact (80-bit, stated order) results.
bool IsExact(EvaluationMode mode);

}  // namespace tarvelon
