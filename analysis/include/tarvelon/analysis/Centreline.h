// The speed on the tube's axis in front of the end face, from the model and
// from the classic estimates for a round suction opening (Dalla Valle's for a
// plain and a flanged opening, and the point sink), as a table and a CSV.
//
// x is measured along the axis from the end face outwards: the model is
// asked at (L/2 + x, 0, 0). V0 = |TubeSpeed|, D = 2 TubeRadius,
// A = pi TubeRadius^2, Q = V0 A.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// N points from X0 to X1 evenly, the ends exactly as given.
struct CentrelineRange {
    Real x0 = 0, x1 = 1;
    std::int32_t n = 41;
};

// More points than a table of the axis could need; a larger N is refused
// before anything is allocated.
inline constexpr std::int32_t kMaxCentrelinePoints = 100000;

inline constexpr const char* kCentrelineHeader =
    "x,x_over_D,v_model,v_over_v0,dalla_valle_plain,dalla_valle_flanged,point_sink";
// The signed axial velocity, the last column of every row (after the time
// averages' columns when there are any), so that every other column keeps
// the place it had before it came.
inline constexpr const char* kCentrelineVxColumn = "vx";

// The range, or the message of its first fault (N below 2 or above
// kMaxCentrelinePoints, X0 < 0 unless intoBore, X1 <= X0). With intoBore
// the axis may start inside the bore (negative distances from the face).
Result<CentrelineRange> CheckCentrelineRange(const CentrelineRange& range, bool intoBore = false);

// The three texts read by the number rule (reals, then a whole number) and
// checked.
Result<CentrelineRange> ReadCentrelineRange(const std::string& x0, const std::string& x1,
                                            const std::string& n, bool intoBore = false);
// "X0,X1,N": exactly three fields separated by commas.
Result<CentrelineRange> ReadCentrelineRange(const std::string& text, bool intoBore = false);

// x_i = X0 + i (X1 - X0) / (N - 1), the last exactly X1.
std::vector<Real> CentrelineGrid(const CentrelineRange& range);
// The model's points of the axis: (L/2 + x_i, 0, 0).
T3dPointArray CentrelinePoints(const TubeParams& params, const CentrelineRange& range);

// The classic estimates of the speed at distance x on the axis of a round
// opening of area A drawing the flow Q: plain Q / (10 x^2 + A), flanged
// Q / (0.75 (10 x^2 + A)), point sink Q / (4 pi x^2) (none at x = 0).
struct ClassicSpeeds {
    Real plain = 0, flanged = 0;
    std::optional<Real> sink;
};
ClassicSpeeds ClassicCentrelineSpeeds(Real q, Real area, Real x);

struct CentrelineRow {
    Real x = 0, xOverD = 0;
    Real vModel = 0;              // |VelocityAt(L/2 + x, 0, 0)|
    Real vx = 0;                  // its x component, signed: < 0 towards the face
    std::optional<Real> vOverV0;  // none when V0 = 0
    ClassicSpeeds classic;
};

struct CentrelineTable {
    Real v0 = 0, d = 0, area = 0, q = 0;
    std::vector<CentrelineRow> rows;
    EvaluationMode mode = EvaluationMode::Packed;  // the model's
    std::int32_t level = 0;                        // the run's level (CsvLevelLine)
    // The model's time averages at these points, row for row, when it
    // averages them (a copy), from when, the steps between their samples,
    // and the step the flow stopped changing at if it has (as FieldSample).
    std::optional<PointAverages> averages;
    Real averageFrom = 0;
    std::int32_t averageEvery = 1;
    std::optional<std::int32_t> stillSince;
};

// The model's speed through VelocityAt, point by point, and the estimates.
CentrelineTable MakeCentrelineTable(const TubeModel& model, const CentrelineRange& range);

// kCentrelineHeader and one row a point; reals in 21 significant digits, an
// empty cell where a value does not exist. A table of the fast mode starts
// with the line "# precision: double (...)". With the time averages the
// columns kAverageColumns and mean_speed_over_v0 follow, after a note line
// (AverageNoteLine); the signed axial velocity (kCentrelineVxColumn) ends
// every row.
std::string CentrelineCsv(const CentrelineTable& table);

}  // namespace tarvelon
