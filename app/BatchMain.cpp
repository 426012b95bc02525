#include "BatchMain.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/tools/Json.h"

namespace tarvelon {
namespace {

constexpr int kBadInput = 2;

struct BadInput {
    std::string message;
};

// The panel as "Применить" would see it: the default texts, with the values
// given by --set in place of theirs.
PanelInput PanelFromSettings(const std::vector<std::string>& settings) {
    PanelInput panel = PanelInput::Defaults();
    for (const std::string& setting : settings) {
        const std::size_t eq = setting.find('=');
        if (eq == std::string::npos) {
            throw BadInput{"--set takes NAME=VALUE, got \"" + setting + "\""};
        }
        const std::string name = setting.substr(0, eq);
        const std::string value = setting.substr(eq + 1);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            std::string known;
            for (const ParamInfo& p : ParamTable()) {
                known += known.empty() ? "" : ", ";
                known += p.name;
            }
            throw BadInput{"unknown parameter \"" + name + "\"; known: " + known};
        }
        if (info->kind == ParamKind::Boolean) {
            if (value == "true") {
                panel.hasInflow = true;
            } else if (value == "false") {
                panel.hasInflow = false;
            } else {
                throw BadInput{name + " takes true or false, got \"" + value + "\""};
            }
        } else {
            panel.text(info->id) = value;
        }
    }
    return panel;
}

std::string SummaryText(const TubeModel& m) {
    std::string out;
    out += Format("n = %zu, WallCalcPointsCount = %d, OuterRibsCount = %d\n", m.CalcPoints.size(),
                  m.WallCalcPointsCount, m.OuterRibsCount);
    if (m.HasInflow) {
        out += Format("InflowFirstPoint = %d, InflowLastPoint = %d\n", m.InflowFirstPoint,
                      m.InflowLastPoint);
    }
    out += "MinCalcPointRibDistance = " + FormatGeneral(m.MinCalcPointRibDistance) + "\n";
    out += "SheddingFrames =";
    for (const TSheddingFrame& s : m.SheddingFrames) {
        out += Format(" (%d, %s)", s.VortexIndex, s.atInnerTube ? "true" : "false");
    }
    out += "\n";
    return out;
}

}  // namespace

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Tarvelon without a window: builds the tube model from the default parameters and the "
        "given --set values (checked as the \"Применить\" button checks them), solves it and "
        "prints the result.",
        "tarvelon-batch"};
    std::vector<std::string> settings;
    bool json = false;
    std::string names;
    for (const ParamInfo& p : ParamTable()) {
        names += names.empty() ? "" : ", ";
        names += p.name;
    }
    app.add_option("--set", settings,
                   "Set a parameter, NAME=VALUE; repeatable. Names: " + names +
                       ". HasInflow takes true or false; the others numbers with \".\".")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_flag("--json", json, "Print the solved model as one JSON object");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "tarvelon-batch: " << e.what() << "\n";
        return kBadInput;
    }

    TubeModel model;
    try {
        const CheckResult checked = CheckPanel(PanelFromSettings(settings));
        if (!checked.ok()) {
            throw BadInput{checked.message};
        }
        model.ApplyParams(*checked.params);
    } catch (const BadInput& bad) {
        err << "tarvelon-batch: " << bad.message << "\n";
        return kBadInput;
    }

    out << (json ? ModelJson(model) : SummaryText(model));
    out.flush();
    return 0;
}

}  // namespace tarvelon
