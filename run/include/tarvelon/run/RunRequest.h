// One run as asked for, however it was asked: the batch tool's command line
// (and tarvelon-mpi's, which is the same), or one repeat of a sweep's case.
// Each caller fills a RunRequest from what it was given, then
// CheckRunRequest checks it once, before anything runs or any file is
// opened; the run then builds its model (BuildRunModel), starts its
// RunRecorder from the request (StartRecording) and takes its steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/run/RunRecorder.h"

namespace tarvelon {

struct RunRequest {
    // The parameters (checked by CheckRunRequest) and the run's settings: the
    // step size, the average-speed points, the probe of "Вычислить", the flow
    // line. It is also what a saved case or checkpoint carries.
    CaseData caseData;
    std::int32_t steps = 0;
    // The evaluation mode and its settings (checked where they are read).
    RunMode mode;
    // Whether the precision was asked for: a checkpoint resumes in its own
    // unless it is, and then goes on in the one asked for.
    bool precisionGiven = false;
    // Whether the tree mode's tolerance was asked for (else a tree
    // checkpoint goes on with its own).
    bool treeToleranceGiven = false;
    // The order of the free frames' move (checked where it is read), and
    // whether it was asked for (else a checkpoint goes on with its own).
    std::int32_t stepOrder = 1;
    bool stepOrderGiven = false;
    // The level of the study's rule the case runs at (0: as given); its
    // parameters, step size and steps are already the level's.
    std::int32_t level = 0;
    // A checkpoint to go on from, and its file's path for messages.
    std::optional<Checkpoint> resume;
    std::string resumePath;

    // What is measured after the steps.
    T3dPointArray probes;
    std::optional<FlowLineRequest> flowLine;
    std::vector<std::string> reports;
    // Planes x = const of the flux report besides the bore's own sections.
    std::vector<Real> fluxSections;
    std::optional<CentrelineRange> centreline;
    // Whether the time averages of caseData.run were asked for (a resumed
    // checkpoint otherwise goes on with its own).
    bool averagingGiven = true;
    // The passive tracers (none: none asked for; a resumed checkpoint then
    // goes on with its own, if it has any).
    std::optional<TracerSetup> tracers;
    // The frozen-field estimate of capture at the end (with tracers).
    bool captureFrozen = false;

    // The files (an empty path: not written).
    std::string saveCase;              // the case, before the run
    std::string saveState;             // the checkpoint, at the end
    std::int32_t checkpointEvery = 0;  // and every K steps
    std::string vtk;                   // the ParaView series
    std::int32_t every = 1;            // its every K-th step
    std::optional<FieldGrid> field;    // sampled into the series, the CSV, the picture
    std::string history;               // one CSV row a step
    std::string fieldCsv;              // the field at the end
    std::string fieldPng;              // its picture at the end
    std::string captureReport;         // the tracers' capture efficiency at the end

    // The average-speed points the run samples (none: no averaging).
    const T3dPointArray& AvgPoints() const;
    // The time averages the request asks for: from caseData.run's T0 and K,
    // on the centreline's points and the field's grid (no T0: none).
    AveragingSetup Averaging() const;
};

// The parameters through the checks of "Применить" (stored checked), the
// step size, the time averages (T0, K, the number of points; a T0 the run
// does not reach is refused: the run would average nothing), and, with checkPaths, that every file
// named can be written (its folder exists and is writable; the series' folder can be made). The
// first fault's message otherwise.
Result<RunRequest> CheckRunRequest(RunRequest request, bool checkPaths = true);
// What a new run runs is what its saved case and checkpoint say: the
// request's mode, tree tolerance, step order and tracers written into its
// case's run section (a resumed run keeps its checkpoint's).
void RecordRunSettings(RunRequest& request);

// A new run at level k of the study's rule (CheckRunLevel; RunRequest::level set): its
// case's parameters and step size refined, its steps and the counts of steps
// between its outputs (the series' every, the checkpoints', the grid's time
// averages) 2^k times level 0's, so that they fall at the same model times.
// The message when a count would be too many at the level.
Result<RunRequest> RunAtLevel(RunRequest request, std::int32_t level);

// The model of a checked request, solved, with its average-speed points and
// time averages; or the resumed checkpoint's model, whose time averages go
// on (a request that asks for others than the checkpoint's is refused). The message when the system
// is singular or the checkpoint does not fit.
Result<TubeModel> BuildRunModel(const RunRequest& request);

// Starts the recorder's parts the request names: the series, the history
// (at the request's probes) and the checkpoints. The message naming the file
// that cannot be written.
std::optional<std::string> StartRecording(RunRecorder& recorder, const TubeModel& model,
                                          const RunRequest& request);

}  // namespace tarvelon
