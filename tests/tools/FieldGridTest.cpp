// The velocity map's defaults (its grid and its first streamlines' seeds) for
// tubes of several shapes, and the colour range typed by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "tarvelon/analysis/PlaneStreamlines.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Export.h"

namespace tarvelon {
namespace {

TEST(FieldGridTest, DefaultGridShowsTheMouthFromInsideTheBore) {
    const struct {
        const char* what;
        Real length, radius, outer;
        Real x0;  // the grid's start expected
    } cases[] = {
        {"the default tube", 1, 0.2L, 0.5L, 0.1L},
        {"a thin bore", 1, 0.05L, 0.5L, 0.4L},
        // Two radii would reach past the tube's middle: the grid starts there.
        {"a short tube", 0.3L, 0.2L, 0.5L, 0},
        {"a long wide tube", 6, 1.5L, 2, 0},
        // The face within a millimetre of the grid's start: not rounded onto it.
        {"a very thin bore", 1, 0.0002L, 0.5L, 0.5L - 0.0004L},
    };
    for (const auto& c : cases) {
        TubeParams p;
        p.TubeLength = c.length;
        p.TubeRadius = c.radius;
        p.TubeRadiusOuter = c.outer;
        const FieldGrid g = DefaultFieldGrid(p);
        EXPECT_TRUE(CheckFieldGrid(g).ok()) << c.what;
        // As typed: the box shows "0.1", not the sum's 0.0999...
        EXPECT_TRUE(SameBits(g.x0, c.x0)) << c.what << " " << FormatShortest(g.x0);
        // Inside the tube's length, before the end face: the wall's end and
        // the supply ring on the face lie on the grid.
        const Real face = c.length / 2;
        EXPECT_GE(g.x0, 0) << c.what;
        EXPECT_LT(g.x0, face) << c.what;
        EXPECT_EQ(g.x1, face + 1) << c.what;
        EXPECT_EQ(g.r0, 0) << c.what;
        EXPECT_GT(g.r1, p.TubeRadiusOuter) << c.what;
        EXPECT_EQ(g.nx, 141) << c.what;
        EXPECT_EQ(g.nr, 61) << c.what;

        // The first seeds: on the grid, in front of the face, across the mouth.
        const std::vector<PlanePoint> seeds = DefaultFieldSeeds(p);
        ASSERT_EQ(seeds.size(), 5u) << c.what;
        for (const PlanePoint& s : seeds) {
            EXPECT_TRUE(LocateInGrid(g, s.x, s.r)) << c.what;
            EXPECT_GT(s.x, static_cast<double>(face)) << c.what;
            EXPECT_GT(s.r, 0) << c.what;
            EXPECT_LT(s.r, static_cast<double>(p.TubeRadius)) << c.what;
        }
        EXPECT_LT(seeds.front().r, seeds.back().r) << c.what;
    }
}

TEST(FieldGridTest, RangeByHandIsReadOrRefused) {
    const struct {
        const char *lo, *hi;
        const char* message;  // empty: read
    } cases[] = {
        {"0", "1.5", ""},
        {" -0.25 ", "2e0", ""},
        {"abc", "1", "пределы шкалы должны быть числами"},
        {"0", "1,5", "пределы шкалы должны быть числами"},
        {"nan", "1", "пределы шкалы должны быть числами"},
        {"0", "inf", "пределы шкалы должны быть числами"},
        // A number of the rule that is no double.
        {"0", "1e400", "пределы шкалы должны быть числами"},
        {"2", "1", "минимум шкалы должен быть меньше максимума"},
        {"1", "1", "минимум шкалы должен быть меньше максимума"},
        {"1", "", "задайте оба предела шкалы или оставьте оба пустыми"},
        {" ", "3", "задайте оба предела шкалы или оставьте оба пустыми"},
    };
    for (const auto& c : cases) {
        const Result<std::optional<FieldRange>> r = ReadFieldRange(c.lo, c.hi);
        EXPECT_EQ(r.message(), c.message) << c.lo << " " << c.hi;
        if (r.ok()) {
            ASSERT_TRUE(*r);
            EXPECT_LT((*r)->lo, (*r)->hi);
        }
    }
    const Result<std::optional<FieldRange>> read = ReadFieldRange(" -0.25 ", "2e0");
    EXPECT_EQ((*read)->lo, -0.25);
    EXPECT_EQ((*read)->hi, 2.0);
    // Both blank: no range, the map scales itself.
    for (const char* blank : {"", "  "}) {
        const Result<std::optional<FieldRange>> none = ReadFieldRange(blank, "");
        ASSERT_TRUE(none.ok());
        EXPECT_FALSE(*none);
    }
}

}  // namespace
}  // namespace tarvelon
