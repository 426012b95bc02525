#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BatchMain.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

struct BatchRun {
    int status;
    std::string out, err;
};

BatchRun Batch(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvelon-batch");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out, err;
    const int status = RunBatch(static_cast<int>(argv.size()), argv.data(), out, err);
    return BatchRun{status, out.str(), err.str()};
}

// JSON whose reals are read as extended values.
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, long double>;

TEST(BatchTest, DefaultsAsJson) {
    const BatchRun r = Batch({"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["n"], 69);
    EXPECT_EQ(j["WallCalcPointsCount"], 29);
    EXPECT_EQ(j["InflowFirstPoint"], 14);
    EXPECT_EQ(j["InflowLastPoint"], 14);
    EXPECT_EQ(j["OuterRibsCount"], 40);
    EXPECT_EQ(j["SheddingFrames"], Json::parse("[[11,true],[13,false],[14,false]]"));
    EXPECT_EQ(j["parameters"]["TubeSpeed"].get<long double>(), -1.0L);
    EXPECT_EQ(j["parameters"]["CircleCount"], 12);
    EXPECT_EQ(j["parameters"]["HasInflow"], true);
    ASSERT_EQ(j["CalcPoints"].size(), 69u);
    ASSERT_EQ(j["Gammas"].size(), 69u);
    // Every real reads back as the model's own extended value.
    const TubeModel m;
    for (std::size_t i = 0; i < 69; ++i) {
        EXPECT_EQ(ParseReal(FormatRoundTrip(m.Gammas[i])), m.Gammas[i]);
        EXPECT_NE(r.out.find(FormatRoundTrip(m.Gammas[i])), std::string::npos) << i;
    }
    EXPECT_EQ(j["MinCalcPointRibDistance"].get<long double>(), m.MinCalcPointRibDistance);
}

TEST(BatchTest, SettingsGoThroughTheChecks) {
    BatchRun r = Batch({"--json", "--set", "HasInflow=false"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["n"], 68);

    r = Batch({"--set", "TubeSpeed=2.5", "--set", "CircleCount=8", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["parameters"]["TubeSpeed"].get<long double>(), 2.5L);
    EXPECT_EQ(j["parameters"]["CircleCount"], 8);

    r = Batch({});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("n = 69"), std::string::npos);
}

TEST(BatchTest, BadInputExitsWithTwoAndPrintsNothing) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--set", "CircleCount=11"},
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{"--set", "TubeLength=1,0", "--set", "H=0"},
         "Длина трубы должна быть положительным числом!"},
        {{"--set", "TubeSpeed=abc"}, "Скорость в трубе должна быть числом!"},
        {{"--set", "CircleRibsCount=2"}, "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{"--set", "InflowSpeed=nan", "--set", "HasInflow=false"},
         "Скорость приточного воздуха должна быть положительным числом!"},
        {{"--set", "Length=1"}, "unknown parameter \"Length\""},
        {{"--set", "TubeLength"}, "--set takes NAME=VALUE"},
        {{"--set", "HasInflow=yes"}, "HasInflow takes true or false"},
        {{"--frobnicate"}, "frobnicate"},
        {{"--set"}, "--set"},
        {{"stray"}, "stray"},
    };
    for (const auto& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(BatchTest, HelpListsTheOptions) {
    const BatchRun r = Batch({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--set", "--json", "TubeLength", "HasInflow", "InflowSpeed"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace tarvelon
