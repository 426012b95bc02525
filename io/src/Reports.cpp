#include "tarvelon/io/Reports.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {

std::string JoinLines(const ReportLines& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

// --- velocity probe ---

Result<T3dPoint> CheckProbeInput(std::string_view x, std::string_view y, std::string_view z) {
    const std::optional<Real> px = ParseReal(x);
    const std::optional<Real> py = px ? ParseReal(y) : std::nullopt;
    const std::optional<Real> pz = py ? ParseReal(z) : std::nullopt;
    if (!pz) {
        return Failure{Msg(kProbeInputMessage)};
    }
    return MakePoint(*px, *py, *pz);
}

std::string ProbeMessage(const T3dVector& v) {
    return Format(Msg("Скорость: Vx = %s, Vy = %s, Vz = %s"), FormatSpeed(v.x).c_str(),
                  FormatSpeed(v.y).c_str(), FormatSpeed(v.z).c_str());
}

std::string PrecisionNote(const TubeModel& model) {
    const EvaluationMode mode = model.GetEvaluationMode();
    std::string note;
    if (!IsExact(mode)) {
        note = Msg("Быстрый расчёт: ");
        note += PrecisionLabel(mode);
    }
    return note;
}

namespace {

// The note as the last lines of a report, after an empty one.
void AddPrecisionNote(ReportLines& lines, const TubeModel& model) {
    if (!IsExact(model.GetEvaluationMode())) {
        lines.emplace_back("");
        lines.push_back(PrecisionNote(model));
    }
}

}  // namespace

std::string ProbeMessage(const TubeModel& model, const T3dPoint& p) {
    std::string message = ProbeMessage(model.VelocityAt(p));
    if (!IsExact(model.GetEvaluationMode())) {
        message += '\n';
        message += PrecisionNote(model);
    }
    return message;
}

// --- calculation points and attached frames ---

ReportLines CalcPointsReport(const TubeModel& model) {
    ReportLines lines;
    lines.reserve(model.CalcPoints.size() + model.VortexFrames.size() + 12);
    lines.emplace_back(Msg("N  | Координаты                | Скорость в                |"));
    lines.emplace_back(Msg("   | расчетной точки           | расчетной точке           |"));
    lines.emplace_back("---+---------------------------+---------------------------+");

    T3dPointArray points;
    points.reserve(model.CalcPoints.size());
    for (const TCalcPoint& cp : model.CalcPoints) {
        points.push_back(cp.p);
    }
    T3dVectorArray speeds(points.size());
    model.VelocitiesAt(points, speeds);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const T3dPoint& p = points[i];
        const T3dVector& v = speeds[i];
        lines.push_back(Format("%2d |(%7.4Lf, %7.4Lf, %7.4Lf)|(%7.4Lf, %7.4Lf, %7.4Lf)|",
                               static_cast<int>(i + 1), p.x, p.y, p.z, v.x, v.y, v.z));
    }
    lines.emplace_back("---+---------------------------+---------------------------+");
    lines.emplace_back("");

    lines.emplace_back("-------------+---------------------------+----------------+");
    lines.emplace_back(Msg("Номер рамки  | Координата                | Интенсивность  |"));
    lines.emplace_back(Msg("             | первой точки              |                |"));
    lines.emplace_back("-------------+---------------------------+----------------+");
    for (std::size_t j = 0; j < model.VortexFrames.size(); ++j) {
        const TVortexFrame& frame = model.VortexFrames[j];
        const T3dPoint a = frame.Ribs.empty() ? T3dPoint{} : frame.Ribs[0].a;
        lines.push_back(Format("%2d           |(%7.4Lf, %7.4Lf, %7.4Lf)| %7.4Lf        |",
                               static_cast<int>(j + 1), a.x, a.y, a.z, model.Gammas[j]));
    }
    lines.emplace_back("-------------+---------------------------+----------------+");
    AddPrecisionNote(lines, model);
    return lines;
}

// --- free frames ---

ReportLines FreeFramesReport(const TubeModel& model) {
    static const char* const kSeparator =
        "---+------------+------------------+-------------------+--------------+--------------+";
    ReportLines lines;
    lines.reserve(model.FreeFrames.size() + 3);
    lines.emplace_back(Msg(
        "N  | Ср. радиус | Откл. по радиусу | Откл. по абсциссе | Абсцисса     | Интенсивн.   |"));
    lines.emplace_back(kSeparator);
    for (std::size_t k = 0; k < model.FreeFrames.size(); ++k) {
        const TVortexFrame& frame = model.FreeFrames[k];
        const std::size_t n = frame.Ribs.size();
        Real sumR = 0;
        Real sumX = 0;
        Real maxX = n ? frame.Ribs[0].a.x : 0;
        Real minX = maxX;
        // 0 stands for "not yet set" in the radius extrema.
        Real maxR = 0;
        Real minR = 0;
        for (const TRib& rib : frame.Ribs) {
            const T3dPoint& a = rib.a;
            const Real r = std::sqrt(a.y * a.y + a.z * a.z);
            sumR = sumR + r;
            sumX = sumX + a.x;
            if (a.x > maxX) {
                maxX = a.x;
            }
            if (a.x < minX) {
                minX = a.x;
            }
            if (maxR == 0 || r > maxR) {
                maxR = r;
            }
            if (minR == 0 || r < minR) {
                minR = r;
            }
        }
        const Real count = static_cast<Real>(n);
        const Real meanR = n ? sumR / count : std::numeric_limits<Real>::quiet_NaN();
        const Real meanX = n ? sumX / count : std::numeric_limits<Real>::quiet_NaN();
        lines.push_back(
            Format("%2d |    %7.4Lf |      %11.8Lf |       %11.8Lf |  %11.8Lf |  %11.8Lf |",
                   static_cast<int>(k + 1), meanR, maxR - minR, maxX - minX, meanX, frame.Gamma));
    }
    lines.emplace_back(kSeparator);
    return lines;
}

// --- average speed results ---

// The time averages at the points, when the run takes them: the mean speed
// and the mean axial velocity, each with its standard error ("мало данных"
// while there are too few data).
void AddTimeAverages(ReportLines& lines, const TubeModel& model) {
    const PointAverages& a = model.PointTimeAverages;
    if (!model.Averaging.from || a.Points() == 0) {
        return;
    }
    static const char* const kSeparator =
        "----+------------------+------------------+------------------+------------------+";
    lines.push_back(Format(Msg("Осреднение по времени с t = %s с: %lld отсчётов"),
                           FormatGeneral(*model.Averaging.from).c_str(),
                           static_cast<long long>(a.Samples())));
    lines.emplace_back(
        Msg("N   | Средняя |V|, м/с | Ст. ошибка       | Средняя Vx, м/с  | Ст. ошибка       |"));
    lines.emplace_back(kSeparator);
    const std::optional<std::int32_t> still = StillSince(model);
    const auto error = [&](std::size_t i, Averaged q) {
        const ErrorVerdict v = a.Verdict(i, q, still);
        return v.reason == ErrorWithheld::No ? Format("%16.6Lf", v.error)
                                             : Format("%16s", WithheldWord(v).c_str());
    };
    for (std::size_t i = 0; i < a.Points(); ++i) {
        if (a.Samples() == 0) {
            lines.push_back(Format(" %2d | %16s | %16s | %16s | %16s |", static_cast<int>(i + 1),
                                   "", "", "", ""));
            continue;
        }
        lines.push_back(Format(" %2d | %16.6Lf | %s | %16.6Lf | %s |", static_cast<int>(i + 1),
                               a.Mean(i, Averaged::Speed), error(i, Averaged::Speed).c_str(),
                               a.Mean(i, Averaged::Vx), error(i, Averaged::Vx).c_str()));
    }
    lines.emplace_back(kSeparator);
}

ReportLines AvgSpeedResultsReport(const TubeModel& model) {
    static const char* const kSeparator =
        "----+----------------------------+----------------------------------+";
    const std::size_t count = std::min(model.AvgSpeedMeans.size(), model.AvgSpeedPoints.size());
    ReportLines lines;
    lines.reserve(count + 3);
    lines.emplace_back(
        Msg("N   | Координаты точки           | Средняя скорость                 |"));
    lines.emplace_back(kSeparator);
    for (std::size_t i = 0; i < count; ++i) {
        const T3dPoint& p = model.AvgSpeedPoints[i];
        const T3dVector& v = model.AvgSpeedMeans[i];
        lines.push_back(
            Format(" %2d | (  %5.3Lf;  %5.3Lf;  %5.3Lf ) | (  %7.4Lf;  %7.4Lf;  %7.4Lf ) |",
                   static_cast<int>(i + 1), p.x, p.y, p.z, v.x, v.y, v.z));
    }
    lines.emplace_back(kSeparator);
    AddTimeAverages(lines, model);
    AddPrecisionNote(lines, model);
    return lines;
}

// --- flow line coordinates ---

std::string FlowLineCoordsLine(const T3dPoint& p) {
    return FormatCoordinate(p.x) + "\t" + FormatCoordinate(p.y) + "\t" + FormatCoordinate(p.z);
}

ReportLines FlowLineCoordsLines(const T3dPointArray& points) {
    ReportLines lines;
    lines.reserve(points.size());
    for (const T3dPoint& p : points) {
        lines.push_back(FlowLineCoordsLine(p));
    }
    return lines;
}

std::string PointsToCommas(std::string_view line) {
    std::string out(line);
    for (char& c : out) {
        if (c == '.') {
            c = ',';
        }
    }
    return out;
}

ReportLines PointsToCommas(const ReportLines& lines) {
    ReportLines out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        out.push_back(PointsToCommas(line));
    }
    return out;
}

// --- discretization step window ---

DiscrStepTexts DiscrStepInfo(const TubeModel& model) {
    DiscrStepTexts texts;
    const TVortexFrameArray& frames = model.VortexFrames;
    if (!frames.empty() && !frames[0].Ribs.empty()) {
        texts.CircleRibLength = FormatDiscrLength(VectorLength(RibVector(frames[0].Ribs[0])));
        if (frames.size() > 1 && !frames[1].Ribs.empty()) {
            texts.CircleDistance =
                FormatDiscrLength(std::fabs(frames[0].Ribs[0].a.x - frames[1].Ribs[0].a.x));
        }
    }
    texts.MinCalcPointRibDistance = FormatDiscrLength(model.MinCalcPointRibDistance);
    return texts;
}

}  // namespace tarvelon
