// A sweep's ensembles: every run's figures in runs.csv, the ensemble figures
// of the time-averaged axis and field of each case, and the rank test of two
// sweeps.
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "tarvelon/analysis/Ensemble.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

namespace {

std::string Path(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

// The ensemble's columns of one value a run: n, mean, std, ci95_low,
// ci95_high, q1, median, q3 (no interval with one run).
constexpr const char* kEnsembleHeader = "n,mean,std,ci95_low,ci95_high,q1,median,q3";
std::string EnsembleCells(const std::vector<Real>& values) {
    const EnsembleFigures e = *SummarizeEnsemble(values);
    std::string out =
        std::to_string(e.n) + "," + FormatShortest(e.mean) + "," + FormatShortest(e.stddev) + ",";
    out += (e.low ? FormatShortest(*e.low) : "") + "," + (e.high ? FormatShortest(*e.high) : "");
    for (const Real x : {e.q1, e.median, e.q3}) {
        out += ',';
        out += FormatShortest(x);
    }
    return out;
}

// The time mean speed at every grid point of a run's field-mean.csv.
Result<std::vector<Real>> MeanSpeeds(const std::string& path, std::size_t points) {
    const Result<std::string> text = ReadTextFile(path);
    if (!text.ok()) {
        return Failure{text.message()};
    }
    const std::vector<std::string> lines = Lines(*text);
    if (lines.size() != points + 1) {
        return Failure{FileMessage(path, Msg("не то число точек сетки"))};
    }
    const std::vector<std::string> header = SplitCommas(lines[0]);
    const auto column = std::find(header.begin(), header.end(), "mean_speed");
    if (column == header.end()) {
        return Failure{FileMessage(path, Msg("нет столбца mean_speed"))};
    }
    const std::size_t c = static_cast<std::size_t>(column - header.begin());
    std::vector<Real> speeds;
    speeds.reserve(points);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = SplitCommas(lines[i]);
        const std::optional<Real> v = c < cells.size() ? ParseReal(cells[c]) : std::nullopt;
        if (!v) {
            return Failure{FileMessage(path, Format(Msg("строка %zu: нет mean_speed"), i + 1))};
        }
        speeds.push_back(*v);
    }
    return speeds;
}

}  // namespace

std::optional<std::string> WriteSweepEnsembles(
    const Sweep& s, const std::string& dir,
    const std::vector<std::vector<std::optional<RunRecord>>>& records) {
    std::string message;
    const std::vector<std::string> names = SweepFigureNames(s);
    std::string runs = "case,repeat,id";
    for (const std::string& name : names) {
        runs += ',';
        runs += name;
    }
    runs += "\n";
    const std::string ensembles = Path(dir, "ensemble");
    for (std::size_t i = 0; i < s.cases.size() && i < records.size(); ++i) {
        std::vector<const RunRecord*> done;
        for (const std::optional<RunRecord>& r : records[i]) {
            if (r && r->figures && SweepFigureValues(*r->figures).size() == names.size()) {
                done.push_back(&*r);
                runs += std::to_string(i + 1) + "," + std::to_string(r->repeat) + "," + r->id;
                for (const Real v : SweepFigureValues(*r->figures)) {
                    runs += ',';
                    runs += std::isnan(v) ? std::string() : FormatShortest(v);
                }
                runs += "\n";
            }
        }
        if (!s.averageFrom || done.size() != static_cast<std::size_t>(s.repeats) || done.empty()) {
            continue;
        }
        std::error_code error;
        std::filesystem::create_directories(ensembles, error);
        const std::string stem = Path(ensembles, "case" + std::to_string(i + 1));
        if (s.centreline) {
            const std::vector<Real> xs = CentrelineGrid(*s.centreline);
            const Real d = 2 * s.cases[i].params.TubeRadius;
            std::string csv =
                "# the runs' time mean speed on the axis: " + std::to_string(done.size()) +
                " runs\nx,x_over_D," + kEnsembleHeader + "\n";
            for (std::size_t k = 0; k < xs.size(); ++k) {
                std::vector<Real> values;
                for (const RunRecord* r : done) {
                    if (k < r->figures->axisMean.size()) {
                        values.push_back(r->figures->axisMean[k]);
                    }
                }
                if (values.size() != done.size()) {
                    return "ensemble: a run's axis means are missing";
                }
                csv += FormatRoundTrip(xs[k]) + "," + FormatRoundTrip(xs[k] / d) + "," +
                       EnsembleCells(values) + "\n";
            }
            if (!WriteFileAtomically(stem + "-centreline.csv", csv, message)) {
                return message;
            }
        }
        if (s.field) {
            const std::size_t points =
                static_cast<std::size_t>(s.field->nx) * static_cast<std::size_t>(s.field->nr);
            std::vector<std::vector<Real>> speeds;
            for (const RunRecord* r : done) {
                Result<std::vector<Real>> read =
                    MeanSpeeds(Path(RunFolder(dir, r->id), "field-mean.csv"), points);
                if (!read.ok()) {
                    return read.message();
                }
                speeds.push_back(*std::move(read));
            }
            std::vector<GridArray> arrays{{"EnsembleMean", 1, {}},
                                          {"EnsembleStd", 1, {}},
                                          {"Ci95Low", 1, {}},
                                          {"Ci95High", 1, {}},
                                          {"Q1", 1, {}},
                                          {"Median", 1, {}},
                                          {"Q3", 1, {}}};
            const double nan = std::numeric_limits<double>::quiet_NaN();
            for (std::size_t p = 0; p < points; ++p) {
                std::vector<Real> values;
                for (const std::vector<Real>& run : speeds) {
                    values.push_back(run[p]);
                }
                const EnsembleFigures e = *SummarizeEnsemble(values);
                const Real figures[] = {
                    e.mean,   e.stddev, e.low.value_or(nan), e.high.value_or(nan), e.q1,
                    e.median, e.q3};
                for (std::size_t a = 0; a < arrays.size(); ++a) {
                    arrays[a].values.push_back(static_cast<double>(figures[a]));
                }
            }
            const std::string fieldData = Format(
                "<DataArray type=\"Int64\" Name=\"Runs\" NumberOfTuples=\"1\" "
                "format=\"ascii\">%zu</DataArray>\n",
                done.size());
            if (!WriteGridVti(stem + "-field.vti", *s.field, fieldData, arrays, message)) {
                return message;
            }
        }
    }
    if (!WriteFileAtomically(Path(dir, "runs.csv"), runs, message)) {
        return message;
    }
    return std::nullopt;
}

Result<std::string> CompareSweeps(const std::string& dir1, const std::string& dir2) {
    struct Runs {
        std::vector<std::string> names;
        std::map<std::string, std::vector<std::vector<Real>>> cases;  // case -> runs' figures
    };
    const auto read = [](const std::string& dir) -> Result<Runs> {
        const std::string path = Path(dir, "runs.csv");
        const Result<std::string> text = ReadTextFile(path);
        if (!text.ok()) {
            return Failure{text.message()};
        }
        const std::vector<std::string> lines = Lines(*text);
        if (lines.empty() || SplitCommas(lines[0]).size() < 3) {
            return Failure{FileMessage(path, Msg("не список прогонов"))};
        }
        Runs runs;
        const std::vector<std::string> header = SplitCommas(lines[0]);
        runs.names.assign(header.begin() + 3, header.end());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> cells = SplitCommas(lines[i]);
            if (cells.size() != header.size()) {
                return Failure{
                    FileMessage(path, Format(Msg("строка %zu: не то число столбцов"), i + 1))};
            }
            std::vector<Real> values;
            for (std::size_t c = 3; c < cells.size(); ++c) {
                const std::optional<Real> v = ParseReal(cells[c]);
                if (!v) {
                    return Failure{FileMessage(path, Format(Msg("строка %zu: не число"), i + 1))};
                }
                values.push_back(*v);
            }
            runs.cases[cells[0]].push_back(std::move(values));
        }
        return runs;
    };
    const Result<Runs> a = read(dir1);
    if (!a.ok()) {
        return Failure{a.message()};
    }
    const Result<Runs> b = read(dir2);
    if (!b.ok()) {
        return Failure{b.message()};
    }
    if (a->names != b->names) {
        return Failure{dir1 + " and " + dir2 + " hold sweeps of other figures: nothing to compare"};
    }
    std::string out = "case,figure,n1,n2,median1,median2,u,p,exact\n";
    for (const auto& [name, runs1] : a->cases) {
        const auto other = b->cases.find(name);
        if (other == b->cases.end()) {
            continue;
        }
        for (std::size_t f = 0; f < a->names.size(); ++f) {
            std::vector<Real> x, y;
            for (const std::vector<Real>& r : runs1) {
                x.push_back(r[f]);
            }
            for (const std::vector<Real>& r : other->second) {
                y.push_back(r[f]);
            }
            const RankTest t = MannWhitney(x, y);
            out += name + "," + a->names[f] + "," + std::to_string(x.size()) + "," +
                   std::to_string(y.size()) + "," + FormatShortest(SummarizeEnsemble(x)->median) +
                   "," + FormatShortest(SummarizeEnsemble(y)->median) + "," +
                   Format("%.17g,%.6g,%s", t.u, t.p, t.exact ? "true" : "false") + "\n";
        }
    }
    return out;
}

}  // namespace tarvelon
