#include "tarvelon/core/NumberFormats.h"

#include <cmath>
#include <cstdlib>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {

namespace {

// Adds one unit in the last place of a string of decimal digits; returns true
// when the carry runs out of the front (all digits were 9).
bool IncrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

}  // namespace

std::string FormatSignificantFixed(Real value, int precision, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    const std::string sign = value < 0 ? "-" : "";
    const Real magnitude = std::fabs(value);
    if (magnitude == 0) {
        return decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
    }

    // First rounding: `precision` significant digits, correctly rounded from
    // the extended value. "d.ddd…e±XX".
    const std::string sci = Format("%.*Le", precision - 1, magnitude);
    const std::size_t ePos = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    if (exponent >= precision) {
        return sign + sci;
    }
    std::string digits;  // the significant digits, without the point
    for (std::size_t i = 0; i < ePos; ++i) {
        if (sci[i] != '.') {
            digits += sci[i];
        }
    }

    // Split into the integer part and the fraction; digits[0] stands for
    // 10^exponent.
    std::string intPart;
    std::string fraction;
    if (exponent >= 0) {
        const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
        intPart = digits.substr(0, intDigits);
        fraction = digits.substr(intDigits);
    } else {
        intPart = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }

    // Second rounding: to `decimals` places, on the decimal digits.
    const std::size_t keep = static_cast<std::size_t>(decimals);
    if (fraction.size() > keep) {
        const bool up = fraction[keep] >= '5';
        fraction.resize(keep);
        if (up && IncrementDigits(fraction) && IncrementDigits(intPart)) {
            intPart.insert(intPart.begin(), '1');
        }
    } else {
        fraction.append(keep - fraction.size(), '0');
    }
    // A value that comes out as all zeros is written without a sign.
    const bool shownZero = (intPart + fraction).find_first_not_of('0') == std::string::npos;
    const std::string shownSign = shownZero ? "" : sign;
    return decimals > 0 ? shownSign + intPart + "." + fraction : shownSign + intPart;
}

std::string FormatSpeed(Real value) {
    return FormatSignificantFixed(value, 7, 4);
}

std::string FormatCoordinate(Real value) {
    return FormatSignificantFixed(value, 10, 6);
}

std::string FormatDiscrLength(Real value) {
    return FormatSignificantFixed(value, 8, 5);
}

}  // namespace tarvelon
