// Everything a run can write out, by name, in one table: the summary, the
// velocity probes and flow line a run was asked for, the reports exactly as
// the window shows them, the whole state as JSON, and the files a run writes
// (the ParaView series, the history, the checkpoint, the field). The batch
// tool's options and help, a sweep's "outputs" keys and the window's menu
// items read their names here; a new output is one more row (a file output
// also needs its part in RunRecorder, or its writer at the end of a run).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tarvelon/io/Json.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

enum class OutputKind {
    Summary,  // the short account of the model, written when no report is named
    Extra,    // what the run measured besides the model (probes, the flow line)
    Report,   // a report text of the window
    Json,     // the whole state with the extras, as one JSON object
    File,     // a file or folder the run writes (RunRecorder or at the end)
};

struct OutputInfo {
    const char* name;  // "free-frames"
    OutputKind kind;
    const char* description;
    // The text, whole lines without a line end after the last; "" when there
    // is nothing to write (an extra the run was not asked for). Null for a
    // file.
    std::string (*text)(const TubeModel& model, const RunExtras& extras);
    // A file's option of the batch tool ("--history"), its key in a sweep's
    // "outputs" and its item in the window's "Файл" menu; null where it has
    // none.
    const char* option = nullptr;
    const char* sweepKey = nullptr;
    const char* menuItem = nullptr;
};

std::span<const OutputInfo> Outputs();
const OutputInfo* FindOutput(std::string_view name);
// The names of the rows of one kind, joined by ", ".
std::string OutputNames(OutputKind kind);
// A file output by its option, or by its sweep key.
const OutputInfo& FileOutput(std::string_view name);
// The sweep keys of the file outputs, joined by ", ".
std::string SweepOutputKeys();

// The reports named, by their texts, as RunExtras carries them into JSON.
void AddReports(const TubeModel& model, std::span<const std::string> names, RunExtras& extras);

}  // namespace tarvelon
