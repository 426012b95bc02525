#include "Evaluation.h"

#include <algorithm>

#include "DoubleEvaluation.h"
#include "PackedEvaluation.h"
#include "PlainEvaluation.h"
#include "TreeEvaluation.h"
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
    {EvaluationMode::Tree, "tree", false},
};

// A mode without a row in the table is described as the first one, plain, and so counts as exact.
const ModeName& Describe(EvaluationMode mode) {
    for (const ModeName& m : kModes) {
        if (m.mode == mode) {
            return m;
        }
    }
    return kModes[0];
}

}  // namespace

// The indices of mine apply to points and out alike, so both must reach mine.end. Each pass writes
// its own element, but VelocityAt runs on several threads at once and must allow that.
void FieldView::VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out,
                             SliceRange mine) const {
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(mine.begin);
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t i = first; i < last; ++i) {
        out[static_cast<std::size_t>(i)] = VelocityAt(points[static_cast<std::size_t>(i)]);
    }
}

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
    return IsExact(mode) ? "exact" : Describe(mode).name;
}

// Plain and packed both give "exact"; double gives, for example, "double (scalar)" in a build
// without the vector library.
std::string PrecisionLabel(EvaluationMode mode) {
    std::string label = PrecisionName(mode);
    if (!IsExact(mode)) {
        label += " (";
        label += VectorPathName();
        label += ")";
    }
    return label;
}

const char* PrecisionName(const RunMode& mode) {
    return PrecisionName(mode.evaluation);
}

std::optional<EvaluationMode> FindPrecision(std::string_view name) {
    for (const ModeName& m : kModes) {
        if (name == PrecisionName(m.mode)) {
            return m.exact ? EvaluationMode::Packed : m.mode;
        }
    }
    return std::nullopt;
}

bool SameResults(const RunMode& a, const RunMode& b) {
    if (IsExact(a.evaluation) || IsExact(b.evaluation)) {
        return IsExact(a.evaluation) == IsExact(b.evaluation);
    }
    return a.evaluation == b.evaluation &&
           (a.evaluation != EvaluationMode::Tree || a.treeTolerance == b.treeTolerance);
}

Result<RunMode> CheckRunMode(const RunMode& mode) {
    if (const Result<TreeSettings> tree = TreeSettingsFor(mode.treeTolerance); !tree.ok()) {
        return Failure{tree.message()};
    }
    return mode;
}

SliceRange RowsHere(const StepSplit* split, std::size_t rows) {
    return split == nullptr ? SliceRange{0, rows} : split->Slice(rows);
}

// Rows inside mine stay untouched. attached needs at least as many rows as matrix, none longer
// than its counterpart.
void CopyCoefficientsElsewhere(SliceRange mine, const TFloatMatr& attached, TFloatMatr& matrix) {
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        if (i < mine.begin || i >= mine.end) {
            std::copy(attached[i].begin(), attached[i].end(), matrix[i].begin());
        }
    }
}

// Every row must hold rows + 1 values, and firstColumn must not exceed that, or the unsigned
// subtraction wraps. With 4 rows and firstColumn 3, two columns travel and row 2 starts at buffer
// index 4.
void GatherColumns(const StepSplit& split, TFloatMatr& matrix, std::size_t firstColumn) {
    const std::size_t rows = matrix.size();
    const std::size_t columns = rows + 1 - firstColumn;
    std::vector<Real> buffer(rows * columns);
    const SliceRange mine = split.Slice(rows);
    for (std::size_t i = mine.begin; i < mine.end; ++i) {
        std::copy(matrix[i].begin() + static_cast<std::ptrdiff_t>(firstColumn), matrix[i].end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(i * columns));
    }
    split.AllGather(buffer.data(), columns * sizeof(Real), rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(i * columns);
        std::copy(from, from + static_cast<std::ptrdiff_t>(columns),
                  matrix[i].begin() + static_cast<std::ptrdiff_t>(firstColumn));
    }
}

// The objects are built once, on the first call, and last until the program ends, so callers may
// keep the reference.
const Evaluation& EvaluationFor(EvaluationMode mode) {
    static const PlainEvaluation plain;
    static const PackedEvaluation packed;
    static const DoubleEvaluation fast;
    static const TreeEvaluation tree;
    switch (mode) {
        case EvaluationMode::Plain:
            return plain;
        case EvaluationMode::Packed:
            return packed;
        case EvaluationMode::Double:
            return fast;
        case EvaluationMode::Tree:
            return tree;
    }
    return packed;
}

}  // namespace tarvelon
