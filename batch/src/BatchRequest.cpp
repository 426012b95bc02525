#include "tarvelon/batch/BatchRequest.h"

#include <limits>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/run/Outputs.h"
#include "tarvelon/run/RunSchema.h"

namespace tarvelon {

namespace {

std::string Quoted(const std::string& text) {
    return QuotedArgument(text);
}

// The whole number of a row's option, within the row's range.
std::int32_t WholeOption(const char* name, const std::string& text) {
    const Result<std::int64_t> read = ReadWholeSetting(RunSetting(name), text);
    if (!read.ok()) {
        throw Failure{read.message()};
    }
    return static_cast<std::int32_t>(*read);
}

// The parameters of the case (the defaults, a case file's or a checkpoint's)
// with the values given by --set in place of theirs. Only the texts given
// are read; a text that does not read is the first unreadable row's, and the
// checks of the rows above it come first, as "Применить" runs them.
PanelValues ParamsFromSettings(const TubeParams& start, const std::vector<std::string>& settings) {
    PanelValues values{start, std::nullopt};
    for (const std::string& setting : settings) {
        const std::size_t eq = setting.find('=');
        if (eq == std::string::npos) {
            throw Failure{"--set takes NAME=VALUE, got \"" + setting + "\""};
        }
        const std::string name = setting.substr(0, eq);
        const std::string value = setting.substr(eq + 1);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            throw Failure{"unknown parameter " + Quoted(name) +
                          "; known: " + JoinNames(ParamTable())};
        }
        if (info->kind() == ParamKind::Boolean && value != "true" && value != "false") {
            throw Failure{name + " takes true or false, got " + Quoted(value)};
        }
        const std::size_t row = static_cast<std::size_t>(info - ParamTable().data());
        if (!ReadParamText(*info, value, values.params)) {
            if (!values.unreadable || row < *values.unreadable) {
                values.unreadable = row;
            }
        } else if (values.unreadable == row) {
            // Given again, and read this time.
            values.unreadable.reset();
        }
    }
    return values;
}

T3dPoint ParsePoint(const std::string& option, const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != 3) {
        throw Failure{option + " takes X,Y,Z, got " + Quoted(text)};
    }
    const Result<T3dPoint> checked = CheckProbeInput(parts[0], parts[1], parts[2]);
    if (!checked.ok()) {
        throw Failure{option + " " + Quoted(text) + ": " + checked.message()};
    }
    return *checked;
}

// A case or checkpoint read from a file; a fault is bad input naming it.
template <class T, class Read>
T ReadFileOrFail(const std::string& path, const Read& read) {
    const Result<std::string> text = ReadTextFile(path);
    if (!text.ok()) {
        throw Failure{text.message()};
    }
    Result<T> result = read(*text);
    if (!result.ok()) {
        throw Failure{FileMessage(path, result.message())};
    }
    return *std::move(result);
}

// Where the run starts from: a checkpoint to resume, a case, or the defaults.
CaseData StartingCase(const Options& o, RunRequest& r) {
    if (!o.resume.empty()) {
        if (!o.caseFile.empty() || !o.settings.empty() || !o.avgPoints.empty()) {
            throw Failure{
                "--resume goes on with the checkpoint's parameters and probe points: "
                "it takes no --case, --set or --avg-point"};
        }
        r.resume = ReadFileOrFail<Checkpoint>(o.resume, ReadCheckpoint);
        r.resumePath = o.resume;
        // Its outputs name the level it was made at, as the first part's did.
        r.level = r.resume->state.Level;
        return r.resume->caseData;
    }
    if (!o.caseFile.empty()) {
        return ReadFileOrFail<CaseData>(o.caseFile, ReadCase);
    }
    return CaseData{};
}

// "X,R" of a streamline's seed, on the --field grid.
PlanePoint ParseSeed(const std::string& option, const std::string& text, const FieldGrid& grid) {
    const std::vector<std::string> parts = SplitCommas(text);
    const std::optional<Real> x = parts.size() == 2 ? ParseReal(parts[0]) : std::nullopt;
    const std::optional<Real> r = parts.size() == 2 ? ParseReal(parts[1]) : std::nullopt;
    if (!x || !r) {
        throw Failure{option + " takes X,R, got " + Quoted(text)};
    }
    const PlanePoint seed{static_cast<double>(*x), static_cast<double>(*r)};
    if (!LocateInGrid(grid, seed.x, seed.r)) {
        throw Failure{option + " " + Quoted(text) + ": the point lies outside the --field grid"};
    }
    return seed;
}

// The picture of the field: its file, component, colour range and streamline
// seeds.
void CheckPictureOptions(const Options& o, BatchRequest& b) {
    RunRequest& r = b.run;
    if (o.fieldPng.empty()) {
        if (o.fieldComponentGiven || o.fieldSeedsGiven || !o.fieldSeed.empty() ||
            o.fieldRangeGiven) {
            throw Failure{
                "--field-component, --field-range, --field-seeds and --field-seed need "
                "--field-png FILE"};
        }
        return;
    }
    if (!FieldPictureAvailable()) {
        throw Failure{
            "--field-png: this tarvelon-batch was built without the window's libraries "
            "(TARVELON_GUI=OFF) and draws no pictures"};
    }
    if (!r.field) {
        throw Failure{"--field-png needs --field X0,X1,NX,R0,R1,NR"};
    }
    r.fieldPng = o.fieldPng;
    if (o.fieldComponentGiven) {
        if (!IsFieldComponentName(o.fieldComponent)) {
            throw Failure{SettingRefusal(RunSetting("field-component"), o.fieldComponent)};
        }
        b.picture.component = o.fieldComponent;
    }
    if (o.fieldRangeGiven) {
        const std::vector<std::string> parts = SplitCommas(o.fieldRange);
        if (parts.size() != 2) {
            throw Failure{SettingRefusal(RunSetting("field-range"), o.fieldRange)};
        }
        const Result<std::optional<FieldRange>> range = ReadFieldRange(parts[0], parts[1]);
        if (!range.ok()) {
            throw Failure{"--field-range " + Quoted(o.fieldRange) + ": " + range.message()};
        }
        if (!*range) {
            throw Failure{SettingRefusal(RunSetting("field-range"), o.fieldRange)};
        }
        b.picture.range = *range;
    }
    if (o.fieldSeedsGiven) {
        std::size_t start = 0;
        while (true) {
            const std::size_t semicolon = o.fieldSeeds.find(';', start);
            b.picture.seeds.push_back(ParseSeed(
                "--field-seeds", o.fieldSeeds.substr(start, semicolon - start), *r.field));
            if (semicolon == std::string::npos) {
                break;
            }
            start = semicolon + 1;
        }
    }
    for (const std::string& seed : o.fieldSeed) {
        b.picture.seeds.push_back(ParseSeed("--field-seed", seed, *r.field));
    }
}

// Where the run is written as it goes.
void CheckExportOptions(const Options& o, BatchRequest& b) {
    RunRequest& r = b.run;
    r.vtk = o.vtk;
    r.history = o.history;
    r.fieldCsv = o.fieldCsv;
    if (!o.every.empty()) {
        r.every = WholeOption("every", o.every);
    }
    if (!o.field.empty()) {
        const std::vector<std::string> parts = SplitCommas(o.field);
        if (parts.size() != 6) {
            throw Failure{SettingRefusal(RunSetting("field"), o.field)};
        }
        const Result<FieldGrid> checked =
            ReadFieldGrid(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
        if (!checked.ok()) {
            throw Failure{"--field " + Quoted(o.field) + ": " + checked.message()};
        }
        r.field = *checked;
        if (r.vtk.empty() && r.fieldCsv.empty() && o.fieldPng.empty()) {
            throw Failure{"--field needs --vtk DIR, --field-csv FILE or --field-png FILE"};
        }
    } else if (!r.fieldCsv.empty()) {
        throw Failure{"--field-csv needs --field X0,X1,NX,R0,R1,NR"};
    }
    CheckPictureOptions(o, b);
}

// The speed on the axis, printed as a CSV alone: nothing else on stdout.
void CheckCentrelineOption(const Options& o, RunRequest& r) {
    if (!o.centrelineGiven) {
        return;
    }
    const Result<CentrelineRange> checked = ReadCentrelineRange(o.centreline, true);
    if (!checked.ok()) {
        throw Failure{"--centreline " + Quoted(o.centreline) + ": " + checked.message()};
    }
    if (o.json || !o.reports.empty() || !o.probes.empty() || o.flowLineGiven) {
        throw Failure{
            "--centreline prints its CSV alone: it takes no --json, --report, --probe or "
            "--flow-line"};
    }
    r.centreline = *checked;
}

// The time averages: from when, how often on the grid, and that there is
// something to average.
void CheckAveragingOptions(const Options& o, const T3dPointArray& avgPoints, RunRequest& r) {
    RunSettings& run = r.caseData.run;
    r.averagingGiven = !o.averageFrom.empty() || !r.resume;
    if (!o.averageFrom.empty()) {
        const std::optional<Real> from = ParseReal(o.averageFrom);
        const Result<Real> checked =
            from ? CheckAverageFrom(*from) : Result<Real>(Failure{Msg(kAverageFromMessage)});
        if (!checked.ok()) {
            throw Failure{"--average-from " + Quoted(o.averageFrom) + ": " + checked.message()};
        }
        run.averageFrom = *checked;
    }
    if (!o.averageEvery.empty()) {
        if (o.averageFrom.empty()) {
            throw Failure{"--average-every needs --average-from T0"};
        }
        const std::optional<std::int32_t> every = ParseInt(o.averageEvery);
        const Result<std::int32_t> checked =
            every ? CheckAverageEvery(*every)
                  : Result<std::int32_t>(Failure{Msg(kAverageEveryMessage)});
        if (!checked.ok()) {
            throw Failure{"--average-every " + Quoted(o.averageEvery) + ": " + checked.message()};
        }
        run.averageEvery = *checked;
    }
    if (run.averageFrom && r.averagingGiven && !r.centreline && !r.field && avgPoints.empty()) {
        throw Failure{
            "--average-from averages the --centreline points, the --field grid and the "
            "--avg-point points: give at least one of them"};
    }
}

// The tracers' options read (their values are checked with the parameters,
// by CheckRunRequest). A case's tracers are the run's unless --tracers gives
// others; the other options change theirs.
void ReadTracerOptions(const Options& o, const std::optional<TracerSetup>& fromCase,
                       RunRequest& r) {
    r.captureReport = o.captureReport;
    if (o.tracers.empty() && !fromCase) {
        // The options of the tracers' rows besides --tracers itself.
        for (const RunSettingInfo& row : RunSettingTable()) {
            if (row.sweepKey != nullptr && std::string_view(row.sweepKey).starts_with("tracers.") &&
                std::string_view(row.name) != "tracers" && OptionGiven(o, row)) {
                throw Failure{std::string(row.flag) + " needs --tracers SOURCE"};
            }
        }
        return;
    }
    r.captureFrozen = o.captureFrozen;
    TracerSetup setup;
    if (o.tracers.empty()) {
        setup = *fromCase;
    } else {
        const Result<TracerSource> source = ReadTracerSource(o.tracers);
        if (!source.ok()) {
            throw Failure{"--tracers " + Quoted(o.tracers) + ": " + source.message()};
        }
        setup.sources = {*source};
        setup.count = kDefaultTracerRate;
    }
    // The first source is the one --tracers names (its distance is the
    // first of --capture-distance).
    const TracerSource source = setup.sources.front();
    const auto real = [](const char* name, const std::string& text) {
        const Result<Real> v = ReadRealSetting(RunSetting(name), text);
        if (!v.ok()) {
            throw Failure{v.message()};
        }
        return *v;
    };
    // The counts' range is the tracers' check, with its message.
    const auto count = [](const char* name, const std::string& text) {
        const std::optional<std::int32_t> v = ParseInt(text);
        if (!v) {
            throw Failure{SettingRefusal(RunSetting(name), text)};
        }
        return std::int64_t{*v};
    };
    if (!o.tracerRate.empty() && !o.tracerCount.empty()) {
        throw Failure{"--tracer-rate and --tracer-count exclude each other"};
    }
    if (!o.tracerRate.empty()) {
        setup.count = count("tracer-rate", o.tracerRate);
        setup.atOnce = false;
    }
    if (!o.tracerCount.empty()) {
        setup.count = count("tracer-count", o.tracerCount);
        setup.atOnce = true;
    }
    if (!o.tracerFrom.empty()) {
        setup.from = real("tracer-from", o.tracerFrom);
    }
    if (!o.diffusivity.empty()) {
        setup.diffusivity = real("diffusivity", o.diffusivity);
    }
    if (!o.seed.empty()) {
        setup.seed = static_cast<std::uint64_t>(WholeOption("seed", o.seed));
    }
    if (!o.captureDepth.empty()) {
        setup.captureDepth = real("capture-depth", o.captureDepth);
    }
    if (!o.escapeRadius.empty()) {
        setup.escapeRadius = real("escape-radius", o.escapeRadius);
    }
    if (!o.tracerTimeLimit.empty()) {
        setup.timeLimit = real("tracer-time-limit", o.tracerTimeLimit);
    }
    if (!o.captureDistance.empty()) {
        const Result<std::vector<TracerSource>> row =
            ReadCaptureDistances(o.captureDistance, source);
        if (!row.ok()) {
            throw Failure{"--capture-distance " + Quoted(o.captureDistance) + ": " + row.message()};
        }
        setup.sources = *row;
    }
    r.tracers = setup;
}

// --level K, read and checked (the case is refined at it once every count of
// steps is read: RunAtLevel).
void ReadLevel(const Options& o, RunRequest& r) {
    const std::optional<std::int32_t> level = ParseInt(o.level);
    const Result<std::int32_t> checked = CheckRunLevel(level);
    if (!checked.ok()) {
        throw Failure{"--level " + Quoted(o.level) + ": " + checked.message()};
    }
    if (!o.resume.empty()) {
        throw Failure{"--level refines a case; a checkpoint goes on at its own"};
    }
    r.level = *checked;
}

// Every option is read and checked before anything is computed.
BatchRequest ReadOptions(const Options& o) {
    BatchRequest b;
    RunRequest& r = b.run;
    const CaseData start = StartingCase(o, r);
    if (!r.resume) {
        // A case's mode is the run's unless the options choose another.
        r.mode = start.run.mode;
        r.stepOrder = start.run.stepOrder;
    }
    const PanelValues params = ParamsFromSettings(start.params, o.settings);
    Real dt = start.run.dt;
    if (o.dtGiven) {
        const Result<Real> given = ReadStepSize(o.dt);
        if (!given.ok()) {
            throw Failure{"--dt " + Quoted(o.dt) + ": " + given.message()};
        }
        dt = *given;
    }
    r.steps = WholeOption("steps", o.steps);
    if (o.avgPoints.size() > static_cast<std::size_t>(kMaxAvgSpeedPoints)) {
        throw Failure{Format("--avg-point takes at most %d points", kMaxAvgSpeedPoints)};
    }
    T3dPointArray avgPoints;
    for (const std::string& p : o.avgPoints) {
        avgPoints.push_back(ParsePoint("--avg-point", p));
    }
    if (o.avgPoints.empty() && start.run.avgEnabled) {
        avgPoints = start.run.avgPoints;
    }
    for (const std::string& p : o.probes) {
        r.probes.push_back(ParsePoint("--probe", p));
    }
    if (o.flowLineGiven) {
        const std::vector<std::string> parts = SplitCommas(o.flowLine);
        if (parts.size() != 5) {
            throw Failure{"--flow-line takes X,Y,Z,LENGTH,STEP, got " + Quoted(o.flowLine)};
        }
        const Result<FlowLineRequest> checked =
            CheckFlowLineInput(parts[0], parts[1], parts[2], parts[3], parts[4]);
        if (!checked.ok()) {
            throw Failure{"--flow-line " + Quoted(o.flowLine) + ": " + checked.message()};
        }
        r.flowLine = *checked;
    }
    for (const std::string& name : o.reports) {
        const OutputInfo* output = FindOutput(name);
        if (output == nullptr || output->kind != OutputKind::Report) {
            throw Failure{"unknown report " + Quoted(name) +
                          "; known: " + OutputNames(OutputKind::Report)};
        }
        r.reports.push_back(name);
    }
    for (const std::string& text : o.fluxAt) {
        const std::optional<Real> x = ParseReal(text);
        if (!x) {
            throw Failure{"--flux-at takes a number, got " + Quoted(text)};
        }
        r.fluxSections.push_back(*x);
    }
    if (!o.evaluation.empty()) {
        const std::optional<EvaluationMode> mode = FindEvaluationMode(o.evaluation);
        if (!mode || !IsExact(*mode)) {
            throw Failure{SettingRefusal(RunSetting("evaluation"), o.evaluation)};
        }
        r.mode.evaluation = *mode;
    } else if (o.precisionGiven && o.precision == "exact") {
        r.mode.evaluation = EvaluationMode::Packed;
    }
    if (o.plain) {
        r.mode.evaluation = EvaluationMode::Plain;
    }
    if (o.precisionGiven) {
        const std::optional<EvaluationMode> mode = FindPrecision(o.precision);
        if (!mode) {
            throw Failure{SettingRefusal(RunSetting("precision"), o.precision)};
        }
        r.precisionGiven = true;
        if (!IsExact(*mode)) {
            if (!o.evaluation.empty() || o.plain) {
                throw Failure{
                    "--evaluation chooses between the exact modes: it takes no "
                    "--precision " +
                    o.precision};
            }
            r.mode.evaluation = *mode;
        }
    }
    if (o.treeToleranceGiven) {
        // Or with a checkpoint of the tree mode, checked when its model is built.
        if (r.mode.evaluation != EvaluationMode::Tree && !(r.resume && !r.precisionGiven)) {
            throw Failure{"--tree-tolerance goes with --precision tree"};
        }
        // The range is the mode's, on the value as the model takes it.
        const std::optional<Real> tolerance = ParseReal(o.treeTolerance);
        const Result<RunMode> mode =
            CheckRunMode({r.mode.evaluation, tolerance ? static_cast<double>(*tolerance) : 0});
        if (!tolerance || !mode.ok()) {
            throw Failure{SettingRefusal(RunSetting("tree-tolerance"), o.treeTolerance)};
        }
        r.mode = *mode;
        r.treeToleranceGiven = true;
    }
    if (o.stepOrderGiven) {
        const Result<std::int32_t> order = ReadStepOrder(o.stepOrder);
        if (!order.ok()) {
            throw Failure{"--step-order " + Quoted(o.stepOrder) + ": " + order.message()};
        }
        r.stepOrder = *order;
        r.stepOrderGiven = true;
    }
    if (o.threadsGiven) {
        b.threads = WholeOption("threads", o.threads);
    }
    if (!o.checkpointEvery.empty()) {
        const std::int32_t every = WholeOption("checkpoint-every", o.checkpointEvery);
        if (o.saveState.empty()) {
            throw Failure{"--checkpoint-every needs --save-state FILE"};
        }
        r.checkpointEvery = every;
    }
    r.saveCase = o.saveCase;
    r.saveState = o.saveState;
    CheckExportOptions(o, b);
    CheckCentrelineOption(o, r);
    // The parameters are checked here, in the order of "Применить", when a
    // text given does not read; CheckRunRequest checks them otherwise.
    if (params.unreadable) {
        const Result<TubeParams> checked = CheckPanelValues(params);
        throw Failure{checked.message()};
    }
    // The settings a saved case or checkpoint carries: the level's, when one
    // is asked for.
    r.caseData = start;
    r.caseData.params = params.params;
    r.caseData.run.dt = dt;
    if (o.levelGiven) {
        ReadLevel(o, r);
    }
    r.caseData.run.avgEnabled = !avgPoints.empty();
    r.caseData.run.avgPoints = avgPoints;
    if (!r.probes.empty()) {
        r.caseData.run.probe = r.probes.front();
    }
    if (r.flowLine) {
        r.caseData.run.flowLine = *r.flowLine;
    }
    CheckAveragingOptions(o, avgPoints, r);
    if (r.level != 0 && !r.resume) {
        Result<RunRequest> refined = RunAtLevel(r, r.level);
        if (!refined.ok()) {
            throw Failure{Format("--level %d: ", r.level) + refined.message()};
        }
        r = *std::move(refined);
    }
    ReadTracerOptions(o, r.resume ? std::nullopt : start.run.tracers, r);
    // What runs is what --save-case writes.
    RecordRunSettings(r);
    return b;
}

}  // namespace

Result<BatchRequest> MakeBatchRequest(const Options& options, bool checkPaths) {
    Result<BatchRequest> read = Catching([&] { return ReadOptions(options); });
    if (!read.ok()) {
        return read;
    }
    Result<RunRequest> checked = CheckRunRequest(std::move(read->run), checkPaths);
    if (!checked.ok()) {
        return Failure{checked.message()};
    }
    read->run = *std::move(checked);
    return read;
}

}  // namespace tarvelon
