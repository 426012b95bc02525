// The run's settings, described once: the table below gives each setting a
// name, its form, the command-line option that gives it and the form of its
// value there, its help, its default, its range and the message of a value
// that does not read or lies outside it, its key in the sweep file and in
// the case file, and the case file version that introduced it. The batch
// tool's options and --help are made from the rows (the rows without a sweep
// or case key are the command line's alone); the readers of the options, the
// sweep file and the case file take each default, range and message from
// them.
//
// Adding a run setting: one row here (in the place its option takes in
// --help), its field in Options (batch/include/tarvelon/batch/BatchOptions.h) with one line of
// BatchOptions.cpp's binding, and its use (ARCHITECTURE.md has the recipe).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"
#include "tarvelon/model/Tracers.h"

namespace tarvelon {

// How a setting is given on the command line.
enum class SettingForm {
    Value,     // --dt 0.04
    Repeated,  // --probe X,Y,Z, any number of times
    Switch,    // --json
};

// The values a setting takes, both ends included.
struct SettingRange {
    Real lo, hi;
};

struct RunSettingInfo {
    const char* name;  // the row: "dt", "tracer-rate"
    SettingForm form;
    const char* flag;                // "--dt"
    const char* typeName = nullptr;  // the value's form in --help, "SECONDS"; null for a switch
    std::string help{};              // the option's text in --help
    // The value when the setting is not given, as typed; empty when there is
    // none (or it depends on the case).
    std::string defaultText{};
    std::optional<SettingRange> range{};
    // What the option takes, for the message of a value that does not read
    // or lies outside the range: "--steps takes a whole number of steps, 0
    // or more, got \"x\"".
    std::string takes{};
    const char* sweepKey = nullptr;  // "dt", "tracers.rate"; null: not in a sweep file
    const char* caseKey = nullptr;   // "run.dt"; null: not in a case file
    // The version of the case file that introduced caseKey.
    int since = 1;
};

// The rows in the order of --help.
std::span<const RunSettingInfo> RunSettingTable();
// The row of that name, or of that option ("--dt"); null when there is none.
const RunSettingInfo* FindRunSetting(std::string_view name);
const RunSettingInfo* FindRunSettingByFlag(std::string_view flag);
// The row of that name, which must be in the table.
const RunSettingInfo& RunSetting(std::string_view name);

// An argument in a message: quoted, a very long one cut (in the message, not
// in the check).
std::string QuotedArgument(std::string_view text);
// "--steps takes a whole number of steps, 0 or more, got \"x\"".
std::string SettingRefusal(const RunSettingInfo& row, std::string_view text);
// The option's text read as a whole number (or a number) within the row's
// range; otherwise its refusal.
Result<std::int64_t> ReadWholeSetting(const RunSettingInfo& row, std::string_view text);
Result<Real> ReadRealSetting(const RunSettingInfo& row, std::string_view text);
// The range as the sweep file's reader words it: "a whole number from 1 to 2
// expected".
std::string WholeRangeText(std::int64_t lo, std::int64_t hi);

}  // namespace tarvelon
