// A convergence study as a sweep: its levels are the cases, its ensembles the
// repeats, and the study is made from the runs' records.
#include <cmath>
#include <limits>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

Real CaseStep(const Sweep& s, const SweepCase& c) {
    return c.level ? RefinedStep(s.dt, *c.level) : s.dt;
}

std::int32_t CaseSteps(const Sweep& s, const SweepCase& c) {
    return c.level ? RefinedSteps(s.steps, *c.level) : s.steps;
}

EvaluationMode CaseMode(const Sweep& s, const SweepCase& c) {
    return c.mode.value_or(s.mode);
}

std::optional<std::string> MakeConvergenceCases(Sweep& s, const ConvergenceSettings& given) {
    ConvergenceSettings settings = given;
    if (settings.refine) {
        const Result<std::vector<std::string>> figures = CheckRefinedFigures(
            settings.refine->figures, ConvergenceFigureNames(s.avgPoints.size()));
        if (!figures.ok()) {
            return figures.message();
        }
        settings.refine->figures = *figures;
    }
    if (std::optional<std::string> fault =
            CheckConvergenceCase(s.base.params, s.dt, s.steps, settings)) {
        return fault;
    }
    s.convergence = settings;
    s.varied = {"CircleCount", "CircleRibsCount", "H"};
    s.cases.clear();
    const std::int32_t levels = settings.refine ? settings.refine->maxLevel + 1 : settings.levels;
    for (std::int32_t k = 0; k < levels; ++k) {
        SweepCase c;
        c.params = RefinedParams(s.base.params, k);
        c.values = {std::to_string(c.params.CircleCount), std::to_string(c.params.CircleRibsCount),
                    FormatShortest(c.params.H)};
        c.level = k;
        if (settings.refine && s.mode == EvaluationMode::Double && k >= kStudyTreeLevel) {
            c.mode = EvaluationMode::Tree;
        }
        s.cases.push_back(std::move(c));
    }
    return std::nullopt;
}

std::optional<std::string> ApplySweepLevel(Sweep& s, std::int32_t level) {
    for (const std::int32_t steps : {s.steps, s.averageEvery}) {
        if (static_cast<std::int64_t>(steps) << level > std::numeric_limits<std::int32_t>::max()) {
            return Format("%d steps make too many at level %d", steps, level);
        }
    }
    s.level = level;
    s.base.params = RefinedParams(s.base.params, level);
    for (SweepCase& c : s.cases) {
        c.params = RefinedParams(c.params, level);
    }
    s.dt = RefinedStep(s.dt, level);
    s.steps = RefinedSteps(s.steps, level);
    s.averageEvery = RefinedSteps(s.averageEvery, level);
    return std::nullopt;
}

ConvergenceStudy MakeConvergenceStudy(
    const Sweep& s, const std::vector<std::vector<std::optional<RunRecord>>>& records) {
    ConvergenceStudy study;
    study.settings = s.convergence.value_or(ConvergenceSettings{});
    study.settings.levels = static_cast<std::int32_t>(s.cases.size());
    study.precision = PrecisionName(s.mode);
    study.stepOrder = s.stepOrder;
    study.courant = s.dt * std::fabs(s.base.params.TubeSpeed) / s.base.params.H;
    const std::vector<std::string> names = ConvergenceFigureNames(s.avgPoints.size());
    std::vector<std::vector<std::optional<Real>>> values(names.size()), errors(names.size());
    // The finest level's runs, figure by figure.
    std::vector<std::vector<RunValue>> finest(names.size());
    for (std::size_t i = 0; i < s.cases.size(); ++i) {
        const SweepCase& c = s.cases[i];
        ConvergenceStudy::Level level;
        level.circleCount = c.params.CircleCount;
        level.ribs = c.params.CircleRibsCount;
        level.h = c.params.H;
        level.dt = CaseStep(s, c);
        level.steps = CaseSteps(s, c);
        if (CaseMode(s, c) != s.mode) {
            level.precision = PrecisionName(CaseMode(s, c));
        }
        std::vector<std::vector<ConvergenceFigure>> runs;
        bool complete = i < records.size();
        if (complete) {
            for (const std::optional<RunRecord>& record : records[i]) {
                if (!record || !record->figures ||
                    record->figures->convergence.size() != names.size()) {
                    complete = false;
                    break;
                }
                runs.push_back(record->figures->convergence);
            }
        }
        level.runs = static_cast<std::int32_t>(runs.size());
        if (i + 1 == s.cases.size() && complete) {
            for (const std::vector<ConvergenceFigure>& run : runs) {
                for (std::size_t f = 0; f < names.size() && f < run.size(); ++f) {
                    finest[f].push_back(RunValue{run[f].value, run[f].se, run[f].batches});
                }
            }
        }
        study.levels.push_back(level);
        const std::vector<ConvergenceFigure> combined =
            complete ? CombineRuns(runs) : std::vector<ConvergenceFigure>{};
        for (std::size_t f = 0; f < names.size(); ++f) {
            if (f < combined.size() && std::isfinite(combined[f].value)) {
                values[f].push_back(combined[f].value);
                errors[f].push_back(combined[f].se);
            } else {
                values[f].push_back(std::nullopt);
                errors[f].push_back(std::nullopt);
            }
        }
    }
    for (std::size_t f = 0; f < names.size(); ++f) {
        study.figures.push_back(
            StudyFigure(names[f], values[f], errors[f], study.settings.rtol, study.settings.atol));
        study.answers.push_back(
            AnswerFigure(study.figures.back(), finest[f], study.settings.target));
    }
    return study;
}

}  // namespace tarvelon
