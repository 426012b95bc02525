// The eleven parameters of the flow region, described once: their names, the
// control that edits each, its label and default text. The panel, the checks
// of "Применить", the batch tool and the JSON output all read this table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

struct TubeParams {
    Real TubeLength = 1.0L;
    Real TubeRadius = 0.2L;
    Real TubeRadiusOuter = 0.5L;
    Real TubeSpeed = -1.0L;
    std::int32_t CircleCount = 12;
    std::int32_t CircleRibsCount = 16;
    Real H = 0.02L;
    bool HasInflow = true;
    Real InflowR1 = 0.32L;
    Real InflowR2 = 0.38L;
    Real InflowSpeed = 0.5L;
};

enum class ParamKind { Real, Integer, Boolean };

// Index of each parameter in the table, in the order they are stored.
enum class ParamId : int {
    TubeLength,
    TubeRadius,
    TubeRadiusOuter,
    TubeSpeed,
    CircleCount,
    CircleRibsCount,
    H,
    HasInflow,
    InflowR1,
    InflowR2,
    InflowSpeed,
};

inline constexpr int kParamCount = 11;

struct ParamInfo {
    ParamId id;
    const char* name;  // as in the model: "TubeLength"
    ParamKind kind;
    const char* control;      // "edTubeLength", "cbHasInflow"
    const char* label;        // the caption next to the control
    const char* defaultText;  // the control's text at start; "" for the check box
};

const std::array<ParamInfo, kParamCount>& ParamTable();
const ParamInfo* FindParam(std::string_view name);

// The stored value of one parameter, for reports and JSON.
std::variant<Real, std::int32_t, bool> ParamValue(const TubeParams& p, ParamId id);

// What the panel holds when "Применить" is pressed: the text of each edit box
// by parameter (the HasInflow slot is unused) and the check box state.
struct PanelInput {
    std::array<std::string, kParamCount> texts;
    bool hasInflow = true;

    // The panel as it is at start.
    static PanelInput Defaults();
    std::string& text(ParamId id) { return texts[static_cast<int>(id)]; }
    const std::string& text(ParamId id) const { return texts[static_cast<int>(id)]; }
};

struct CheckResult {
    std::optional<TubeParams> params;  // set when every check passed
    std::string message;               // the first failed check's message otherwise
    bool ok() const { return params.has_value(); }
};

inline constexpr const char* kTooFineMessage =
    "Слишком мелкая дискретизация: больше 4000 рамок или 2000000 отрезков!";

// Reads and checks the panel in the order of the "Применить" button, stopping
// at the first failure. Reads nothing else; the caller stores the result.
CheckResult CheckPanel(const PanelInput& input);

}  // namespace tarvelon
