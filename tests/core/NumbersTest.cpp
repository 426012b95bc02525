#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

// Blanks and tabs around the number are allowed. A value too small to hold, 1e-99999, reads as 0,
// whereas one too large is refused in the next test.
TEST(ParseRealTest, AcceptsTheDecimalRule) {
    const struct {
        const char* text;
        Real value;
    } cases[] = {
        {"1.0", 1.0L},    {"-1.0", -1.0L},    {"+0.5", 0.5L},    {"  0.02  ", 0.02L},
        {"\t3\t", 3.0L},  {"12", 12.0L},      {".5", 0.5L},      {"5.", 5.0L},
        {"1e3", 1000.0L}, {"2.5E-2", 0.025L}, {"-7e+1", -70.0L}, {"0", 0.0L},
        {"1e-99999", 0},  {"0.1", 0.1L},
    };
    for (const auto& c : cases) {
        const std::optional<Real> v = ParseReal(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

// Several of these, such as inf, nan and 0x10, are accepted by the C library's strtold, so parsing
// cannot simply pass its answer on.
TEST(ParseRealTest, RefusesEverythingElse) {
    for (const char* text : {"",    "   ", "1,0",   "inf", "-inf", "nan",   "NaN",     "0x10",
                             "1e",  "e5",  "1.2.3", "--1", "+",    ".",     "1e99999", "-1e99999",
                             "12a", "a12", "1 2",   "١",   "1e+",  "0x1p3", "infinity"}) {
        EXPECT_FALSE(ParseReal(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(ParseReal(std::string(10000, '7') + ",").has_value());
    // A long but well-formed number still reads.
    EXPECT_TRUE(ParseReal("0." + std::string(10000, '3')).has_value());
}

TEST(ParseIntTest, DecimalIntegersWithin32Bits) {
    EXPECT_EQ(ParseInt("12"), 12);
    EXPECT_EQ(ParseInt(" -12 "), -12);
    EXPECT_EQ(ParseInt("+4"), 4);
    EXPECT_EQ(ParseInt("2147483647"), 2147483647);
    // Written as a difference because 2147483648 does not fit a 32-bit int before the minus is
    // applied.
    EXPECT_EQ(ParseInt("-2147483648"), -2147483647 - 1);
    for (const char* text : {"", " ", "12.0", "1e1", "0x10", "$10", "2147483648", "-2147483649",
                             "99999999999999999999", "1,2", "-", "1 2"}) {
        EXPECT_FALSE(ParseInt(text).has_value()) << '"' << text << '"';
    }
}

// A field width is a minimum: 123 in "%2d" keeps all its digits, and 123.4568 takes 8 characters
// in a field of 7.
TEST(FormatTest, PrintfFieldsWiden) {
    EXPECT_EQ(Format("%2d", 7), " 7");
    EXPECT_EQ(Format("%2d", 123), "123");
    EXPECT_EQ(Format("%7.4Lf", -0.5L), "-0.5000");
    EXPECT_EQ(Format("%7.4Lf", 123.45678L), "123.4568");
    EXPECT_EQ(FormatGeneral(0.04L), "0.04");
    EXPECT_EQ(FormatGeneral(0.04L + 0.04L + 0.04L), "0.12");
    EXPECT_EQ(FormatGeneral(1.0L), "1");
    EXPECT_EQ(Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

// Under a locale whose decimal separator is a comma, parsing and formatting
// must still use ".".
TEST(FormatTest, DecimalPointUnderACommaLocale) {
    // Copied into a string, since a later setlocale call may overwrite the text the pointer refers
    // to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    }
    // Stopping here leaves nothing to restore, as no setlocale call has succeeded. The checks
    // below are EXPECT, so a failure still reaches the restoring call.
    ASSERT_NE(found, nullptr) << "no locale with a decimal comma; run scripts/install-deps.sh";
    // The locale really does write a comma for the C library.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5");

    EXPECT_EQ(Format("%7.4Lf", 0.5L), " 0.5000");
    EXPECT_EQ(FormatGeneral(0.04L), "0.04");
    EXPECT_EQ(FormatRoundTrip(0.5L), "0.5");
    EXPECT_EQ(ParseReal("0.5"), 0.5L);
    EXPECT_FALSE(ParseReal("0,5").has_value());
    std::setlocale(LC_ALL, saved.c_str());
}

// For a person: the digits asked for at most, no exponent for an ordinary
// magnitude, none of the machine's last digits.
TEST(FormatTest, ReadableNumbers) {
    const struct {
        Real value;
        int digits;
        const char* text;
    } cases[] = {
        {0.0212132034355964L, 6, "0.0212132"},
        {20, 6, "20"},
        {100, 1, "100"},
        {1.1999999999999999999L, 6, "1.2"},
        {1234567, 6, "1234570"},
        {0.24138, 2, "0.24"},
        {-0.5L, 6, "-0.5"},
        {0, 6, "0"},
        {1.5e-7L, 6, "1.5e-07"},
        {3e17L, 6, "3e+17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatReadable(c.value, c.digits), c.text) << c.text;
    }
    EXPECT_EQ(FormatReadable(std::numeric_limits<Real>::quiet_NaN()), "nan");
}

// Values such as 1/3 have no finite decimal form, so enough digits must be written for parsing to
// return the same Real; an empty optional would also fail the comparison.
TEST(FormatTest, RoundTripDigitsReadBackExactly) {
    for (Real v : {0.1L, 1.0L / 3, -0.0780361L, 6.02214076e23L, 1e-300L}) {
        EXPECT_EQ(ParseReal(FormatRoundTrip(v)), v);
    }
}

}  // namespace
}  // namespace tarvelon
