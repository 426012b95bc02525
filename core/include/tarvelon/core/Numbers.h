// The number rule of every text a person types and every number the program
// writes into a text.
//
// Typed reals: optional blanks, an optional sign, digits with an optional
// decimal point ".", an optional exponent (E or e, optional sign, digits),
// optional blanks. A comma, "inf", "nan", hexadecimal, an empty text and a
// value beyond the extended range are refused. Typed integers: the same
// without point and exponent, within 32 bits.
//
// Formatting takes printf-style formats and always writes "." as the decimal
// separator, whatever locale the process runs under.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

std::optional<Real> ParseReal(std::string_view text);
std::optional<std::int32_t> ParseInt(std::string_view text);
// "a,b,c" split at every comma: "a", "b", "c" ("" gives one empty field).
std::vector<std::string> SplitCommas(std::string_view text);

// printf into a std::string under the "C" numeric locale. Long double fields
// take the L length modifier ("%7.4Lf").
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shortest general form with up to 15 significant digits ("0.04", "1.2",
// "1e+20"), as shown for the model time.
std::string FormatGeneral(Real value);

// Enough significant digits (21) for an extended value to read back the same.
std::string FormatRoundTrip(Real value);

// Values from 1e-4 to below 1e15 in magnitude are written without an
// exponent by the two forms below ("20", "100", "0.0001"); smaller and larger
// ones with one ("1e-05", "1e+15").
inline constexpr int kLowestPlainExponent = -4;
inline constexpr int kHighestPlainExponent = 14;

// The fewest significant digits that read back as the same extended value
// ("0.32", "-1", "20", "1e-05"); "nan", "inf" and "-inf" for the others.
std::string FormatShortest(Real value);

// For a person to read: at most `digits` significant digits (1 to 21),
// trailing zeros dropped ("0.0212132" for 0.0212132034355964 at 6, "20",
// "1.5e-07"); "nan", "inf" and "-inf" for the others.
std::string FormatReadable(Real value, int digits = 6);

// Whether two extended values have the same 80 bits (-0 and 0 differ, a NaN
// equals itself); the padding after them is not part of the value.
inline bool SameBits(Real a, Real b) {
    constexpr std::size_t kValueBytes = 10;
    return std::memcmp(&a, &b, kValueBytes) == 0;
}

}  // namespace tarvelon
