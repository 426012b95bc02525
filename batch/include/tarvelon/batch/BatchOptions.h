// The batch tool's command line: every option as typed, nothing checked yet
// (BatchRequest.cpp reads and checks them), and its help, made from the run
// settings' rows (RunSchema.h). An option not given is empty; its default is
// its row's.
#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tarvelon/run/RunSchema.h"

namespace tarvelon {

struct Options {
    std::vector<std::string> settings;
    bool json = false;
    bool flux = false;
    std::string dt;
    std::string steps = "0";
    std::vector<std::string> avgPoints, probes, reports, fluxAt;
    std::string flowLine;
    std::string threads;
    bool flowLineGiven = false;
    bool threadsGiven = false;
    bool stats = false;
    bool plain = false;
    std::string evaluation;
    std::string precision;
    bool precisionGiven = false;
    std::string treeTolerance;
    bool treeToleranceGiven = false;
    std::string stepOrder, level;
    bool stepOrderGiven = false, levelGiven = false;
    bool check = false;
    bool dtGiven = false;
    std::string caseFile, saveCase, saveState, resume, checkpointEvery;
    std::string vtk, every, field, fieldCsv, history;
    std::string fieldPng, fieldComponent, fieldSeeds, fieldRange;
    std::vector<std::string> fieldSeed;
    bool fieldComponentGiven = false, fieldSeedsGiven = false, fieldRangeGiven = false;
    std::string centreline;
    bool centrelineGiven = false;
    std::string averageFrom, averageEvery;
    std::string tracers, tracerRate, tracerCount, tracerFrom, diffusivity, seed, captureDepth,
        escapeRadius, tracerTimeLimit, captureReport, captureDistance;
    bool captureFrozen = false;
    // The convergence study (BatchConvergence.cpp).
    std::string convergence, repeats, out, convergenceRtol, convergenceAtol, convergenceTarget;
    std::string maxLevel, timeBudget, convergenceFigures;
    // --lang as typed (CommandLine.h: ParseArguments, OutputLanguage).
    std::string lang;
    // The run settings' rows whose option the command line gave.
    std::set<std::string> given;
};

// Whether the command line gave the row's option a value (a switch: set).
bool OptionGiven(const Options& o, const RunSettingInfo& row);

// Whether two rows' options are stored in one field of Options.
bool SameOptionField(const RunSettingInfo& a, const RunSettingInfo& b);

// Reads the command line into o. Returns an exit status when the program is
// done (help shown, or an option malformed).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& o,
                                    std::ostream& out, std::ostream& err);

}  // namespace tarvelon
