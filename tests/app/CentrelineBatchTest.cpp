// tarvelon-batch --centreline: the speed on the axis as CSV on stdout.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

using test::Batch;
using test::BatchRun;
using test::Json;

Real Cell(const std::string& text) {
    const std::optional<Real> v = ParseReal(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(0);
}

// The rows of a --centreline CSV under its header, which must be the one of
// the model's columns with the signed vx.
std::vector<std::vector<std::string>> CentrelineRows(const std::string& out) {
    std::istringstream csv(out);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, std::string(kCentrelineHeader) + "," + kCentrelineVxColumn);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(csv, line)) {
        rows.push_back(SplitCommas(line));
    }
    return rows;
}

// 21 rows from the face to 1 m; the model's column is --probe's velocity at
// (L/2 + x, 0, 0) in magnitude, the classic columns are the formulas.
TEST(CentrelineBatchTest, TwentyOneRowsMatchTheProbes) {
    const BatchRun r = Batch({"--steps", "3", "--centreline", "0,1,21"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<std::vector<std::string>> rows = CentrelineRows(r.out);
    ASSERT_EQ(rows.size(), 21u) << r.out;

    // The same run with a probe at every x (the point written so that it
    // reads back as exactly L/2 + x).
    const Real face = 0.5L, radius = 0.2L;  // the default TubeLength / 2, TubeRadius
    std::vector<std::string> probeArgs = {"--steps", "3", "--json"};
    for (int i = 0; i < 21; ++i) {
        const Real x = i == 20 ? 1 : static_cast<Real>(i) / 20;
        probeArgs.insert(probeArgs.end(), {"--probe", FormatRoundTrip(face + x) + ",0,0"});
    }
    const BatchRun probes = Batch(probeArgs);
    ASSERT_EQ(probes.status, 0) << probes.err;
    const Json j = Json::parse(probes.out);
    ASSERT_EQ(j["probes"].size(), 21u);

    const Real area = Pi * radius * radius, q = 1 * area;
    for (int i = 0; i < 21; ++i) {
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(i)];
        ASSERT_EQ(row.size(), 8u) << i;
        const Real x = Cell(row[0]);
        EXPECT_NEAR(x, 0.05L * i, 1e-18L) << i;
        EXPECT_EQ(x, i == 20 ? 1 : static_cast<Real>(i) / 20) << i;
        EXPECT_EQ(Cell(row[1]), x / (2 * radius)) << i;

        const Json& v = j["probes"][static_cast<std::size_t>(i)]["velocity"];
        const Real vx = v[0].get<long double>(), vy = v[1].get<long double>(),
                   vz = v[2].get<long double>();
        const Real speed = std::sqrt(vx * vx + vy * vy + vz * vz);
        EXPECT_EQ(Cell(row[2]), speed) << i;
        EXPECT_EQ(Cell(row[3]), speed / 1) << i;
        EXPECT_EQ(Cell(row[7]), vx) << i;

        EXPECT_EQ(Cell(row[4]), q / (10 * x * x + area)) << i;
        EXPECT_EQ(Cell(row[5]), q / (0.75L * (10 * x * x + area))) << i;
        if (i == 0) {
            EXPECT_EQ(row[6], "") << "no point sink on the face";
        } else {
            EXPECT_EQ(Cell(row[6]), q / (4 * Pi * x * x)) << i;
        }
    }
    // Near the face the model's suction is of the order of the tube speed;
    // far out all three estimates and the model fall well below it.
    EXPECT_GT(Cell(rows[0][3]), 0.3L);
    EXPECT_LT(Cell(rows[20][3]), 0.1L);
}

// Negative distances reach into the bore with the same columns: the model's
// speed there is the probe's, the classic cells stay empty (they are for the
// air in front of the face), and deep in the bore the flow is about the
// tube's speed, drawn towards the middle.
TEST(CentrelineBatchTest, TheAxisReachesIntoTheBore) {
    const BatchRun r = Batch({"--centreline", "-0.4,0.2,7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<std::string>> rows = CentrelineRows(r.out);
    ASSERT_EQ(rows.size(), 7u) << r.out;
    const BatchRun probe =
        Batch({"--probe", FormatRoundTrip(0.5L + Cell(rows[0][0])) + ",0,0", "--json"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const Json probed = Json::parse(probe.out);
    const Json& v = probed["probes"][0]["velocity"];
    EXPECT_EQ(Cell(rows[0][7]), v[0].get<long double>());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 8u) << i;
        const bool inside = Cell(rows[i][0]) < 0;
        EXPECT_EQ(rows[i][4].empty(), inside) << i;
        EXPECT_EQ(rows[i][5].empty(), inside) << i;
    }
    EXPECT_LT(Cell(rows[0][7]), -0.6L);
    EXPECT_GT(Cell(rows[0][7]), -1.2L);
}

TEST(CentrelineBatchTest, BadRangeIsRefusedWithNothingOnStdout) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--centreline", "0,1,1"}, "N должно быть не меньше 2"},
        {{"--centreline", "1,1,5"}, "X1 должен быть больше X0"},
        {{"--centreline", "0,1,x"}, "X0 и X1 должны быть числами, N — целым числом"},
        {{"--centreline", "0;1;5"}, "нужны три значения через запятую: X0,X1,N"},
        {{"--centreline", ""}, "нужны три значения через запятую: X0,X1,N"},
        {{"--centreline", "0,1,5", "--json"}, "--centreline prints its CSV alone"},
        {{"--centreline", "0,1,5", "--probe", "1,0,0"}, "--centreline prints its CSV alone"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--steps", "2"});
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("tarvelon-batch: --centreline", 0), 0u) << r.err;
    }
}

}  // namespace
}  // namespace tarvelon
