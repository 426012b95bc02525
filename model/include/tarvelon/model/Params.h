// The parameters of the flow region, described once: the table below gives
// each its name, kind, default text, the field of TubeParams that stores it
// and its checks with their messages, in the order "Применить" runs them. The
// defaults of TubeParams, the checks, the batch tool's --set, the JSON output
// and the window's panel all read this table.
//
// Adding a parameter: a field of TubeParams, one row of the table in
// Params.cpp with its checks, and its control in the window's panel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

struct TubeParams {
    // The table's defaults (read from it once).
    TubeParams();

    Real TubeLength{};
    Real TubeRadius{};
    Real TubeRadiusOuter{};
    Real TubeSpeed{};
    std::int32_t CircleCount{};
    std::int32_t CircleRibsCount{};
    Real H{};
    bool HasInflow{};
    Real InflowR1{};
    Real InflowR2{};
    Real InflowSpeed{};

    bool operator==(const TubeParams&) const = default;

  private:
    struct FromTable {};
    explicit TubeParams(FromTable);
    static const TubeParams& Defaults();
};

// In the order of ParamField's alternatives.
enum class ParamKind { Real, Integer, Boolean };

// Where a parameter is stored in TubeParams; its type gives the kind.
using ParamField = std::variant<Real TubeParams::*, std::int32_t TubeParams::*, bool TubeParams::*>;
using ParamValueType = std::variant<Real, std::int32_t, bool>;

// One check of "Применить": holds() sees the rows read so far, its own
// included (a check looks at no later row).
struct ParamCheck {
    bool (*holds)(const TubeParams& p);
    const char* message;
};

struct ParamInfo {
    const char* name;         // as in the model: "TubeLength"
    const char* defaultText;  // the panel's text at start; "true"/"false" for a boolean
    ParamField field;
    // The message for a text that is not a number; null when such a text
    // reads as 0 and the checks report it.
    const char* unreadableMessage;
    std::vector<ParamCheck> checks;

    ParamKind kind() const { return static_cast<ParamKind>(field.index()); }
};

// The rows in the order they are stored, shown and checked.
std::span<const ParamInfo> ParamTable();
const ParamInfo* FindParam(std::string_view name);

// The stored value of one parameter, for reports and JSON.
ParamValueType ParamValue(const TubeParams& p, const ParamInfo& info);

// What the panel holds when "Применить" is pressed: the text of each control
// by table row, a check box's state written "true" or "false".
struct PanelInput {
    std::vector<std::string> texts;

    // The panel as it is at start.
    static PanelInput Defaults();
    // The text of the named parameter (which must be in the table).
    std::string& text(std::string_view name);
    const std::string& text(std::string_view name) const;
    void SetChecked(std::string_view name, bool on) { text(name) = on ? "true" : "false"; }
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
// (Whether the system of the new model can be solved is known only once it
// is built: TubeModel::ApplyParams reports that.)
CheckResult CheckPanel(const PanelInput& input);

}  // namespace tarvelon
