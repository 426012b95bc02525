// The run settings table against the readers that take it: the batch tool's
// command line, the sweep file and the case file.
#include "tarvelon/run/RunSchema.h"

#include <gtest/gtest.h>

#include <set>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/batch/BatchOptions.h"
#include "tarvelon/batch/BatchRequest.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {
namespace {

Result<BatchRequest> Request(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvelon-batch");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    Options o;
    std::ostringstream out, err;
    const std::optional<int> status =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, out, err);
    if (status) {
        return Failure{"parse: " + err.str()};
    }
    return MakeBatchRequest(o, false);
}

std::string BaseObject(const CaseData& data = CaseData{}) {
    std::string text = WriteCase(data);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

Result<Sweep> SweepWith(const std::string& rest) {
    return ReadSweep("{\"base\": " + BaseObject() + ", \"vary\": {}, " + rest + "}", "s.json");
}

// A case in the tree mode whose tolerance is written as `tolerance`.
Result<CaseData> CaseWithTolerance(const std::string& tolerance) {
    CaseData data;
    data.run.mode = EvaluationMode::Tree;
    data.run.treeTolerance = 1e-3;
    std::string text = WriteCase(data);
    const std::string written = "\"tree_tolerance\": " + JsonDouble(1e-3);
    const std::size_t at = text.find(written);
    EXPECT_NE(at, std::string::npos) << text;
    text.replace(at, written.size(), "\"tree_tolerance\": " + tolerance);
    return ReadCase(text);
}

// Whether the dotted path ("run.mode.precision") names a member of j.
bool HasPath(const JsonValue& j, std::string_view path) {
    const JsonValue* at = &j;
    while (!path.empty()) {
        const std::size_t dot = path.find('.');
        const std::string part(path.substr(0, dot));
        if (!at->is_object() || !at->contains(part)) {
            return false;
        }
        at = &(*at)[part];
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
    return true;
}

TEST(RunSchemaTest, EveryRowIsAnOptionOfItsOwnNameWithItsHelp) {
    std::set<std::string> names, flags, sweepKeys;
    for (const RunSettingInfo& row : RunSettingTable()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(flags.insert(row.flag).second) << row.flag;
        EXPECT_EQ(std::string(row.flag), std::string("--") + row.name);
        EXPECT_FALSE(row.help.empty()) << row.name;
        EXPECT_EQ(row.typeName == nullptr, row.form == SettingForm::Switch) << row.name;
        if (row.sweepKey != nullptr) {
            EXPECT_TRUE(sweepKeys.insert(row.sweepKey).second) << row.sweepKey;
        }
        if (row.range) {
            EXPECT_LE(row.range->lo, row.range->hi) << row.name;
        }
        EXPECT_EQ(FindRunSettingByFlag(row.flag), &row);
    }
}

// Each row's option reaches its own field of Options (a row without a field,
// or two rows on one field, would show here) and a row's help is --help's.
TEST(RunSchemaTest, EveryOptionIsReadIntoItsOwnField) {
    std::ostringstream help, none;
    Options unused;
    const char* helpArgs[] = {"tarvelon-batch", "--help"};
    ASSERT_EQ(ParseCommandLine(2, helpArgs, unused, help, none), 0);
    for (const RunSettingInfo& row : RunSettingTable()) {
        Options o;
        std::vector<const char*> argv{"tarvelon-batch", row.flag};
        if (row.form != SettingForm::Switch) {
            argv.push_back("7");
        }
        std::ostringstream out, err;
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, out, err),
                  std::nullopt)
            << row.flag << ": " << err.str();
        for (const RunSettingInfo& other : RunSettingTable()) {
            EXPECT_EQ(SameOptionField(row, other), &other == &row)
                << row.flag << " / " << other.flag;
            EXPECT_EQ(OptionGiven(o, other), &other == &row) << row.flag << " / " << other.flag;
        }
        // The help wraps long texts; its first words are the row's.
        EXPECT_NE(help.str().find(row.help.substr(0, 30)), std::string::npos) << row.flag;
    }
}

// The defaults the rows state are the ones the readers use.
TEST(RunSchemaTest, TheRowsDefaultsAreTheReadersDefaults) {
    const auto value = [](const char* name) {
        const std::optional<Real> v = ParseReal(RunSetting(name).defaultText);
        EXPECT_TRUE(v.has_value()) << name;
        return v.value_or(-1);
    };
    EXPECT_TRUE(SameBits(value("dt"), RunSettings{}.dt));
    EXPECT_EQ(static_cast<double>(value("tree-tolerance")), kDefaultTreeTolerance);
    EXPECT_EQ(static_cast<double>(value("tree-tolerance")), RunSettings{}.treeTolerance);
    EXPECT_TRUE(SameBits(value("convergence-rtol"), ConvergenceSettings{}.rtol));
    EXPECT_TRUE(SameBits(value("convergence-target"), ConvergenceSettings{}.target));
    const Result<BatchRequest> defaults = Request({});
    ASSERT_TRUE(defaults.ok()) << defaults.message();
    EXPECT_EQ(value("steps"), defaults->run.steps);
    EXPECT_EQ(value("every"), defaults->run.every);
    EXPECT_EQ(value("step-order"), defaults->run.stepOrder);

    // The tracers' rate when only the source is given, in each reader.
    ASSERT_EQ(value("tracer-rate"), kDefaultTracerRate);
    const Result<BatchRequest> batch = Request({"--tracers", "point:0.1", "--steps", "1"});
    ASSERT_TRUE(batch.ok()) << batch.message();
    EXPECT_EQ(batch->run.tracers->count, kDefaultTracerRate);
    EXPECT_FALSE(batch->run.tracers->atOnce);
    for (const bool atOnce : {false, true}) {
        const Result<BatchRequest> given =
            Request({"--tracers", "point:0.1", atOnce ? "--tracer-count" : "--tracer-rate", "3"});
        ASSERT_TRUE(given.ok()) << given.message();
        EXPECT_EQ(given->run.tracers->count, 3);
        EXPECT_EQ(given->run.tracers->atOnce, atOnce);
    }
    const Result<Sweep> sweep = SweepWith(R"("steps": 1, "tracers": {"source": "point:0.1"})");
    ASSERT_TRUE(sweep.ok()) << sweep.message();
    EXPECT_EQ(sweep->tracers->count, kDefaultTracerRate);
}

// A value outside a row's range is refused by the batch tool with the row's
// message, and by the sweep file with the row's range.
TEST(RunSchemaTest, OutOfRangeValuesAreRefusedWithTheRowsMessage) {
    struct Case {
        const char* row;
        std::vector<std::string> args;
        const char* bad;
    };
    const Case batch[] = {
        {"steps", {"--steps"}, "-1"},
        {"threads", {"--threads"}, "0"},
        {"threads", {"--threads"}, "257"},
        {"every", {"--vtk", "d", "--every"}, "0"},
        {"checkpoint-every", {"--save-state", "s.json", "--checkpoint-every"}, "0"},
        {"seed", {"--tracers", "point:0.1", "--seed"}, "-1"},
        {"tracer-from", {"--tracers", "point:0.1", "--tracer-from"}, "soon"},
        {"tree-tolerance", {"--precision", "tree", "--tree-tolerance"}, "0.0100001"},
        {"tree-tolerance", {"--precision", "tree", "--tree-tolerance"}, "9e-11"},
        {"precision", {"--precision"}, "single"},
    };
    for (const Case& c : batch) {
        std::vector<std::string> args = c.args;
        args.push_back(c.bad);
        const Result<BatchRequest> r = Request(args);
        ASSERT_FALSE(r.ok()) << c.row << " " << c.bad;
        EXPECT_EQ(r.message(), SettingRefusal(RunSetting(c.row), c.bad));
    }

    struct SweepCase {
        const char* row;
        std::string entry, text;
    };
    const SweepCase sweeps[] = {
        {"steps", "\"steps\"", R"("steps": -1)"},
        {"step-order", "\"step_order\"", R"("steps": 1, "step_order": 3)"},
        {"seed", "\"tracers\".\"seed\"",
         R"("steps": 1, "tracers": {"source": "point:0.1", "seed": 2147483648})"},
        {"tracer-rate", "\"tracers\".\"rate\"",
         R"("steps": 1, "tracers": {"source": "point:0.1", "rate": 1000001})"},
        {"tracer-count", "\"tracers\".\"count\"",
         R"("steps": 1, "tracers": {"source": "point:0.1", "count": -1})"},
    };
    for (const SweepCase& c : sweeps) {
        const Result<Sweep> s = SweepWith(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        const RunSettingInfo& row = RunSetting(c.row);
        EXPECT_EQ(s.message(), "s.json: " + c.entry + ": " +
                                   WholeRangeText(static_cast<std::int64_t>(row.range->lo),
                                                  static_cast<std::int64_t>(row.range->hi)));
    }
}

// The tree tolerance's bounds are the same in the three readers: each end
// taken, just beyond it refused.
TEST(RunSchemaTest, TheTreeToleranceHasOneRangeInEveryReader) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"1e-10", true}, {"0.01", true}, {"0.0100001", false}, {"9.9e-11", false}, {"0", false}};
    for (const Case& c : cases) {
        const Result<BatchRequest> batch =
            Request({"--precision", "tree", "--tree-tolerance", c.text});
        EXPECT_EQ(batch.ok(), c.ok) << c.text << ": " << (batch.ok() ? "" : batch.message());
        const Result<Sweep> sweep = SweepWith(
            std::string(R"("steps": 1, "precision": "tree", "tree_tolerance": )") + c.text);
        EXPECT_EQ(sweep.ok(), c.ok) << c.text << ": " << (sweep.ok() ? "" : sweep.message());
        const Result<CaseData> read = CaseWithTolerance(c.text);
        EXPECT_EQ(read.ok(), c.ok) << c.text << ": " << (read.ok() ? "" : read.message());
        if (c.ok) {
            const double t = static_cast<double>(*ParseReal(c.text));
            EXPECT_EQ(batch->run.treeTolerance, t);
            EXPECT_EQ(sweep->treeTolerance, t);
            EXPECT_EQ(read->run.treeTolerance, t);
        } else {
            EXPECT_EQ(batch.message(), SettingRefusal(RunSetting("tree-tolerance"), c.text));
            EXPECT_NE(sweep.message().find(kTreeToleranceRange), std::string::npos)
                << sweep.message();
        }
    }
}

// The case keys the rows name are where a case file holds the setting.
TEST(RunSchemaTest, EveryCaseKeyIsInAWrittenCase) {
    CaseData data;
    data.run.mode = EvaluationMode::Tree;
    data.run.averageFrom = 1;
    TracerSetup t;
    t.sources = {TracerSource{TracerSourceKind::Point, 0.1L, 0}};
    t.captureDepth = 0.1L;
    t.escapeRadius = 2;
    t.timeLimit = 3;
    data.run.tracers = t;
    const std::optional<JsonValue> root = ParseJson(WriteCase(data));
    ASSERT_TRUE(root.has_value());
    for (const RunSettingInfo& row : RunSettingTable()) {
        if (row.caseKey == nullptr) {
            continue;
        }
        EXPECT_TRUE(HasPath(*root, row.caseKey)) << row.caseKey;
        EXPECT_LE(row.since, CaseVersion()) << row.name;
    }
    // A file of an older version holds no key of a row introduced later.
    for (const char* name : {"case-v1.json", "checkpoint-v1.json", "checkpoint-v4-averages.json",
                             "checkpoint-v4-tree.json", "checkpoint-locked.json"}) {
        const Result<std::string> text = ReadTextFile(std::string(TARVELON_FIXTURES) + "/" + name);
        ASSERT_TRUE(text.ok()) << text.message();
        const std::optional<JsonValue> file = ParseJson(*text);
        ASSERT_TRUE(file.has_value()) << name;
        const int version = (*file)["version"].get<int>();
        for (const RunSettingInfo& row : RunSettingTable()) {
            if (row.caseKey != nullptr && HasPath(*file, row.caseKey)) {
                EXPECT_LE(row.since, version) << name << ": " << row.caseKey;
            }
        }
    }
}

}  // namespace
}  // namespace tarvelon
