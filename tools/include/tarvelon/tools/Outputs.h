// Everything a run can write out, by name, in one table: the summary, the
// velocity probes and flow line a run was asked for, the reports exactly as
// the window shows them, and the whole state as JSON. The batch tool chooses
// its outputs here; a new export is one more row.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/tools/Json.h"

namespace tarvelon {

enum class OutputKind {
    Summary,  // the short account of the model, written when no report is named
    Extra,    // what the run measured besides the model (probes, the flow line)
    Report,   // a report text of the window
    Json,     // the whole state with the extras, as one JSON object
};

struct OutputInfo {
    const char* name;  // "free-frames"
    OutputKind kind;
    const char* description;
    // The text, whole lines without a line end after the last; "" when there
    // is nothing to write (an extra the run was not asked for).
    std::string (*text)(const TubeModel& model, const RunExtras& extras);
};

std::span<const OutputInfo> Outputs();
const OutputInfo* FindOutput(std::string_view name);
// The names of the rows of one kind, joined by ", ".
std::string OutputNames(OutputKind kind);

// The reports named, by their texts, as RunExtras carries them into JSON.
void AddReports(const TubeModel& model, std::span<const std::string> names, RunExtras& extras);

}  // namespace tarvelon
