// The parameters of the flow region, described once: the table below gives
// each its name, kind, default text, the field of TubeParams that stores it
// and its checks with their messages, in the order "Применить" runs them. The
// defaults of TubeParams, the checks, the batch tool's --set, the JSON output
// and the window's panel all read this table.
//
// Adding a parameter: a field of TubeParams, one row of the table in
// Params.cpp with its checks, the format version that introduces it and its
// place on the window's panel, and the English of its texts in
// core/src/MessagesEn.inc (ARCHITECTURE.md has the whole recipe).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"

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
    // A uniform stream (StreamSpeed, 0, 0) added to the frames' velocity,
    // along +x: away from the end face. 0, the default, is still air.
    Real StreamSpeed{};
    // The through-flow disk: its sectors (0: half of CircleRibsCount) and
    // how many equal parts each of its three radial bands (0 to 0.45 R,
    // 0.77 R and R) is split into. The defaults give the three bands of
    // CircleRibsCount / 2 sectors.
    std::int32_t DiskSectors{};
    std::int32_t DiskBandSplit{};
    // How far in front of the disk (x = 0) the free frames in the bore go:
    // a frame goes once it lies wholly at x <= DropDistance. 0, the default,
    // drops it only behind the disk's plane, where the disk's conditions,
    // held at its calculation points, cannot hold the field a frame brings
    // so near; a distance of a few ring spacings keeps the disk's flux.
    Real DropDistance{};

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

// Where the window's panel of parameters shows a row. None: nowhere (the row
// is set by a case file or --set); Column: an edit box after its caption, in
// the panel's column; Check: a check box carrying its caption (a boolean);
// Pair: an edit box after its caption, side by side with the other Pair rows
// of its line.
enum class PanelPlace { None, Column, Check, Pair };

struct ParamPanel {
    PanelPlace place = PanelPlace::None;
    // The panel's lines go down in the order of this number (in tens, so
    // that a row can go between two); Pair rows of one number share a line,
    // in the table's order.
    int line = 0;
    const char* control = nullptr;  // the control's object name: "edTubeLength"
    // The caption (MsgKey, shown in the window's language); "\n" breaks it.
    const char* caption = nullptr;
    const char* hint = nullptr;       // the caption's tooltip (MsgKey), or null
    const char* enabledBy = nullptr;  // the boolean row whose box enables the control
};

struct ParamInfo {
    const char* name;         // as in the model: "TubeLength"
    const char* defaultText;  // the panel's text at start; "true"/"false" for a boolean
    ParamField field;
    // The message for a text that is not a number; null when such a text
    // reads as 0 and the checks report it.
    const char* unreadableMessage;
    std::vector<ParamCheck> checks;
    // The version of the case and checkpoint format that introduced the row.
    // A file of an older version may lack it and then reads the default; a
    // sweep's run id names it only when it is not at its default.
    int since = 1;
    ParamPanel panel{};

    ParamKind kind() const { return static_cast<ParamKind>(field.index()); }
};

// The rows in the order they are stored, shown and checked.
std::span<const ParamInfo> ParamTable();
const ParamInfo* FindParam(std::string_view name);
// The newest `since` of the rows.
int NewestParamVersion();

// For tests of a grown model: while it lives, ParamTable() is the given
// table (which must outlive it). One at a time, on one thread.
class ScopedParamTable {
  public:
    explicit ScopedParamTable(std::span<const ParamInfo> table);
    ~ScopedParamTable();
    ScopedParamTable(const ScopedParamTable&) = delete;
    ScopedParamTable& operator=(const ScopedParamTable&) = delete;

  private:
    std::span<const ParamInfo> previous_;
};

// The stored value of one parameter, for reports and JSON.
ParamValueType ParamValue(const TubeParams& p, const ParamInfo& info);
// Stores a value of the row's kind (anything else is ignored).
void SetParamValue(TubeParams& p, const ParamInfo& info, const ParamValueType& value);
// The row's default value (its default text, read).
ParamValueType ParamDefault(const ParamInfo& info);
// The same value, a real by its bits (-0 is not 0).
bool SameParamValue(const ParamValueType& a, const ParamValueType& b);
// Every row's value the same, reals by their bits.
bool SameParams(const TubeParams& a, const TubeParams& b);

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

inline constexpr const char* kTooFineMessage =
    MsgKey("Слишком мелкая дискретизация: больше 4000 рамок или 2000000 отрезков!");

// The panel's texts read as values, nothing checked yet: a number by the
// number rule, a check box "true" or anything else (false). A text that does
// not read leaves 0 in its field; `unreadable` names the first such row.
struct PanelValues {
    TubeParams params;
    std::optional<std::size_t> unreadable;  // a row of ParamTable()
};
PanelValues ReadPanel(const PanelInput& input);
// One row's text into its field, as ReadPanel reads it; false (0 in the
// field) when a number does not read.
bool ReadParamText(const ParamInfo& info, std::string_view text, TubeParams& params);
// How many texts ReadParamText has read in this process: the tests show with
// it that values handed over as values are never formatted and read again.
std::uint64_t ParamTextsRead();

// The checks of "Применить" on values, in the table's order, stopping at the
// first failure; the model-size check comes last. (Whether the system of the
// new model can be solved is known only once it is built:
// TubeModel::ApplyParams reports that.) Case files, checkpoints, sweeps and
// the batch tool hand their values here; only typed text goes through
// ReadPanel first.
Result<TubeParams> CheckParams(const TubeParams& params);

// ReadPanel, then the checks in the order "Применить" runs them: the rows
// above the first unreadable one are checked, then that row's message (its
// own, or what its first check says of 0). Reads nothing else; the caller
// stores the result.
Result<TubeParams> CheckPanel(const PanelInput& input);
// The same checks on values already read (a case file's parameters).
Result<TubeParams> CheckPanelValues(const PanelValues& values);

// The message of a row whose text is not a number.
const char* UnreadableMessage(const ParamInfo& info);

}  // namespace tarvelon
