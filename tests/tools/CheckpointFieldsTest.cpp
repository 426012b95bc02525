// Every field of a checkpoint is under its checksum: each value of a file
// written now, changed in turn to another that reads, is refused. The fields
// are found by walking the file, so a field added to the run state (or to the
// case) is covered as soon as the checkpoint below holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/io/Json.h"

namespace tarvelon {
namespace {

constexpr Real kDt = 0.04L;
const std::string kBadSum = "контрольная сумма не совпадает";

// A case and a run with every optional part of a checkpoint: the tree mode,
// the second order, average-speed points, time averages on the axis and the
// grid, tracers with all their limits, a view, and a flow that has stood.
struct Rich {
    CaseData c;
    RunState state;
};
Rich RichCheckpoint() {
    Rich r;
    CaseData& c = r.c;
    c.params.StreamSpeed = 0.5L;
    c.run.dt = kDt;
    c.run.avgEnabled = true;
    c.run.avgPoints = {MakePoint(0.7L, 0.1L, 0), MakePoint(0.9L, 0.2L, 0.1L)};
    c.run.probe = MakePoint(0.6L, 0.1L, 0);
    c.run.flowLine = FlowLineRequest{MakePoint(0.8L, 0.1L, 0), 0.5L, 0.05L};
    c.run.averageFrom = kDt;
    c.run.averageEvery = 2;
    TracerSetup t;
    t.sources = {TracerSource{TracerSourceKind::Disk, 0.05L, 0.35L},
                 TracerSource{TracerSourceKind::Ring, 0.3L, 0.2L}};
    t.count = 5;
    t.diffusivity = 2e-3L;
    t.seed = 42;
    t.captureDepth = 0.1L;
    t.escapeRadius = 2.5L;
    t.timeLimit = 0.3L;
    c.run.tracers = t;
    c.run.mode.evaluation = EvaluationMode::Tree;
    c.run.mode.treeTolerance = 1e-6;
    ViewState v;
    v.showTube = false;
    v.camera = {0.7f, 0.1f, 2.5f};
    v.target = {0.1f, 0, 0};
    v.sceneScale = 1.5f;
    c.view = v;

    TubeModel m = *TubeModel::Build(c.params, EvaluationMode::Tree);
    EXPECT_TRUE(m.SetTreeTolerance(c.run.mode.treeTolerance).ok());
    m.SetStepOrder(2);
    m.SetAvgSpeedPoints(true, c.run.avgPoints);
    AveragingSetup setup;
    setup.from = c.run.averageFrom;
    setup.every = c.run.averageEvery;
    setup.axis = CentrelinePoints(c.params, CentrelineRange{0, 0.5L, 3});
    setup.grid = FieldPoints(FieldGrid{0.4L, 0.8L, 2, 0, 0.3L, 2});
    m.SetAveraging(setup);
    m.SetTracers(t);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(m.RunStep(kDt), StepStatus::Done);
    }
    r.state = CaptureRunState(m);
    // As a run whose flow stopped changing two steps ago would hold it, made
    // at level 2 of the study's rule.
    r.state.StillSteps = 2;
    r.state.Level = 2;
    return r;
}

// A value of the file: where its text is, and its place ("state.avg.means[0][1]").
struct Leaf {
    std::size_t at = 0, size = 0;
    std::string path;
};

// The values of a JSON text this program wrote, of each array only its first
// and last element (the others are alike).
class Leaves {
  public:
    explicit Leaves(const std::string& text) : text_(text) { Value("", true); }
    const std::vector<Leaf>& all() const { return leaves_; }

  private:
    void Space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    std::string String() {
        const std::size_t end = text_.find('"', pos_ + 1);
        std::string s = text_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return s;
    }
    void Value(const std::string& path, bool keep) {
        Space();
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
            // The elements of an array counted first, to know the last.
            const bool object = c == '{';
            const std::size_t count = object ? 0 : Count();
            ++pos_;
            for (std::size_t i = 0;; ++i) {
                Space();
                if (text_[pos_] == '}' || text_[pos_] == ']') {
                    ++pos_;
                    return;
                }
                if (object) {
                    const std::string key = String();
                    Space();
                    ++pos_;  // ':'
                    Value(path.empty() ? key : path + "." + key, keep);
                } else {
                    Value(path + "[" + std::to_string(i) + "]", keep && (i == 0 || i + 1 == count));
                }
                Space();
                if (text_[pos_] == ',') {
                    ++pos_;
                }
            }
        }
        const std::size_t start = pos_;
        if (c == '"') {
            String();
        } else {
            pos_ = text_.find_first_of(",]} \n", pos_);
        }
        if (keep) {
            leaves_.push_back(Leaf{start, pos_ - start, path});
        }
    }
    // The elements of the array at pos_.
    std::size_t Count() const {
        std::size_t depth = 0, count = 0;
        bool inString = false, any = false;
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            const char c = text_[i];
            if (inString) {
                inString = c != '"';
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) {
                    return any ? count + 1 : 0;
                }
            } else if (c == ',' && depth == 1) {
                ++count;
            }
            any = any || (depth == 1 && !std::isspace(static_cast<unsigned char>(c)) && c != '[');
        }
        return count;
    }
    const std::string& text_;
    std::size_t pos_ = 0;
    std::vector<Leaf> leaves_;
};

// Other values for a value's text, each one that a reader could take.
std::vector<std::string> OtherValues(const std::string& text) {
    static const std::vector<std::vector<std::string>> names = {
        {"\"exact\"", "\"double\"", "\"tree\""}, {"\"point\"", "\"disk\"", "\"ring\""}};
    for (const std::vector<std::string>& group : names) {
        if (std::find(group.begin(), group.end(), text) != group.end()) {
            std::vector<std::string> others;
            for (const std::string& name : group) {
                if (name != text) {
                    others.push_back(name);
                }
            }
            return others;
        }
    }
    if (text == "true" || text == "false") {
        return {text == "true" ? "false" : "true"};
    }
    if (text.find_first_of(".eE\"") == std::string::npos) {
        const long long n = std::stoll(text);
        // A whole number in the file may be a real with a narrow range
        // (DropDistance 0: from 0 to below half the tube's length).
        return {std::to_string(n + 2), std::to_string(n + 1), std::to_string(n - 1),
                std::to_string(n - 2), text + ".001"};
    }
    const Real x = std::strtold(text.c_str(), nullptr);
    std::vector<std::string> others;
    for (const Real changed : {x * (1 + 1e-6L) + 1e-9L, x * (1 - 1e-6L) - 1e-9L}) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.21Lg", changed);
        others.emplace_back(buffer);
    }
    return others;
}

// Values guarded by a check of their own that comes first: any change of
// them is refused with its message.
std::string OwnCheck(const std::string& path) {
    if (path.rfind("state.tracers.counts", 0) == 0) {
        return "счётчики меченых частиц не сходятся";
    }
    if (path.rfind("state.tracers.in_flight", 0) == 0 && path.ends_with("][0]")) {
        // The ids of those in flight: in their order, with none between.
        return "неверное поле state.tracers.in_flight";
    }
    if (path == "state.precision") {
        // In a tree checkpoint the tolerance goes with the mode.
        return "неверное поле state.tree_tolerance";
    }
    return kBadSum;
}

TEST(CheckpointFieldsTest, EveryFieldIsUnderTheChecksum) {
    const Rich rich = RichCheckpoint();
    const std::string good = WriteCheckpoint(rich.c, rich.state);
    const Result<Checkpoint> read = ReadCheckpoint(good);
    ASSERT_TRUE(read.ok()) << read.message();
    // The checkpoint holds every field of the run state.
    const std::optional<JsonValue> root = ParseJson(good);
    ASSERT_TRUE(root);
    for (const std::string_view key : RunStateKeys()) {
        EXPECT_TRUE((*root)["state"].contains(std::string(key))) << key;
    }
    EXPECT_TRUE(root->contains("view"));
    EXPECT_EQ((*root)["version"], CheckpointVersion());

    std::size_t walked = 0;
    const Leaves leaves(good);
    for (const Leaf& leaf : leaves.all()) {
        // The program's name is for the reader's eyes only (see
        // TheProgramVersionIsOutsideTheChecksum); the format is what the file is.
        if (leaf.path == "program_version" || leaf.path == "checksum" || leaf.path == "format") {
            continue;
        }
        ++walked;
        const std::string expected = OwnCheck(leaf.path);
        bool refusedAsExpected = false;
        std::string messages;
        for (const std::string& other : OtherValues(good.substr(leaf.at, leaf.size))) {
            std::string changed = good;
            changed.replace(leaf.at, leaf.size, other);
            const Result<Checkpoint> r = ReadCheckpoint(changed);
            ASSERT_FALSE(r.ok()) << leaf.path << " = " << other << " reads without a word";
            refusedAsExpected = refusedAsExpected || r.message() == expected;
            messages += " [" + r.message() + "]";
        }
        EXPECT_TRUE(refusedAsExpected)
            << leaf.path << ": no change refused with " << expected << ":" << messages;
    }
    EXPECT_GT(walked, 100u);
}

// The level a run was made at goes with its state, under the sum; level 0
// is not written; a level the study's rule has not is refused.
TEST(CheckpointFieldsTest, TheLevelOfARunGoesWithItsState) {
    Rich rich = RichCheckpoint();
    const std::string good = WriteCheckpoint(rich.c, rich.state);
    const Result<Checkpoint> read = ReadCheckpoint(good);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->state.Level, 2);
    rich.state.Level = 0;
    const std::string plain = WriteCheckpoint(rich.c, rich.state);
    EXPECT_EQ(plain.find("\"level\""), std::string::npos);
    ASSERT_TRUE(ReadCheckpoint(plain).ok());
    EXPECT_EQ(ReadCheckpoint(plain)->state.Level, 0);
    for (const char* bad : {"6", "-1", "1.5", "\"2\""}) {
        std::string changed = good;
        const std::string from = "\"level\": 2";
        const std::size_t at = changed.find(from);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, from.size(), std::string("\"level\": ") + bad);
        EXPECT_EQ(ReadCheckpoint(changed).message(), "неверное поле state.level") << bad;
    }
}

// The faults of the older sums, each refused now: a tree checkpoint's
// tolerance, and in its run section the step size, the probe, the flow
// line and the averaging's start and step.
TEST(CheckpointFieldsTest, TheRunSettingsOfACheckpointAreUnderItsChecksum) {
    const Rich rich = RichCheckpoint();
    const std::string good = WriteCheckpoint(rich.c, rich.state);
    const struct {
        const char* from;
        const char* to;
    } edits[] = {
        {"\"tree_tolerance\": 9.9999999999999995e-07}", "\"tree_tolerance\": 0.01}"},
        {"\"dt\": 0.04", "\"dt\": 0.05"},
        {"\"probe\": [0.6, 0.1, 0]", "\"probe\": [0.6, 0.2, 0]"},
        {"\"start\": [0.8, 0.1, 0]", "\"start\": [0.8, 0.1, 0.1]"},
        {"\"length\": 0.5", "\"length\": 0.6"},
        {"\"step\": 0.05", "\"step\": 0.06"},
        {"\"averaging\": {\"from\": 0.04", "\"averaging\": {\"from\": 0.08"},
        {"\"every\": 2}", "\"every\": 3}"},
    };
    for (const auto& e : edits) {
        const std::size_t at = good.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.from;
        std::string changed = good;
        changed.replace(at, std::string(e.from).size(), e.to);
        EXPECT_EQ(ReadCheckpoint(changed).message(), kBadSum) << e.to;
    }
}

}  // namespace
}  // namespace tarvelon
