// Results written for other tools: a ParaView time series (VTK XML: .vtp
// polylines, .vti image data, a .pvd collection), the velocity on a grid of
// the meridional half-plane (.vti and CSV) and the history of a run at its
// probe points (CSV, one row a step).
//
// Coordinates as in the model: x along the tube's axis, the end face with
// the supply ring at x = L/2, y and z across; metres, seconds, metres per
// second. Reals are written as Float64, arrays appended in binary and
// zlib-compressed. Every file is written atomically; every message names the
// file or folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// --- the velocity on a grid of the half-plane z = 0, y >= 0 ---

struct FieldGrid {
    Real x0 = 0, x1 = 1;
    std::int32_t nx = 2;
    Real r0 = 0, r1 = 1;
    std::int32_t nr = 2;
};

inline constexpr std::int64_t kMaxFieldPoints = 10000000;

// The tube's mouth and the air in front of it: X0 two bore radii inside the
// bore from the end face (X0 = L/2 - 2 TubeRadius, never before the tube's
// middle x = 0, where the free frames are dropped; to the nearest millimetre
// when that stays before the face), so that the wall's end and the supply
// ring show; X1 = L/2 + 1; R0 = 0, R1 = TubeRadiusOuter + 0.3; 141 x 61 points.
FieldGrid DefaultFieldGrid(const TubeParams& params);

// The grid, or the message of its first fault (NX or NR below 2, X1 <= X0,
// R1 <= R0, R0 < 0, a value not finite, more than kMaxFieldPoints points).
Result<FieldGrid> CheckFieldGrid(const FieldGrid& grid);

// The texts X0, X1, NX, R0, R1, NR read by the number rule and checked.
Result<FieldGrid> ReadFieldGrid(const std::string& x0, const std::string& x1, const std::string& nx,
                                const std::string& r0, const std::string& r1,
                                const std::string& nr);

// The colours of a velocity map fixed by hand, from lo to hi (m/s).
struct FieldRange {
    double lo = 0, hi = 1;
};

// The texts of the least and the largest value of a map's colours read by the
// number rule: none when both are blank (the map scales itself), else both
// finite (as doubles) with lo < hi, or the message of the first fault.
Result<std::optional<FieldRange>> ReadFieldRange(const std::string& lo, const std::string& hi);

// The grid's points: x fastest, then r; y = r, z = 0; the ends exactly as
// given, the points between on an even spacing.
T3dPointArray FieldPoints(const FieldGrid& grid);

// The points (FieldPoints) and the velocity at each.
struct FieldSample {
    FieldGrid grid;
    T3dPointArray points;
    T3dVectorArray velocity;
    EvaluationMode mode = EvaluationMode::Packed;  // the model's, when sampled
    std::int32_t level = 0;                        // the run's level (CsvLevelLine)
    // The model's time averages on these very points, when it averages them
    // (a copy, taken when sampled), from when, the steps between their
    // samples, and the step the flow stopped changing at if it has (then no
    // mean has an error: PointAverages::Verdict).
    std::optional<PointAverages> averages;
    Real averageFrom = 0;
    std::int32_t averageEvery = 1;
    std::optional<std::int32_t> stillSince;
};
// Through VelocitiesAt, on every core, in slices; progress(done, total) is
// called after each slice and may return false to cancel (then nothing).
using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;
std::optional<FieldSample> SampleField(const TubeModel& model, const FieldGrid& grid,
                                       const Progress& progress = {});

// Results of the fast mode are labelled: a CSV starts with the line
// "# precision: double (AVX3)" (CsvPrecisionLine; nothing in the exact
// modes), a VTK dataset has the field data DoublePrecision = 1 and the
// collection a comment; a run's level, when not 0, likewise (CsvLevelLine,
// the field data Level).
std::string CsvPrecisionLine(EvaluationMode mode);
// "# step order: 2" after it for a run of the second-order move (nothing at
// the first order).
std::string CsvStepOrderLine(const TubeModel& model);
std::string CsvStepOrderLine(std::int32_t order);
// "# level: 2 of the convergence study's rule" for a run at a level (nothing
// at level 0).
std::string CsvLevelLine(std::int32_t level);

// --- time averages in the CSVs and VTK files ---

// The columns of a point's time averages: the samples, the mean velocity,
// the mean speed (of |V|), the standard deviations over time of vx and of
// the speed, the standard errors of their means (an empty cell where none is
// given: the note line says why), and the speed of the mean velocity.
inline constexpr const char* kAverageColumns =
    "samples,mean_vx,mean_vy,mean_vz,mean_speed,std_vx,std_speed,se_vx,se_speed,speed_of_mean";
// ",samples,..." for one point, reals in 21 significant digits (no means
// before the first sample: empty cells).
std::string AverageCells(const PointAverages& averages, std::size_t point,
                         std::optional<std::int32_t> stillSince = std::nullopt);
// The line before a CSV's header: "# time averages from t = T0 s: N samples;
// an empty se_ cell: " and why, each reason that applies to an se_ cell once
// (WithheldLong, the one that needs the most steps; a sample every `every`
// steps), or "мало данных" when every cell has its error.
std::string AverageNoteLine(Real from, const PointAverages& averages, std::int32_t every,
                            std::optional<std::int32_t> stillSince);
// The verdicts on the errors of vx and the speed at every point: each reason
// once, the verdict of that reason that needs the most samples, in the order
// of ErrorWithheld; none when every error is given.
std::vector<ErrorVerdict> WithheldReasons(const PointAverages& averages,
                                          std::optional<std::int32_t> stillSince);
// The averages' steps between samples: the grid's K, 1 for the others.
std::int32_t AverageEvery(const TubeModel& model, const PointAverages* averages);
// The model's averages of `points` when it averages exactly these points in
// time (the axis', the grid's or the average-speed points' statistics);
// null otherwise.
const PointAverages* AveragesAt(const TubeModel& model, const T3dPointArray& points);

// "x,y,z,vx,vy,vz,speed" and one row a point; with the time averages also
// their columns (kAverageColumns) after a note line, its words in `language`
// (the message of a refusal in the current one).
bool WriteFieldCsv(const std::string& path, const FieldSample& field, std::string& message,
                   Language language = CurrentLanguage());
// ImageData with point data Velocity (3 components) and Speed; with the time
// averages also MeanVelocity (3), MeanSpeed, StdSpeed, SeSpeed, SeVx (NaN
// where there are too few data) and SpeedOfMean, and the field data Samples
// and AverageFrom.
bool WriteFieldVti(const std::string& path, const FieldSample& field, std::string& message);

// Image data of a grid with point arrays of one's own (Float64, a value or
// `components` values a point in FieldPoints' order) and field data given as
// VTK XML <DataArray> elements (or nothing).
struct GridArray {
    std::string name;
    int components = 1;
    std::vector<double> values;
};
bool WriteGridVti(const std::string& path, const FieldGrid& grid, const std::string& fieldData,
                  const std::vector<GridArray>& arrays, std::string& message);

// --- the ParaView time series ---

// An output folder of a run: frames_NNNNNN.vtp and attached_NNNNNN.vtp for
// each written step (field_NNNNNN.vti too when a grid is given, and
// tracers_NNNNNN.vtp when the run has tracers: those in flight and those
// captured or escaped in that step, one vertex each, with arrays Age in seconds, State
// 0 in flight, 1 captured, 2 escaped, and Source), tube.vtp
// once, flowlines.vtp when there are flow lines, and tarvelon.pvd listing
// every written step at its ModelTime (rewritten after each step).
class VtkSeries {
  public:
    // The folder, made if missing and checked to be writable; the message
    // otherwise. level: the run's; not 0, each dataset has the field data
    // Level and the collection a comment, as for the precision.
    static Result<VtkSeries> Open(const std::string& folder, std::int32_t level = 0);

    // Writes the model's current step. false, with the message, when a file
    // cannot be written (what was written before stays).
    bool WriteStep(const TubeModel& model, const std::vector<T3dPointArray>& flowLines,
                   const FieldGrid* grid, std::string& message);
    // The same with a field already sampled at this step.
    bool WriteStep(const TubeModel& model, const std::vector<T3dPointArray>& flowLines,
                   const FieldSample* field, std::string& message);

    const std::string& Folder() const { return folder_; }
    std::int32_t Level() const { return level_; }
    std::size_t StepsWritten() const { return steps_.size(); }
    // The step written last; -1 before the first.
    std::int32_t LastStep() const { return steps_.empty() ? -1 : steps_.back().step; }

  private:
    struct Entry {
        std::int32_t step;
        Real time;
        bool field;
        bool tracers;
    };
    std::string folder_;
    std::int32_t level_ = 0;
    std::vector<Entry> steps_;
    bool tubeWritten_ = false;
    bool hasFlowLines_ = false;
};

// --- the history of a run at its probe points ---

// The history's CSV: "step,time,free_frames", then probeI_vx,probeI_vy,
// probeI_vz for each probe and avgI_vx,avgI_vy,avgI_vz for each mean (I from
// 1); a row has the step, the time, the free frames and the vectors, reals in
// 21 significant digits. Neither has a line end.
std::string HistoryHeader(std::size_t probeCount, std::size_t meanCount);
std::string HistoryRow(std::int32_t step, Real time, std::size_t freeFrames,
                       const T3dVectorArray& probeVelocities, const T3dVectorArray& means);

// A CSV, one row a step: step, time, free frames, the velocity at each probe
// point and the running mean at each average-speed point. Each row is
// flushed as it is written, so an interrupted run keeps its rows.
class HistoryWriter {
  public:
    // Writes the header (made from the probe points and the model's
    // average-speed points); the message when the file cannot be written.
    static Result<HistoryWriter> Open(const std::string& path, const T3dPointArray& probes,
                                      const TubeModel& model, std::int32_t level = 0);
    bool Append(const TubeModel& model, std::string& message);
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    T3dPointArray probes_;
    std::size_t means_ = 0;
    std::shared_ptr<std::ofstream> out_;
};

}  // namespace tarvelon
