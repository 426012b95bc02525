#include "BatchOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "CommandLine.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/tools/Outputs.h"
#include "tarvelon/tools/Sweep.h"

namespace tarvelon {

namespace {

// A file output's option, its help from the outputs table.
CLI::Option* AddFileOption(CLI::App& app, const char* option, std::string& value) {
    // The option's name is also the key of its row in the outputs table, so a new file option
    // needs a row there to get its help. The parser keeps a reference to the value, which must
    // outlive the parse. The option is returned so that the caller can chain type_name.
    return app.add_option(option, value, FileOutput(option).description);
}

}  // namespace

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
    const std::string names = JoinNames(ParamTable());
    app.add_option("--set", o.settings,
                   "Set a parameter, NAME=VALUE; repeatable. Names: " + names +
                       ". HasInflow takes true or false; the others numbers with \".\".")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--dt", o.dt, "Time step in seconds (default 0.04)")->type_name("SECONDS");
    app.add_option("--steps", o.steps, "Number of time steps to run (default 0)")->type_name("N");
    app.add_option("--avg-point", o.avgPoints,
                   "Probe point of the average speed, X,Y,Z; repeatable, up to 100; switches "
                   "averaging on")
        ->type_name("X,Y,Z")
        ->allow_extra_args(false);
    app.add_option("--probe", o.probes, "Velocity at X,Y,Z after the steps; repeatable")
        ->type_name("X,Y,Z")
        ->allow_extra_args(false);
    app.add_option("--flow-line", o.flowLine,
                   "Trace a flow line after the steps from X,Y,Z over LENGTH in steps of STEP")
        ->type_name("X,Y,Z,LENGTH,STEP");
    app.add_option("--report", o.reports,
                   "Print a report alone (no summary), exactly as the window shows it: " +
                       OutputNames(OutputKind::Report) + "; repeatable")
        ->type_name("NAME")
        ->allow_extra_args(false);
    bool flux = false;
    app.add_flag("--flux", flux,
                 "Print the volume flux through the bore's cross-sections after the steps "
                 "(the same as --report flux)");
    app.add_option("--flux-at", o.fluxAt,
                   "Also the flux through the plane x = X (metres from the middle of the tube, "
                   "inside the bore: |X| < TubeLength / 2); repeatable; implies --flux")
        ->type_name("X")
        ->allow_extra_args(false);
    app.add_option("--threads", o.threads,
                   "Threads for the computation (default: all cores); results do not depend on it")
        ->type_name("N");
    app.add_flag("--json", o.json, "Print the state after the run as one JSON object");
    app.add_flag("--check", o.check,
                 "After every step check that every free frame is finite, out of the wall and "
                 "still a ring, and that the frame count changed only as a step allows; stop "
                 "with status 1 at the first failure");
    app.add_flag("--stats", o.stats,
                 "Print on stderr the total and last-step time, the free frames at the end and "
                 "the peak memory");
    app.add_option("--evaluation", o.evaluation,
                   "How the field is evaluated in bulk: packed (default) or plain, every formula "
                   "as plainly written (same results, slower; for comparison)")
        ->type_name("MODE");
    app.add_flag("--plain-evaluation", o.plain, "The same as --evaluation plain");
    app.add_option("--precision", o.precision,
                   "exact (default: 80-bit, the same bits for any number of threads), double: "
                   "the fast mode, the velocity sums in double precision on vector lanes, or "
                   "tree: the fast mode with the far free frames through a treecode to "
                   "--tree-tolerance (results labelled; a checkpoint resumes in the precision "
                   "it was written in). The default case in the fast mode at --dt 0.04 comes "
                   "after some 500 steps to a flow that no longer changes (frames held at the "
                   "bore's lip by the wall rule); the run says so on stderr, in --json and in "
                   "the averages' notes, and its time means get no standard error")
        ->type_name("exact|double|tree");
    app.add_option("--tree-tolerance", o.treeTolerance,
                   "The tree mode's tolerance, relative to the largest speed among the free "
                   "frames' points 0: from 1e-10 to 0.01 (default 1e-6)")
        ->type_name("T");
    app.add_option("--step-order", o.stepOrder,
                   "The free frames' move: 1, the first-order step (default), or 2, Heun's "
                   "predictor-corrector with the circulations solved at the trial point (about "
                   "twice the work a step; labelled; a checkpoint resumes with its own)")
        ->type_name("1|2");
    app.add_option("--level", o.level,
                   "Run the case at level K of the convergence study's rule: 2^K times the "
                   "rings, the ribs, the disk's sectors and the steps (and --every, "
                   "--checkpoint-every, --average-every), H and --dt over 2^K (from 0 to 5; "
                   "--save-case writes the refined case; the outputs name the level)")
        ->type_name("K");
    app.add_option("--case", o.caseFile,
                   // msg: russian (as the usage text above)
                   "Start from a case file (parameters through the checks of \"Применить\", step "
                   "size, probe points of the average speed, evaluation mode, tracers); --set, "
                   "--dt, --avg-point, --precision, --evaluation, --tree-tolerance, --tracers and "
                   "the tracer options override it")
        ->type_name("FILE");
    app.add_option("--save-case", o.saveCase, "Write the case of this run (before it runs)")
        ->type_name("FILE");
    AddFileOption(app, "--save-state", o.saveState)->type_name("FILE");
    app.add_option("--checkpoint-every", o.checkpointEvery,
                   "With --save-state, write the checkpoint also every K steps of the run")
        ->type_name("K");
    AddFileOption(app, "--vtk", o.vtk)->type_name("DIR");
    app.add_option("--every", o.every, "With --vtk, write every K-th step (default 1)")
        ->type_name("K");
    app.add_option("--field", o.field,
                   "The velocity on a grid of the half-plane z = 0, y >= 0: x from X0 to X1 in "
                   "NX points, r from R0 to R1 in NR points; field_*.vti with --vtk, and/or a CSV "
                   "at the end with --field-csv")
        ->type_name("X0,X1,NX,R0,R1,NR");
    AddFileOption(app, "--field-csv", o.fieldCsv)->type_name("FILE");
    AddFileOption(app, "--field-png", o.fieldPng)->type_name("FILE");
    app.add_option("--field-component", o.fieldComponent,
                   "What --field-png colours: speed (|V|, default), vx or vr")
        ->type_name("NAME");
    app.add_option("--field-range", o.fieldRange,
                   "The colours of --field-png from MIN to MAX (m/s; values beyond take the "
                   "end's colour, and the colour bar an arrow there); default: the 2nd to 98th "
                   "percentile of the values off the wall")
        ->type_name("MIN,MAX");
    app.add_option("--field-seeds", o.fieldSeeds,
                   "Streamlines of --field-png from these points of the grid, X,R;X,R;...")
        ->type_name("X,R;...");
    app.add_option("--field-seed", o.fieldSeed,
                   "A streamline of --field-png from the point X,R of the grid; repeatable")
        ->type_name("X,R")
        ->allow_extra_args(false);
    AddFileOption(app, "--history", o.history)->type_name("FILE");
    app.add_option("--centreline", o.centreline,
                   "Print, instead of the summary, the speed on the axis in front of the end face "
                   "at N points from X0 to X1 (metres from the face; negative: inside the bore) "
                   "as CSV, with the classic estimates for a round opening (Dalla Valle plain and "
                   "flanged, point sink; empty inside the bore)")
        ->type_name("X0,X1,N");
    app.add_option("--average-from", o.averageFrom,
                   "Average in time from T0 seconds on: the --centreline points after every "
                   "step, the --field grid after every K-th step, the --avg-point points after "
                   "every step; their outputs gain the mean, standard deviation, standard error "
                   "(batch means) and sample count")
        ->type_name("T0");
    app.add_option("--average-every", o.averageEvery,
                   Format("With --average-from, sample the --field grid after every K-th step "
                          "(default %d)",
                          kDefaultAverageEvery))
        ->type_name("K");
    app.add_option("--tracers", o.tracers,
                   "Release passive tracers in front of the end face and count what the hood "
                   "captures: point:X (on the axis, X metres in front of the face), disk:X,R (a "
                   "disk facing the hood, radius R) or ring:X,R; the summary, --json (\"capture\") "
                   "and --capture-report give the capture efficiency")
        ->type_name("SOURCE");
    app.add_option("--tracer-rate", o.tracerRate,
                   "With --tracers, release N tracers at the start of every step (default 10)")
        ->type_name("N");
    app.add_option("--tracer-count", o.tracerCount,
                   "With --tracers, release M tracers all at once at the first step instead")
        ->type_name("M");
    app.add_option("--tracer-from", o.tracerFrom,
                   "With --tracers, release from the first step that starts at T seconds or "
                   "later (default 0)")
        ->type_name("T");
    app.add_option("--diffusivity", o.diffusivity,
                   "With --tracers, a random walk of diffusivity D m^2/s besides the flow "
                   "(default 0: none)")
        ->type_name("D");
    app.add_option("--seed", o.seed,
                   "With --tracers, the seed of the random walk, 0 to 2147483647 (default 0); "
                   "the same seed gives the same run for any number of threads and processes")
        ->type_name("S");
    app.add_option("--capture-depth", o.captureDepth,
                   "With --tracers, a tracer counts as captured once it is inside the bore deeper "
                   "than X metres behind the end face (0 < X < L/2; default L/4)")
        ->type_name("X");
    app.add_option("--escape-radius", o.escapeRadius,
                   "With --tracers, a tracer counts as escaped once it is farther than R metres "
                   "from the end face's centre (default 5 tube lengths)")
        ->type_name("R");
    app.add_option("--tracer-time-limit", o.tracerTimeLimit,
                   "With --tracers, a tracer older than T seconds and still out counts as "
                   "escaped (default: no limit)")
        ->type_name("T");
    app.add_option("--capture-distance", o.captureDistance,
                   "With --tracers, release its source (point, disk or ring) at N distances from "
                   "X0 to X1 metres instead of its own, all in one run; the outputs then give "
                   "the capture efficiency at each distance and X50, the distance at which half "
                   "is captured")
        ->type_name("X0,X1,N");
    app.add_flag("--capture-frozen", o.captureFrozen,
                 "With --tracers, also follow each source's first release without diffusion "
                 "along the streamlines of the field at the end of the run (a steady-state "
                 "estimate beside the unsteady one)");
    AddFileOption(app, "--capture-report", o.captureReport)->type_name("FILE");
    app.add_option("--convergence", o.convergence,
                   "Run a convergence study instead: the case at LEVELS refinement levels (level "
                   "k: CircleCount and CircleRibsCount times 2^k, H and --dt over 2^k, --steps "
                   "times 2^k), each --repeats times, into --out DIR; prints its table and writes "
                   "DIR/convergence.csv and .json. Its figures are averaged from --average-from "
                   "(default: half the run)")
        ->type_name("LEVELS");
    app.add_option("--repeats", o.repeats,
                   "With --convergence, the runs of each level (their steps differ in the last "
                   "digits; default 1)")
        ->type_name("R");
    app.add_option("--out", o.out, "With --convergence, the folder of its runs")->type_name("DIR");
    app.add_option("--convergence-rtol", o.convergenceRtol,
                   "With --convergence, the relative tolerance of its verdicts (default 0.01)")
        ->type_name("R");
    app.add_option("--convergence-atol", o.convergenceAtol,
                   "With --convergence, the absolute tolerance of its verdicts (default: twice "
                   "the standard error of the change)")
        ->type_name("A");
    app.add_option("--convergence-target", o.convergenceTarget,
                   "With --convergence, each figure's answer is \"converged to T\" when its "
                   "U95 / |value| <= T (default 0.05)")
        ->type_name("T");
    app.add_option("--max-level", o.maxLevel,
                   "With --convergence, refine until answered: add levels one at a time, up to "
                   "level K (at most 5), until every --convergence-figures figure has U95 / "
                   "|value| <= --convergence-target, or a budget ends; the table, the JSON and "
                   "stderr say which (exit 3: a budget ended first). In --precision double the "
                   "levels from 2 on run in the tree mode (labelled)")
        ->type_name("K");
    app.add_option("--time-budget", o.timeBudget,
                   "With --convergence, refine until answered (as --max-level, up to level 5 "
                   "without it) within MINUTES of wall time: no run starts after it, the runs "
                   "under way stop, and a rerun goes on from the runs finished")
        ->type_name("MINUTES");
    app.add_option("--convergence-figures", o.convergenceFigures,
                   "With --max-level or --time-budget, the figures to answer, by name, "
                   "comma-separated (default: the axis speeds v_v0_0.25,v_v0_0.5,v_v0_1)")
        ->type_name("NAMES");
    app.add_option("--resume", o.resume, "Go on from a checkpoint: --steps M runs M more steps")
        ->type_name("FILE");

    if (const std::optional<int> status = ParseArguments(app, argc, argv, out, err, o.lang)) {
        return *status;
    }
    if (flux || (!o.fluxAt.empty() &&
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
