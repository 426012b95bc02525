// Case files and checkpoints.
//
// A case (format "tarvelon-case") is what a researcher sets up: the
// parameters of the flow region by their model names, the run settings (step
// size, the probe points of the average speed, the point of "Вычислить", the
// flow line's inputs, the time averages, the tracers' setup and the
// evaluation mode) and, from the window, the display switches and the view. A checkpoint (format
// "tarvelon-checkpoint") is the case plus the state a run needs to go on: the free frames, the
// circulations, the step, the time, the running means and the time averages with their batches,
// with a checksum over every field of the file (kEveryFieldSummed).
//
// Reals are JSON numbers written with enough digits to read back as the same
// 80-bit value (non-finite values of the state as the strings "nan", "inf",
// "-inf"), so that a resumed run goes on to the same bits as one that never
// stopped. Reading checks everything before it gives anything back: the
// parameters go through the checks of "Применить" (CheckPanelValues, in their order,
// with their messages), the other inputs through their own checks, and any
// fault gives one message; nothing is half-read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvelon/io/Json.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// The format's own version; CaseVersion() is what this program writes.
// 2: the time averages (a run's "averaging" settings, and in a checkpoint
// their state). 4: passive tracers in a checkpoint's state (their setup, those
// in flight and the counts; a file without them reads as a run without
// tracers, and keeps its checksum). 5: a tree checkpoint's tolerance under
// its checksum (an older file's sum does not cover it and still reads); the
// tracer setup and the evaluation mode in a case's run settings (a file
// without them: no tracers, exact); the time averages' running means and
// scatters in place of their sums of squares (a file of an older version
// reads its squares and turns them into those; see BatchMeans::FromSquares).
// A state's "still_steps" (TubeModelState::StillSteps), when not 0, needs no
// version of its own: an older program would refuse the checksum.
inline constexpr int kCaseFormatVersion = 5;
// 6, checkpoints only: the checksum covers every field the file holds (the
// case's run settings and view, each field of the state whatever its value);
// the sum of an older checkpoint covers what it did, and it still reads. A
// case is written at CaseVersion(): nothing in it changed. The state's
// "level" (the level of the study's rule the run was made at, a label its
// outputs carry when it goes on), when not 0, needs no version of its own: it
// enters the sum only then, so the sums of files without it stay as they
// were, and an older program refuses a file with it by its sum.
inline constexpr int kEveryFieldSummed = 6;
// The version of the case files this program writes and the newest it reads: the
// newer of kCaseFormatVersion and the parameters' `since`. A file of an older
// version reads (a parameter it lacks that is newer than it keeps its
// default); a newer one is refused ("неизвестная версия").
int CaseVersion();
// The version of the checkpoints this program writes and the newest it reads:
// the newer of kEveryFieldSummed and CaseVersion().
int CheckpointVersion();
inline constexpr const char* kCaseFormat = "tarvelon-case";
inline constexpr const char* kCheckpointFormat = "tarvelon-checkpoint";

// Bounds checked before anything is allocated for them.
inline constexpr std::size_t kMaxFreeFramesInFile = 1000000;
inline constexpr std::size_t kMaxRibsPerFrameInFile = 100000;

// The inputs of a run besides the parameters.
struct RunSettings {
    Real dt = kDefaultStepSize;
    bool avgEnabled = false;
    T3dPointArray avgPoints;
    T3dPoint probe{1, 0, 0};                        // the point of "Вычислить"
    FlowLineRequest flowLine{{1, 0, 0}, 1, 0.02L};  // start, length, step
    // Time averages from T0 (none: not averaged), on the field's grid after
    // every averageEvery-th step (see TimeAverages.h).
    std::optional<Real> averageFrom;
    std::int32_t averageEvery = kDefaultAverageEvery;
    // What the tracers release (none: no tracers); checked against the
    // parameters when read.
    std::optional<TracerSetup> tracers;
    // The evaluation mode and its settings (any exact mode is written and
    // read as Packed; the tolerance in the tree mode only).
    RunMode mode;
    // The order of the free frames' move (CheckStepOrder); 1, the default, is
    // what a file without the key means.
    std::int32_t stepOrder = 1;
    // Every real with the same bits.
    bool operator==(const RunSettings& other) const;
};

// What the window shows and how (single precision, as the scene holds it).
struct ViewState {
    bool showDiscretization = true, showTube = true, showFreeFrames = true, showFlowLines = true;
    std::array<float, 3> camera{}, target{};
    float sceneScale = 1;
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
    // Every value with the same bits (as the file would write it).
    bool operator==(const ViewState& other) const;
};

struct CaseData {
    TubeParams params;
    RunSettings run;
    std::optional<ViewState> view;  // from the window only
    // Every value with the same bits, the parameters included: two cases are
    // equal when their files would be.
    bool operator==(const CaseData& other) const;
};

// What a run needs to go on, beyond its case. Its fields are written, read,
// summed, captured and restored through one list (kStateFields in
// CaseFile.cpp): a new field is a member here and a row there.
struct RunState {
    TVortexFrameArray FreeFrames;
    std::vector<TFreeFrameOrigin> FreeFrameOrigins;
    TFloatArray Gammas;
    std::int32_t ModelStep = 0;
    Real ModelTime = 0;
    T3dVectorArray AvgSpeedMeans;
    std::int32_t AvgSpeedSamples = 0;
    std::int32_t StillSteps = 0;
    // The mode that made the steps, with its settings ("precision" and, in
    // the tree mode, "tree_tolerance"); such a run resumes in it. Any exact
    // mode reads as Packed.
    RunMode Mode;
    // The order of the free frames' move the run was made with (1 or 2);
    // such a run resumes with it.
    std::int32_t StepOrder = 1;
    // The level of the study's rule the run was made at (0: as given): not
    // the model's, so not captured from it; its writer sets it.
    std::int32_t Level = 0;
    // The time averages: what is averaged, and the statistics at the axis,
    // the grid and the average-speed points (empty without T0).
    AveragingSetup Averaging;
    BatchMeans::State AxisAverages, GridAverages, PointTimeAverages;
    // The tracers: what is released (none: no tracers), those in flight and
    // the counts.
    std::optional<TracerSetup> TracersSetup;
    std::vector<Tracer> Tracers;
    std::vector<TracerTotals> TracerCounts;  // one a source
};
// The members of a case's run section: the run setting each holds, and its
// key under "run" (the first part of the setting's case key after "run.").
std::vector<std::pair<std::string_view, std::string_view>> CaseRunMembers();
RunState CaptureRunState(const TubeModel& model);
// The keys of a checkpoint's "state", in their order: one a field of the
// list that writes, reads, sums, captures and restores a run state.
std::vector<std::string_view> RunStateKeys();

struct Checkpoint {
    CaseData caseData;
    RunState state;
};

// The JSON texts (ending with a line end).
std::string WriteCase(const CaseData& data);
std::string WriteCheckpoint(const CaseData& data, const RunState& state);

// The data read, or the message of what is wrong ("не JSON", "неизвестная
// версия", "нет поля …", a check's message, "контрольная сумма не
// совпадает"...).
Result<CaseData> ReadCase(std::string_view text);
// A case already parsed (a sweep's base given inline).
Result<CaseData> ReadCaseObject(const JsonValue& root);
Result<Checkpoint> ReadCheckpoint(std::string_view text);
// The text is a JSON object whose "format" is "tarvelon-checkpoint" (nothing
// else checked): a file to open as a checkpoint rather than as a case.
bool IsCheckpointText(std::string_view text);

// The model of a checkpoint: its case's parameters rebuilt and solved, the
// probe points of its average speed, then its run state in place. It goes on
// in the mode it was written in (the double mode, the tree mode with its
// tolerance, or an exact one: `mode` when that is exact, else Packed), unless
// `asked`: then in `mode`, whatever wrote it (the tree mode keeping a tree
// checkpoint's tolerance). Nothing (with a message) when
// the system is singular or the state does not fit the model.
Result<TubeModel> RestoreModel(const Checkpoint& checkpoint, EvaluationMode mode,
                               bool asked = false);

}  // namespace tarvelon
