#include "tarvelon/core/NumberFormats.h"

#include <gtest/gtest.h>

#include <limits>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

struct FormatCase {
    Real value;
    const char* speed;       // 7 significant digits, 4 decimals
    const char* coordinate;  // 10 significant digits, 6 decimals
    const char* discr;       // 8 significant digits, 5 decimals
};

TEST(ReportFormatTest, RoundsToSignificantDigitsThenToDecimals) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const FormatCase cases[] = {
        {0.5L, "0.5000", "0.500000", "0.50000"},
        {-0.01234L, "-0.0123", "-0.012340", "-0.01234"},
        {0, "0.0000", "0.000000", "0.00000"},
        {-0.0L, "0.0000", "0.000000", "0.00000"},
        // Rounding noise below zero reads as zero, without a sign.
        {-1e-9L, "0.0000", "0.000000", "0.00000"},
        {-0.00005L, "-0.0001", "-0.000050", "-0.00005"},
        // Digits beyond the significant ones come out as 0.
        {123.456789L, "123.4568", "123.456789", "123.45679"},
        {12345.6789L, "12345.6800", "12345.678900", "12345.67900"},
        {1234567.891234L, "1234568.0000", "1234567.891000", "1234567.90000"},
        // Rounded first to 7 digits (0.1234500), then to 4 decimals half up;
        // a single rounding would give 0.1234.
        {0.12344999999L, "0.1235", "0.123450", "0.12345"},
        // The carry of the decimal rounding reaches the integer part.
        {99.99995L, "100.0000", "99.999950", "99.99995"},
        {-0.99999L, "-1.0000", "-0.999990", "-0.99999"},
        // Below 10^precision after rounding: fixed; at or above: scientific.
        {9999999.4L, "9999999.0000", "9999999.400000", "9999999.40000"},
        {9999999.6L, "1.000000e+07", "9999999.600000", "9999999.60000"},
        {-12345678.9L, "-1.234568e+07", "-12345678.900000", "-12345679.00000"},
        {123456789.0L, "1.234568e+08", "123456789.000000", "1.2345679e+08"},
        {9999999999.4L, "1.000000e+10", "9999999999.000000", "1.0000000e+10"},
        {-2.5e10L, "-2.500000e+10", "-2.500000000e+10", "-2.5000000e+10"},
        {std::numeric_limits<Real>::quiet_NaN(), "nan", "nan", "nan"},
        {inf, "inf", "inf", "inf"},
        {-inf, "-inf", "-inf", "-inf"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(FormatRoundTrip(c.value));
        EXPECT_EQ(FormatSpeed(c.value), c.speed);
        EXPECT_EQ(FormatCoordinate(c.value), c.coordinate);
        EXPECT_EQ(FormatDiscrLength(c.value), c.discr);
    }
}

}  // namespace
}  // namespace tarvelon
