#include "tarvelon/analysis/Centreline.h"

#include "tarvelon/io/Export.h"

#include <cmath>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {

Result<CentrelineRange> CheckCentrelineRange(const CentrelineRange& r, bool intoBore) {
    if (!std::isfinite(r.x0) || !std::isfinite(r.x1)) {
        return Failure{Msg("X0 и X1 должны быть числами")};
    }
    if (r.n < 2) {
        return Failure{Msg("N должно быть не меньше 2")};
    }
    if (r.n > kMaxCentrelinePoints) {
        return Failure{Format(Msg("N должно быть не больше %d"), kMaxCentrelinePoints)};
    }
    if (r.x0 < 0 && !intoBore) {
        return Failure{Msg("X0 не может быть отрицательным")};
    }
    if (!(r.x1 > r.x0)) {
        return Failure{Msg("X1 должен быть больше X0")};
    }
    return r;
}

Result<CentrelineRange> ReadCentrelineRange(const std::string& x0, const std::string& x1,
                                            const std::string& n, bool intoBore) {
    const std::optional<Real> v0 = ParseReal(x0), v1 = ParseReal(x1);
    const std::optional<std::int32_t> vn = ParseInt(n);
    if (!v0 || !v1 || !vn) {
        return Failure{Msg("X0 и X1 должны быть числами, N — целым числом")};
    }
    return CheckCentrelineRange(CentrelineRange{*v0, *v1, *vn}, intoBore);
}

Result<CentrelineRange> ReadCentrelineRange(const std::string& text, bool intoBore) {
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != 3) {
        return Failure{Msg("нужны три значения через запятую: X0,X1,N")};
    }
    return ReadCentrelineRange(parts[0], parts[1], parts[2], intoBore);
}

std::vector<Real> CentrelineGrid(const CentrelineRange& r) {
    std::vector<Real> x(static_cast<std::size_t>(r.n));
    for (std::int32_t i = 0; i < r.n; ++i) {
        x[static_cast<std::size_t>(i)] =
            i == r.n - 1 ? r.x1 : r.x0 + static_cast<Real>(i) * (r.x1 - r.x0) / (r.n - 1);
    }
    return x;
}

T3dPointArray CentrelinePoints(const TubeParams& p, const CentrelineRange& range) {
    const Real face = p.TubeLength / 2;
    T3dPointArray points;
    for (const Real x : CentrelineGrid(range)) {
        points.push_back(MakePoint(face + x, 0, 0));
    }
    return points;
}

ClassicSpeeds ClassicCentrelineSpeeds(Real q, Real area, Real x) {
    ClassicSpeeds s;
    s.plain = q / (10 * x * x + area);
    s.flanged = q / (0.75L * (10 * x * x + area));
    if (x != 0) {
        s.sink = q / (4 * Pi * x * x);
    }
    return s;
}

CentrelineTable MakeCentrelineTable(const TubeModel& model, const CentrelineRange& range) {
    const TubeParams& p = model.Params();
    CentrelineTable t;
    t.v0 = std::fabs(p.TubeSpeed);
    t.d = 2 * p.TubeRadius;
    t.area = Pi * p.TubeRadius * p.TubeRadius;
    t.q = t.v0 * t.area;
    t.mode = model.GetEvaluationMode();
    const T3dPointArray points = CentrelinePoints(p, range);
    if (const PointAverages* averages = AveragesAt(model, points)) {
        t.averages = *averages;
        t.averageFrom = *model.Averaging.from;
        t.averageEvery = AverageEvery(model, averages);
        t.stillSince = StillSince(model);
    }
    const FieldView& field = model.Field();
    const std::vector<Real> xs = CentrelineGrid(range);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const Real x = xs[i];
        CentrelineRow row;
        row.x = x;
        row.xOverD = x / t.d;
        const T3dVector v = field.VelocityAt(points[i]);
        row.vModel = VectorLength(v);
        row.vx = v.x;
        if (t.v0 != 0) {
            row.vOverV0 = row.vModel / t.v0;
        }
        row.classic = ClassicCentrelineSpeeds(t.q, t.area, x);
        t.rows.push_back(row);
    }
    return t;
}

std::string CentrelineCsv(const CentrelineTable& table) {
    std::string out = CsvPrecisionLine(table.mode) + CsvLevelLine(table.level);
    if (table.averages) {
        out += AverageNoteLine(table.averageFrom, *table.averages, table.averageEvery,
                               table.stillSince);
    }
    out += kCentrelineHeader;
    if (table.averages) {
        out += ',';
        out += kAverageColumns;
        out += ",mean_speed_over_v0";
    }
    out += ',';
    out += kCentrelineVxColumn;
    out += '\n';
    const auto cell = [&out](const std::optional<Real>& v) {
        out += ',';
        if (v) {
            out += FormatRoundTrip(*v);
        }
    };
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const CentrelineRow& r = table.rows[i];
        out += FormatRoundTrip(r.x);
        cell(r.xOverD);
        cell(r.vModel);
        cell(r.vOverV0);
        // The classic formulas are for the air in front of the opening.
        const bool front = r.x >= 0;
        cell(front ? std::optional<Real>(r.classic.plain) : std::nullopt);
        cell(front ? std::optional<Real>(r.classic.flanged) : std::nullopt);
        cell(front ? r.classic.sink : std::nullopt);
        if (table.averages) {
            out += AverageCells(*table.averages, i, table.stillSince);
            std::optional<Real> ratio;
            if (table.v0 != 0 && table.averages->Samples() > 0) {
                ratio = table.averages->Mean(i, Averaged::Speed) / table.v0;
            }
            cell(ratio);
        }
        cell(r.vx);
        out += '\n';
    }
    return out;
}

}  // namespace tarvelon
