// The number formats of the report tables and messages: a value rounded to a
// number of significant digits, then written with a fixed number of decimals
// (always "." as the decimal separator, as the number rule in Numbers.h).
#pragma once

#include <string>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

// The value rounded to `precision` significant digits (further digits become
// 0), then written in fixed notation with exactly `decimals` digits after the
// point, rounding the decimal digits half away from zero. A leading "-" marks
// a value below zero; a value that comes out as all zeros ("0.0000" for
// -0.00001 or -0.0) is written without it, so rounding noise of either sign
// around zero reads the same.
//
// When the rounded value has more than `precision` digits before the point
// (it is 10^precision or more in magnitude), it is written in scientific
// notation with `precision` significant digits instead, as printf's "%.*Le"
// writes it: "1.234568e+07" for precision 7, "-2.500000000e+10" for 10.
//
// Non-finite values: "nan", "inf" and "-inf".
std::string FormatSignificantFixed(Real value, int precision, int decimals);

// The probe's velocity components: 7 significant digits, 4 decimals
// (0.5 -> "0.5000", -0.01234 -> "-0.0123").
std::string FormatSpeed(Real value);

// A flow line coordinate: 10 significant digits, 6 decimals.
std::string FormatCoordinate(Real value);

// A length of the discretization step window: 8 significant digits, 5
// decimals (0.0780361 -> "0.07804").
std::string FormatDiscrLength(Real value);

}  // namespace tarvelon
