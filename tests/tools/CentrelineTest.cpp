#include "tarvelon/analysis/Centreline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

TEST(CentrelineTest, ClassicEstimates) {
    // Cases worked out by hand: Q = 1, A = 0.1 and 10 x^2 = 0.9 give a plain
    // opening 1 m/s; the flange adds a third; the sink is 1 / (4 pi 0.09).
    struct Case {
        Real q, area, x, plain, flanged, sink;
    };
    const std::vector<Case> cases = {
        {1, 0.1L, 0.3L, 1, 4 / 3.0L, 0.884194128288307420938L},
        {2, 0.5L, 0.5L, 2 / 3.0L, 8 / 9.0L, 0.636619772367581343L},
        // A = Q = 0.04 pi: the sink gives 0.01 m/s at 1 m.
        {0.125663706143591729539L, 0.125663706143591729539L, 1, 0.0124104167183971551442L,
         0.0165472222911962068590L, 0.01L},
    };
    for (const Case& c : cases) {
        const ClassicSpeeds s = ClassicCentrelineSpeeds(c.q, c.area, c.x);
        EXPECT_NEAR(s.plain, c.plain, 1e-16L * c.plain) << c.x;
        EXPECT_NEAR(s.flanged, c.flanged, 1e-16L * c.flanged) << c.x;
        ASSERT_TRUE(s.sink.has_value());
        EXPECT_NEAR(*s.sink, c.sink, 1e-16L * c.sink) << c.x;
    }
    // On the face itself: the opening's mean speed Q / A, and no point sink.
    const ClassicSpeeds face = ClassicCentrelineSpeeds(0.3L, 0.2L, 0);
    EXPECT_EQ(face.plain, 0.3L / 0.2L);
    EXPECT_EQ(face.flanged, 0.3L / (0.75L * 0.2L));
    EXPECT_FALSE(face.sink.has_value());
}

TEST(CentrelineTest, GridIsEvenWithExactEnds) {
    const std::vector<Real> x = CentrelineGrid({0, 1, 21});
    ASSERT_EQ(x.size(), 21u);
    EXPECT_EQ(x.front(), 0);
    EXPECT_EQ(x[1], 1 / 20.0L);
    EXPECT_EQ(x[10], 0.5L);
    EXPECT_EQ(x.back(), 1);
    // An end that the even steps would miss by rounding is still exact.
    const std::vector<Real> y = CentrelineGrid({0.1L, 0.7L, 7});
    EXPECT_EQ(y.front(), 0.1L);
    EXPECT_EQ(y.back(), 0.7L);
    for (std::size_t i = 1; i < y.size(); ++i) {
        EXPECT_NEAR(y[i] - y[i - 1], 0.1L, 1e-18L) << i;
    }
}

TEST(CentrelineTest, ModelSpeedIsVelocityAtOnTheAxis) {
    TubeModel model;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(model.RunStep(0.04L), StepStatus::Done);
    }
    const CentrelineTable t = MakeCentrelineTable(model, {0, 0.6L, 4});
    const TubeParams& p = model.Params();
    EXPECT_EQ(t.v0, 1);  // TubeSpeed -1
    EXPECT_EQ(t.d, 2 * p.TubeRadius);
    EXPECT_EQ(t.area, Pi * p.TubeRadius * p.TubeRadius);
    EXPECT_EQ(t.q, t.area);
    ASSERT_EQ(t.rows.size(), 4u);
    for (const CentrelineRow& r : t.rows) {
        const T3dVector v = model.VelocityAt(MakePoint(p.TubeLength / 2 + r.x, 0, 0));
        EXPECT_TRUE(SameBits(r.vModel, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z))) << r.x;
        EXPECT_TRUE(SameBits(r.vx, v.x)) << r.x;
        EXPECT_GT(r.vModel, 0);
        ASSERT_TRUE(r.vOverV0.has_value());
        EXPECT_EQ(*r.vOverV0, r.vModel / t.v0);
        EXPECT_EQ(r.xOverD, r.x / t.d);
        const ClassicSpeeds c = ClassicCentrelineSpeeds(t.q, t.area, r.x);
        EXPECT_EQ(r.classic.plain, c.plain);
        EXPECT_EQ(r.classic.flanged, c.flanged);
        EXPECT_EQ(r.classic.sink, c.sink);
    }
}

TEST(CentrelineTest, CsvRowsAndEmptyCells) {
    const TubeModel model;
    const CentrelineTable t = MakeCentrelineTable(model, {0, 0.5L, 3});
    std::istringstream csv(CentrelineCsv(t));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line,
              "x,x_over_D,v_model,v_over_v0,dalla_valle_plain,dalla_valle_flanged,point_sink,vx");
    std::vector<std::string> rows;
    while (std::getline(csv, line)) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 3u);
    // At the face the point sink has no value: an empty cell before vx.
    EXPECT_EQ(rows[0].substr(0, 2), "0,");
    EXPECT_NE(rows[0].find(",," + FormatRoundTrip(t.rows[0].vx)), std::string::npos) << rows[0];
    const CentrelineRow& r = t.rows[2];
    EXPECT_EQ(rows[2], "0.5," + FormatRoundTrip(r.xOverD) + "," + FormatRoundTrip(r.vModel) + "," +
                           FormatRoundTrip(*r.vOverV0) + "," + FormatRoundTrip(r.classic.plain) +
                           "," + FormatRoundTrip(r.classic.flanged) + "," +
                           FormatRoundTrip(*r.classic.sink) + "," + FormatRoundTrip(r.vx));
    // Drawn in, the axis flows towards the face.
    EXPECT_LT(r.vx, 0);
    // Every real reads back as the same extended value.
    EXPECT_EQ(ParseReal(FormatRoundTrip(r.vModel)), r.vModel);
}

// Against an opposing stream the signed axial velocity changes sign once,
// at the stagnation point, where the speed all but vanishes; without the
// stream the same tube draws the whole axis towards the face.
TEST(CentrelineTest, AnOpposingStreamStopsTheAxisFlowAtOnePoint) {
    const struct {
        Real stream;
        int signChanges;
    } cases[] = {{1, 1}, {2, 1}, {0, 0}, {-1, 0}};
    for (const auto& c : cases) {
        TubeParams p;
        p.StreamSpeed = c.stream;
        const std::optional<TubeModel> model = TubeModel::Build(p);
        ASSERT_TRUE(model.has_value());
        const CentrelineTable t = MakeCentrelineTable(*model, {0, 2, 201});
        EXPECT_LT(t.rows.front().vx, 0) << c.stream;
        int changes = 0;
        for (std::size_t i = 1; i < t.rows.size(); ++i) {
            const CentrelineRow &a = t.rows[i - 1], &b = t.rows[i];
            if ((a.vx < 0) != (b.vx < 0)) {
                ++changes;
                // Between the two rows the speed passes near zero.
                EXPECT_LT(std::min(a.vModel, b.vModel), 0.05L * c.stream) << c.stream;
                EXPECT_GT(b.vx, 0);
                // The stream's figure: the suction outweighs it near the face.
                EXPECT_GT(a.x, 0.01L) << c.stream;
            }
        }
        EXPECT_EQ(changes, c.signChanges) << c.stream;
        if (c.stream > 0) {
            EXPECT_GT(t.rows.back().vx, 0);
        }
        // The last column is the signed one.
        const std::string csv = CentrelineCsv(t);
        const std::string last = csv.substr(csv.rfind(',', csv.size() - 2) + 1);
        EXPECT_EQ(last, FormatRoundTrip(t.rows.back().vx) + "\n");
    }
}

TEST(CentrelineTest, StillTubeHasNoRatio) {
    TubeParams p = TubeModel().Params();
    p.TubeSpeed = 0;
    std::optional<TubeModel> model = TubeModel::Build(p);
    ASSERT_TRUE(model.has_value());
    const CentrelineTable t = MakeCentrelineTable(*model, {0, 1, 2});
    EXPECT_FALSE(t.rows[1].vOverV0.has_value());
    // The v_over_v0 cell is empty, not "nan".
    EXPECT_EQ(CentrelineCsv(t).find("nan"), std::string::npos);
}

TEST(CentrelineTest, ReadsTheRangeOrRefuses) {
    const Result<CentrelineRange> good = ReadCentrelineRange(" 0.25 ,1e0, 21 ");
    ASSERT_TRUE(good.ok()) << good.message();
    EXPECT_EQ(good->x0, 0.25L);
    EXPECT_EQ(good->x1, 1);
    EXPECT_EQ(good->n, 21);

    struct Case {
        const char* text;
        const char* message;
    };
    const std::vector<Case> bad = {
        {"0,1,1", "N должно быть не меньше 2"},
        {"0,1,-3", "N должно быть не меньше 2"},
        {"0,1,100001", "N должно быть не больше 100000"},
        {"0.5,0.5,10", "X1 должен быть больше X0"},
        {"1,0.5,10", "X1 должен быть больше X0"},
        {"-0.1,1,10", "X0 не может быть отрицательным"},
        {"0,1,2.5", "X0 и X1 должны быть числами, N — целым числом"},
        {"0,abc,10", "X0 и X1 должны быть числами, N — целым числом"},
        {"0,inf,10", "X0 и X1 должны быть числами, N — целым числом"},
        {",1,10", "X0 и X1 должны быть числами, N — целым числом"},
        {"0,1", "нужны три значения через запятую: X0,X1,N"},
        {"0,1,10,4", "нужны три значения через запятую: X0,X1,N"},
        {"", "нужны три значения через запятую: X0,X1,N"},
    };
    for (const Case& c : bad) {
        const Result<CentrelineRange> r = ReadCentrelineRange(c.text);
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.message(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace tarvelon
