#include "tarvelon/batch/BatchOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "tarvelon/batch/CommandLine.h"
#include "tarvelon/run/RunSchema.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

namespace {

// Where each run setting's option is stored as typed: one line a row of the
// run settings table (RunSchema.cpp), which gives the option, its form and
// its help.
using OptionField =
    std::variant<std::string Options::*, std::vector<std::string> Options::*, bool Options::*>;
struct OptionBinding {
    const char* name;
    OptionField field;
};
// clang-format off
const OptionBinding kBindings[] = {
    {"set", &Options::settings}, {"dt", &Options::dt}, {"steps", &Options::steps},
    {"avg-point", &Options::avgPoints}, {"probe", &Options::probes},
    {"flow-line", &Options::flowLine}, {"report", &Options::reports}, {"flux", &Options::flux},
    {"flux-at", &Options::fluxAt}, {"threads", &Options::threads}, {"json", &Options::json},
    {"check", &Options::check}, {"stats", &Options::stats}, {"evaluation", &Options::evaluation},
    {"plain-evaluation", &Options::plain}, {"precision", &Options::precision},
    {"tree-tolerance", &Options::treeTolerance}, {"step-order", &Options::stepOrder},
    {"level", &Options::level}, {"case", &Options::caseFile}, {"save-case", &Options::saveCase},
    {"save-state", &Options::saveState}, {"checkpoint-every", &Options::checkpointEvery},
    {"vtk", &Options::vtk}, {"every", &Options::every}, {"field", &Options::field},
    {"field-csv", &Options::fieldCsv}, {"field-png", &Options::fieldPng},
    {"field-component", &Options::fieldComponent}, {"field-range", &Options::fieldRange},
    {"field-seeds", &Options::fieldSeeds}, {"field-seed", &Options::fieldSeed},
    {"history", &Options::history}, {"centreline", &Options::centreline},
    {"average-from", &Options::averageFrom}, {"average-every", &Options::averageEvery},
    {"tracers", &Options::tracers}, {"tracer-rate", &Options::tracerRate},
    {"tracer-count", &Options::tracerCount}, {"tracer-from", &Options::tracerFrom},
    {"diffusivity", &Options::diffusivity}, {"seed", &Options::seed},
    {"capture-depth", &Options::captureDepth}, {"escape-radius", &Options::escapeRadius},
    {"tracer-time-limit", &Options::tracerTimeLimit},
    {"capture-distance", &Options::captureDistance}, {"capture-frozen", &Options::captureFrozen},
    {"capture-report", &Options::captureReport}, {"convergence", &Options::convergence},
    {"repeats", &Options::repeats}, {"out", &Options::out},
    {"convergence-rtol", &Options::convergenceRtol},
    {"convergence-atol", &Options::convergenceAtol},
    {"convergence-target", &Options::convergenceTarget}, {"max-level", &Options::maxLevel},
    {"time-budget", &Options::timeBudget}, {"convergence-figures", &Options::convergenceFigures},
    {"resume", &Options::resume},
};
// clang-format on

const OptionField& FieldOf(const RunSettingInfo& row) {
    const auto binding = std::find_if(
        std::begin(kBindings), std::end(kBindings),
        [&row](const OptionBinding& b) { return row.name == std::string_view(b.name); });
    if (binding == std::end(kBindings)) {
        throw std::logic_error(std::string("no field for the option ") + row.flag);
    }
    return binding->field;
}

// The row's option on app, stored where its binding says.
void AddSetting(CLI::App& app, const RunSettingInfo& row, Options& o) {
    std::visit(
        [&](auto member) {
            auto& value = o.*member;
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, bool>) {
                app.add_flag(row.flag, value, row.help);
            } else {
                CLI::Option* option =
                    app.add_option(row.flag, value, row.help)->type_name(row.typeName);
                if (row.form == SettingForm::Repeated) {
                    option->allow_extra_args(false);
                }
            }
        },
        FieldOf(row));
}

}  // namespace

bool SameOptionField(const RunSettingInfo& a, const RunSettingInfo& b) {
    return FieldOf(a) == FieldOf(b);
}

bool OptionGiven(const Options& o, const RunSettingInfo& row) {
    if (!o.given.contains(row.name)) {
        return false;
    }
    return std::visit(
        [&o](auto member) {
            const auto& value = o.*member;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, bool>) {
                return value;
            } else {
                return !value.empty();
            }
        },
        FieldOf(row));
}

std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& o,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app{
        // msg: russian (the usage texts stay English and name the window's button as it reads)
        "Tarvelon without a window: builds the tube model from the default parameters and the "
        "given --set values (checked as the \"Применить\" button checks them), solves it, runs "
        "the time steps asked for and prints the result.",
        ProgramName()};
    app.footer(std::string("Parameter sweeps: ") + ProgramName() +
               " --sweep FILE --out DIR [--dry-run] [--threads N] (" + ProgramName() +
               " --sweep FILE --help for more)\n\n" + SweepFileHelp());
    for (const RunSettingInfo& row : RunSettingTable()) {
        AddSetting(app, row, o);
    }

    if (const std::optional<int> status = ParseArguments(app, argc, argv, out, err, o.lang)) {
        return *status;
    }
    for (const RunSettingInfo& row : RunSettingTable()) {
        if (app.count(row.flag) > 0) {
            o.given.insert(row.name);
        }
    }
    if (o.flux || (!o.fluxAt.empty() &&
                   std::find(o.reports.begin(), o.reports.end(), "flux") == o.reports.end())) {
        o.reports.push_back("flux");
    }
    o.flowLineGiven = app.count("--flow-line") > 0;
    o.threadsGiven = app.count("--threads") > 0;
    o.dtGiven = app.count("--dt") > 0;
    o.fieldComponentGiven = app.count("--field-component") > 0;
    o.fieldSeedsGiven = app.count("--field-seeds") > 0;
    o.fieldRangeGiven = app.count("--field-range") > 0;
    o.centrelineGiven = app.count("--centreline") > 0;
    o.precisionGiven = app.count("--precision") > 0;
    o.treeToleranceGiven = app.count("--tree-tolerance") > 0;
    o.stepOrderGiven = app.count("--step-order") > 0;
    o.levelGiven = app.count("--level") > 0;
    return std::nullopt;
}

}  // namespace tarvelon
