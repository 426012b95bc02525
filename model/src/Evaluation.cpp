#include "Evaluation.h"

#include "DoubleEvaluation.h"
#include "PackedEvaluation.h"
#include "PlainEvaluation.h"
#include "tarvelon/core/NamedRows.h"

namespace tarvelon {

namespace {

struct ModeName {
    EvaluationMode mode;
    const char* name;
    bool exact;
};

constexpr ModeName kModes[] = {
    {EvaluationMode::Plain, "plain", true},
    {EvaluationMode::Packed, "packed", true},
    {EvaluationMode::Double, "double", false},
};

const ModeName& Describe(EvaluationMode mode) {
    for (const ModeName& m : kModes) {
        if (m.mode == mode) {
            return m;
        }
    }
    return kModes[0];
}

}  // namespace

const char* EvaluationModeName(EvaluationMode mode) {
    return Describe(mode).name;
}

std::optional<EvaluationMode> FindEvaluationMode(std::string_view name) {
    if (const ModeName* m = FindByName(std::span<const ModeName>(kModes), name)) {
        return m->mode;
    }
    return std::nullopt;
}

bool IsExact(EvaluationMode mode) {
    return Describe(mode).exact;
}

const char* PrecisionName(EvaluationMode mode) {
    return IsExact(mode) ? "exact" : "double";
}

std::string PrecisionLabel(EvaluationMode mode) {
    std::string label = PrecisionName(mode);
    if (!IsExact(mode)) {
        label += " (";
        label += VectorPathName();
        label += ")";
    }
    return label;
}

const Evaluation& EvaluationFor(EvaluationMode mode) {
    static const PlainEvaluation plain;
    static const PackedEvaluation packed;
    static const DoubleEvaluation fast;
    switch (mode) {
        case EvaluationMode::Plain:
            return plain;
        case EvaluationMode::Packed:
            return packed;
        case EvaluationMode::Double:
            return fast;
    }
    return packed;
}

}  // namespace tarvelon
