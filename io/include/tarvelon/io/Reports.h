// Every text the program shows about the model: the velocity probe's message,
// the calculation points report, the free frames report, the average speed
// results, the coordinates of a flow line and the three lengths of the
// discretization step window.
//
// A report for a multi-line text box is returned as its lines, in order, with
// no line ends; the window puts them into the box one per line (JoinLines
// gives the same text as one string joined by "\n", no "\n" after the last).
// An empty line is an element "".
//
// Tables use printf-style fields through tarvelon::Format: right-aligned in at
// least the given width, a wider value widening its field and shifting the
// rest of the line, and always "." as the decimal separator. Their numbers
// are exactly printf's, so a value just below zero shows as "-0.0000" there.
//
// Nothing here changes the model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/NumberFormats.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

using ReportLines = std::vector<std::string>;

std::string JoinLines(const ReportLines& lines);

// --- velocity probe ---

inline constexpr const char* kProbeInputMessage = MsgKey("Введите корректные координаты точки!");

// The three coordinate texts read by the number rule, in the order x, y, z.
// The point when all three texts are numbers; kProbeInputMessage otherwise.
Result<T3dPoint> CheckProbeInput(std::string_view x, std::string_view y, std::string_view z);

// "Скорость: Vx = 0.5000, Vy = -0.0123, Vz = 0.0000".
std::string ProbeMessage(const T3dVector& v);
// "Быстрый расчёт: double (AVX3)" for a model in the fast mode, empty in the
// exact modes. The reports with velocities (the probe's message, the
// calculation points, the average speed) end with it.
std::string PrecisionNote(const TubeModel& model);
// The message for the velocity of the model at p.
std::string ProbeMessage(const TubeModel& model, const T3dPoint& p);

// --- calculation points and attached frames ---

// Both tables: every calculation point with the velocity there, an empty line,
// then every attached frame with the start of its first rib and its
// circulation. The model must hold one circulation per attached frame, as
// every solve leaves it; a frame without ribs shows (0, 0, 0).
ReportLines CalcPointsReport(const TubeModel& model);

// --- free frames ---

// One row per free frame: mean radius, spread of the radius, spread of the
// abscissa, mean abscissa and circulation, all from the start points of the
// frame's ribs. A frame without ribs shows spreads of 0 and means of nan.
ReportLines FreeFramesReport(const TubeModel& model);

// --- average speed results ---

// One row per probe point with its running mean velocity. Rows are made for
// the entries the points and the means have in common (they always have the
// same length in a consistent model).
ReportLines AvgSpeedResultsReport(const TubeModel& model);

// --- flow line coordinates ---

// "x\ty\tz", each by FormatCoordinate.
std::string FlowLineCoordsLine(const T3dPoint& p);
ReportLines FlowLineCoordsLines(const T3dPointArray& points);

// The ". <-> ," button: every "." of the line becomes ","; nothing else
// changes, and no "," ever turns back into ".".
std::string PointsToCommas(std::string_view line);
ReportLines PointsToCommas(const ReportLines& lines);

// --- discretization step window ---

struct DiscrStepTexts {
    // The rib length of the first bore ring, the axial distance between the
    // first two attached frames and MinCalcPointRibDistance. A length whose
    // frame is missing keeps the window's initial text "0.0".
    std::string CircleRibLength = "0.0";
    std::string CircleDistance = "0.0";
    std::string MinCalcPointRibDistance = "0.0";
};
DiscrStepTexts DiscrStepInfo(const TubeModel& model);

}  // namespace tarvelon
