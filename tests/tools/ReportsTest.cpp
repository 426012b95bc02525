#include "tarvelon/io/Reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

// The default tube with every frame, point and circulation taken away, so a
// test can fill in exactly what it shows; the velocity is zero everywhere.
TubeModel EmptyModel() {
    TubeModel m;
    m.VortexFrames.clear();
    m.CalcPoints.clear();
    m.Gammas.clear();
    m.FreeFrames.clear();
    return m;
}

// A frame whose rib k starts at points[k] and ends at the next point.
TVortexFrame FrameThrough(const std::vector<T3dPoint>& points, Real gamma) {
    TVortexFrame f;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // The index wraps round, so the last rib returns to the first point. A single point gives
        // one rib of zero length, enough for rows that need no real ring.
        f.Ribs.push_back(TRib{points[k], points[(k + 1) % points.size()]});
    }
    f.RibsCount = static_cast<std::int32_t>(points.size());
    f.Gamma = gamma;
    return f;
}

// The normal is the same for every point, since the report prints position and velocity only.
TCalcPoint CalcPointAt(Real x, Real y, Real z) {
    TCalcPoint cp;
    cp.p = MakePoint(x, y, z);
    cp.n = MakeVector(0, 1, 0);
    return cp;
}

// --- velocity probe ---

TEST(ProbeTest, Message) {
    EXPECT_EQ(ProbeMessage(MakeVector(0.5L, -0.01234L, 0)),
              "Скорость: Vx = 0.5000, Vy = -0.0123, Vz = 0.0000");
    // A very large value switches to exponent form, while a very small one stays in fixed form and
    // rounds to 0.0000.
    EXPECT_EQ(ProbeMessage(MakeVector(12345678.0L, -10, 1e-12L)),
              "Скорость: Vx = 1.234568e+07, Vy = -10.0000, Vz = 0.0000");
}

TEST(ProbeTest, MessageOfTheModelUsesItsVelocity) {
    TubeModel m = EmptyModel();
    EXPECT_EQ(ProbeMessage(m, MakePoint(1, 0, 0)),
              "Скорость: Vx = 0.0000, Vy = 0.0000, Vz = 0.0000");
    // A point inside the tube wall is accepted like any other.
    const TubeModel defaults;
    const T3dPoint inWall = MakePoint(0, 0.3L, 0);
    EXPECT_EQ(ProbeMessage(defaults, inWall), ProbeMessage(defaults.VelocityAt(inWall)));
    // The default model's velocity differs from zero here, so the equality above is not just two
    // zero messages agreeing.
    EXPECT_NE(ProbeMessage(defaults, inWall), ProbeMessage(m, inWall));
}

TEST(ProbeTest, InputTexts) {
    // Blanks around a number, an exponent and a leading plus are all accepted.
    const Result<T3dPoint> ok = CheckProbeInput(" 1.0 ", "-2e-1", "+3");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->x, 1.0L);
    EXPECT_EQ(ok->y, -0.2L);
    EXPECT_EQ(ok->z, 3.0L);
    EXPECT_EQ(ok.message(), "");

    // A decimal comma, an empty field, letters and nan are refused, whichever coordinate holds
    // them, with one and the same message.
    const char* const bad[][3] = {
        {"1,0", "0", "0"}, {"1", "", "0"}, {"1", "0", "abc"}, {"x", "0", "0"}, {"1", "0", "nan"},
    };
    for (const auto& texts : bad) {
        SCOPED_TRACE(std::string(texts[0]) + "|" + texts[1] + "|" + texts[2]);
        const Result<T3dPoint> r = CheckProbeInput(texts[0], texts[1], texts[2]);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Введите корректные координаты точки!");
    }
}

// --- calculation points report ---

TEST(CalcPointsReportTest, EmptyModelGivesTheFramesOfBothTables) {
    const TubeModel m = EmptyModel();
    // Ten lines are fixed: three above the point rows, then a closing line, a blank, four heading
    // lines of the second table and its closing line. With P points the point rows start at index
    // 3 and the frame rows at P + 9.
    const ReportLines expected = {
        "N  | Координаты                | Скорость в                |",
        "   | расчетной точки           | расчетной точке           |",
        "---+---------------------------+---------------------------+",
        "---+---------------------------+---------------------------+",
        "",
        "-------------+---------------------------+----------------+",
        "Номер рамки  | Координата                | Интенсивность  |",
        "             | первой точки              |                |",
        "-------------+---------------------------+----------------+",
        "-------------+---------------------------+----------------+",
    };
    EXPECT_EQ(CalcPointsReport(m), expected);
}

TEST(CalcPointsReportTest, PointRowsAndWideningFields) {
    // No frames: the velocity is zero at every point.
    TubeModel m = EmptyModel();
    m.CalcPoints.push_back(CalcPointAt(0.1L, 0.2L, 0));
    // -12.5000 and 100.2500 take eight characters in fields of seven, so this row comes out wider
    // than its neighbours.
    m.CalcPoints.push_back(CalcPointAt(-12.5L, 100.25L, -0.03L));
    // Filling up to 100 points reaches the first three-digit row number, which no longer fits the
    // two-character column.
    for (int i = 2; i < 100; ++i) {
        m.CalcPoints.push_back(CalcPointAt(0, 0, 0));
    }
    const ReportLines lines = CalcPointsReport(m);
    ASSERT_EQ(lines.size(), 10u + 100u);
    EXPECT_EQ(lines[3], " 1 |( 0.1000,  0.2000,  0.0000)|( 0.0000,  0.0000,  0.0000)|");
    EXPECT_EQ(lines[4], " 2 |(-12.5000, 100.2500, -0.0300)|( 0.0000,  0.0000,  0.0000)|");
    EXPECT_EQ(lines[101], "99 |( 0.0000,  0.0000,  0.0000)|( 0.0000,  0.0000,  0.0000)|");
    EXPECT_EQ(lines[102], "100 |( 0.0000,  0.0000,  0.0000)|( 0.0000,  0.0000,  0.0000)|");
    EXPECT_EQ(lines[103], "---+---------------------------+---------------------------+");
    EXPECT_EQ(lines[104], "");
    EXPECT_EQ(lines[105], "-------------+---------------------------+----------------+");
    EXPECT_EQ(lines[109], "-------------+---------------------------+----------------+");
}

TEST(CalcPointsReportTest, FrameRowsAndWideningFields) {
    TubeModel m = EmptyModel();
    m.VortexFrames.push_back(FrameThrough({MakePoint(0.5L, 0.2L, 0), MakePoint(0.5L, 0, 0.2L)}, 0));
    m.VortexFrames.push_back(FrameThrough({MakePoint(-0.25L, -10.5L, 0)}, 0));
    // The intensity column is taken from Gammas, matched to the frames by index. The frames' own
    // Gamma is 0 here, so reading that instead would show at once.
    m.Gammas = {1.5L, -12.5L};
    const ReportLines lines = CalcPointsReport(m);
    ASSERT_EQ(lines.size(), 10u + 2u);
    EXPECT_EQ(lines[8], "-------------+---------------------------+----------------+");
    // The coordinate shown is the first point of the frame, the start of its first rib.
    EXPECT_EQ(lines[9], " 1           |( 0.5000,  0.2000,  0.0000)|  1.5000        |");
    EXPECT_EQ(lines[10], " 2           |(-0.2500, -10.5000,  0.0000)| -12.5000        |");
    EXPECT_EQ(lines[11], "-------------+---------------------------+----------------+");
}

TEST(CalcPointsReportTest, DefaultModelListsEveryPointAndFrameAndSeesFreeFrames) {
    TubeModel m;
    const ReportLines before = CalcPointsReport(m);
    // The ten fixed lines plus one row for each of the 69 calculation points and the 69 attached
    // frames.
    ASSERT_EQ(before.size(), 10u + 69u + 69u);
    EXPECT_EQ(CalcPointsReport(m), before);  // nothing cached, nothing changed

    // The velocity column is the model's velocity at the point.
    const T3dPoint p0 = m.CalcPoints[0].p;
    const T3dVector v0 = m.VelocityAt(p0);
    EXPECT_EQ(before[3], Format(" 1 |(%7.4Lf, %7.4Lf, %7.4Lf)|(%7.4Lf, %7.4Lf, %7.4Lf)|", p0.x,
                                p0.y, p0.z, v0.x, v0.y, v0.z));

    // A free frame changes the velocities, not the attached frames' table.
    std::vector<T3dPoint> ring;
    for (int k = 0; k < 16; ++k) {
        const Real a = 2 * Pi * k / 16;
        ring.push_back(MakePoint(0.3L, 0.15L * std::cos(a), 0.15L * std::sin(a)));
    }
    m.FreeFrames.push_back(FrameThrough(ring, 0.8L));
    const ReportLines after = CalcPointsReport(m);
    ASSERT_EQ(after.size(), before.size());
    // Only some rows have to change, because a small change in velocity can vanish in four
    // decimals.
    int changedRows = 0;
    for (std::size_t i = 3; i < 3 + 69; ++i) {
        changedRows += after[i] != before[i];
    }
    EXPECT_GT(changedRows, 0);
    // From the closing line of the point table onwards everything must stay the same, since free
    // frames are not listed here.
    for (std::size_t i = 3 + 69; i < before.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << i;
    }
}

// --- free frames report ---

const char* const kFreeHeader =
    "N  | Ср. радиус | Откл. по радиусу | Откл. по абсциссе | Абсцисса     | Интенсивн.   |";
const char* const kFreeSeparator =
    "---+------------+------------------+-------------------+--------------+--------------+";

TEST(FreeFramesReportTest, NoFrames) {
    const TubeModel m = EmptyModel();
    EXPECT_EQ(FreeFramesReport(m), (ReportLines{kFreeHeader, kFreeSeparator, kFreeSeparator}));
}

TEST(FreeFramesReportTest, RowsFollowTheOnePassRules) {
    TubeModel m = EmptyModel();
    // A regular ring: no spread.
    m.FreeFrames.push_back(FrameThrough({MakePoint(0.25L, 0.3L, 0), MakePoint(0.25L, 0, 0.3L),
                                         MakePoint(0.25L, -0.3L, 0), MakePoint(0.25L, 0, -0.3L)},
                                        0.5L));
    // Radii 0.3, 0, 0.1: a radius of 0 counts as "not set", so the smallest
    // radius is taken again from 0.1 and the spread is 0.2, not 0.3. The
    // abscissae 1, 2, 0.5 spread by 1.5 (their extrema start from the first).
    m.FreeFrames.push_back(
        FrameThrough({MakePoint(1, 0.3L, 0), MakePoint(2, 0, 0), MakePoint(0.5L, 0, 0.1L)}, -1));
    // For the second frame the mean radius is (0.3 + 0 + 0.1) / 3 = 0.1333 and the mean abscissa
    // (1 + 2 + 0.5) / 3 = 1.16666667. The zero radius is skipped for the smallest value but still
    // counts in the mean. Here the intensity does come from the frame's own Gamma.
    const ReportLines expected = {
        kFreeHeader,
        kFreeSeparator,
        " 1 |     0.3000 |       0.00000000 |        0.00000000 |   0.25000000 |   0.50000000 |",
        " 2 |     0.1333 |       0.20000000 |        1.50000000 |   1.16666667 |  -1.00000000 |",
        kFreeSeparator,
    };
    EXPECT_EQ(FreeFramesReport(m), expected);
    EXPECT_EQ(FreeFramesReport(m), expected);
}

TEST(FreeFramesReportTest, WideValuesWidenTheirFields) {
    TubeModel m = EmptyModel();
    for (int k = 0; k < 100; ++k) {
        m.FreeFrames.push_back(FrameThrough({MakePoint(0, 0.5L, 0)}, 1));
    }
    // -10.00000000 and 123.45600000 have twelve characters in a field of eleven, so both rows grow
    // by one. Frame number n is at index n + 1, after the heading and its separator.
    m.FreeFrames[8].Gamma = -10;
    m.FreeFrames[99].Gamma = 123.456L;
    const ReportLines lines = FreeFramesReport(m);
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(
        lines[2],
        " 1 |     0.5000 |       0.00000000 |        0.00000000 |   0.00000000 |   1.00000000 |");
    EXPECT_EQ(lines[10],
              " 9 |     0.5000 |       0.00000000 |        0.00000000 |   0.00000000 |  "
              "-10.00000000 |");
    EXPECT_EQ(lines[101],
              "100 |     0.5000 |       0.00000000 |        0.00000000 |   0.00000000 |  "
              "123.45600000 |");
    EXPECT_EQ(lines[102], kFreeSeparator);
}

TEST(FreeFramesReportTest, FrameWithoutRibsDoesNotCrash) {
    TubeModel m = EmptyModel();
    // With no ribs there is nothing to average, so both means print as nan while the spreads keep
    // their starting zero; the row itself is still written.
    m.FreeFrames.emplace_back();
    const ReportLines lines = FreeFramesReport(m);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(
        lines[2],
        " 1 |        nan |       0.00000000 |        0.00000000 |          nan |   0.00000000 |");
}

// --- average speed results ---

const char* const kAvgHeader =
    "N   | Координаты точки           | Средняя скорость                 |";
const char* const kAvgSeparator =
    "----+----------------------------+----------------------------------+";

TEST(AvgSpeedResultsTest, NoProbePoints) {
    const TubeModel m = EmptyModel();
    EXPECT_EQ(AvgSpeedResultsReport(m), (ReportLines{kAvgHeader, kAvgSeparator, kAvgSeparator}));
}

TEST(AvgSpeedResultsTest, RowsAndWideningFields) {
    TubeModel m = EmptyModel();
    // Points and means are parallel lists: entry k of the second belongs to entry k of the first,
    // so both need the same length. Coordinates get three decimals and speeds four, which turns
    // 0.00004 into 0.0000.
    m.AvgSpeedPoints = {MakePoint(0.126L, 0.3L, 1), MakePoint(-1, 12.5L, 0)};
    m.AvgSpeedMeans = {MakeVector(1.5L, -0.25L, 0), MakeVector(-10.125L, 100, 0.00004L)};
    const ReportLines expected = {
        kAvgHeader,
        kAvgSeparator,
        "  1 | (  0.126;  0.300;  1.000 ) | (   1.5000;  -0.2500;   0.0000 ) |",
        "  2 | (  -1.000;  12.500;  0.000 ) | (  -10.1250;  100.0000;   0.0000 ) |",
        kAvgSeparator,
    };
    EXPECT_EQ(AvgSpeedResultsReport(m), expected);
}

// --- flow line coordinates and the comma button ---

TEST(FlowLineCoordsTest, LinesAndCommas) {
    // Coordinates are separated by tabs and have six decimals; 2.5e10 is long enough to switch to
    // exponent form, and 1e-7 rounds to zero.
    const ReportLines lines =
        FlowLineCoordsLines({MakePoint(1, 0, 0), MakePoint(-0.123456789L, 2.5e10L, 1e-7L)});
    const ReportLines expected = {"1.000000\t0.000000\t0.000000",
                                  "-0.123457\t2.500000000e+10\t0.000000"};
    EXPECT_EQ(lines, expected);
    // The line break goes between lines only, with none after the last.
    EXPECT_EQ(JoinLines(lines), expected[0] + "\n" + expected[1]);

    const ReportLines once = PointsToCommas(lines);
    const ReportLines commas = {"1,000000\t0,000000\t0,000000",
                                "-0,123457\t2,500000000e+10\t0,000000"};
    EXPECT_EQ(once, commas);
    // One way only: a second press changes nothing and no comma turns back.
    EXPECT_EQ(PointsToCommas(once), commas);
    // Typed text is converted the same way; everything else stays.
    EXPECT_EQ(PointsToCommas("точка 1.5, 2,5\t..x."), "точка 1,5, 2,5\t,,x,");
    EXPECT_EQ(PointsToCommas(ReportLines{}), ReportLines{});
    EXPECT_EQ(JoinLines({}), "");
}

// --- discretization step window ---

TEST(DiscrStepInfoTest, DefaultModel) {
    const DiscrStepTexts t = DiscrStepInfo(TubeModel{});
    // The rib is a chord of the ring: 2 * 0.2 * sin(pi / 16) = 0.07804.
    EXPECT_EQ(t.CircleRibLength, "0.07804");
    EXPECT_EQ(t.CircleDistance, "0.08333");
    EXPECT_EQ(t.MinCalcPointRibDistance, "0.02121");
}

TEST(DiscrStepInfoTest, FollowsTheLastRebuild) {
    TubeModel m;
    TubeParams p;
    p.CircleCount = 2;      // the two bore rings stand at the tube's ends
    p.CircleRibsCount = 8;  // rib 2 * 0.2 * sin(pi / 8)
    p.TubeLength = 3;
    // The rebuild has to succeed before the texts are read, because they describe the model as
    // last rebuilt and not the parameters in p.
    ASSERT_EQ(m.ApplyParams(p), SolveStatus::Solved);
    const DiscrStepTexts t = DiscrStepInfo(m);
    // 0.4 * sin(pi / 8) = 0.15307, and two rings at the ends of a tube of length 3 are 3 apart.
    EXPECT_EQ(t.CircleRibLength, "0.15307");
    EXPECT_EQ(t.CircleDistance, "3.00000");

    // Setting the field by hand shows that this text is read from the stored value, not computed
    // again from the frames.
    m.MinCalcPointRibDistance = 123456789;
    EXPECT_EQ(DiscrStepInfo(m).MinCalcPointRibDistance, "1.2345679e+08");

    // Without frames there is neither a rib nor a pair of rings to measure, and both texts become
    // a plain 0.0 instead of five decimals. The third text is left out because EmptyModel does not
    // touch its field.
    const DiscrStepTexts none = DiscrStepInfo(EmptyModel());
    EXPECT_EQ(none.CircleRibLength, "0.0");
    EXPECT_EQ(none.CircleDistance, "0.0");
}

}  // namespace
}  // namespace tarvelon
