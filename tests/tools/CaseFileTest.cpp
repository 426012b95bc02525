#include "tarvelon/io/CaseFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"

namespace tarvelon {
namespace {

// A case with nothing at its default, and reals that need all their digits.
CaseData Unusual() {
    CaseData c;
    c.params.TubeLength = 1.0L / 3;
    // With a 64-bit significand the reals near 0.2 lie about 1.4e-20 apart, so the added 1e-19
    // moves the value by some seven steps. A double's steps there are near 2.8e-17, so a detour
    // through double would lose it.
    c.params.TubeRadius = 0.2L + 1e-19L;
    c.params.TubeSpeed = -0.0L;
    c.params.CircleCount = 10;
    c.params.HasInflow = false;
    c.params.InflowSpeed = 2.5e-7L;
    c.params.StreamSpeed = -1.0L / 3;
    c.run.dt = 0.01L / 7;
    c.run.avgEnabled = true;
    // The coordinates run from 1e-30 to 1e30, which a fixed number of decimals could not hold.
    c.run.avgPoints = {MakePoint(0.7L, 0.1L, 0), MakePoint(-1e-30L, 2.0L / 3, 1e30L)};
    c.run.probe = MakePoint(0.3L, -0.0L, 5);
    c.run.flowLine = FlowLineRequest{MakePoint(1, 0.1L, 0), -2, 0.5L};
    ViewState v;
    v.showTube = false;
    v.showFlowLines = false;
    v.camera = {0.7f, 0.1f, 2.5f};
    v.target = {0.1f, -0.3f, 1e-8f};
    v.sceneScale = 1.1f * 1.1f;
    // 0.5 and 0.8660254 are the cosine and sine of 60 degrees, so the nine numbers form a turn
    // about the second axis.
    v.rotation = {0.5f, 0, 0.8660254f, 0, 1, 0, -0.8660254f, 0, 0.5f};
    c.view = v;
    return c;
}

TEST(CaseFileTest, ACaseReadsBackBitForBit) {
    const CaseData c = Unusual();
    const Result<CaseData> back = ReadCase(WriteCase(c));
    // An ASSERT, not an EXPECT: the lines below reach into the result, which has data only on
    // success.
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_TRUE(SameParams(back->params, c.params));
    // A plain == takes 0 for -0, so the sign is checked by bits against the literal.
    EXPECT_TRUE(SameBits(back->params.TubeSpeed, -0.0L));
    EXPECT_TRUE(SameBits(back->run.dt, c.run.dt));
    EXPECT_EQ(back->run, c.run);
    EXPECT_EQ(back->view, c.view);
    // Without a view the case has none.
    CaseData plain;
    const Result<CaseData> noView = ReadCase(WriteCase(plain));
    ASSERT_TRUE(noView.ok()) << noView.message();
    EXPECT_FALSE(noView->view.has_value());
    // Short numbers where they are enough.
    const std::string text = WriteCase(plain);
    // The comma in the searched text ends the number, so a longer form such as 0.3200001 would not
    // match.
    EXPECT_NE(text.find("\"InflowR1\": 0.32,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"HasInflow\": true,"), std::string::npos) << text;
}

TEST(CaseFileTest, ShortestTextsReadBack) {
    const struct {
        Real value;
        const char* text;  // nullptr: only checked to read back
    } cases[] = {
        {0.32L, "0.32"},
        {-1, "-1"},
        {0.02L, "0.02"},
        {1e-5L, "1e-05"},
        {-0.0L, "-0"},
        // Round values stay round; the exponent only beyond the ordinary.
        {20, "20"},
        {100, "100"},
        {-3000, "-3000"},
        {123456.75L, "123456.75"},
        {0.0001L, "0.0001"},
        {1e14L, "100000000000000"},
        {1e15L, "1e+15"},
        {1e20L, "1e+20"},
        {1.0L / 3, nullptr},
        {0.1L + 1e-19L, nullptr},
        {std::numeric_limits<Real>::denorm_min(), nullptr},
        {std::numeric_limits<Real>::max(), nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = FormatShortest(c.value);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        char* end = nullptr;
        EXPECT_TRUE(SameBits(std::strtold(text.c_str(), &end), c.value)) << text;
    }
    EXPECT_EQ(FormatShortest(std::numeric_limits<Real>::infinity()), "inf");
}

// Every fault gives its message and no data; texts cut anywhere never crash.
TEST(CaseFileTest, FaultsAreRefusedWithTheirMessage) {
    const std::string good = WriteCase(CaseData{});
    const std::string kVersion = "\"version\": " + std::to_string(CaseVersion());
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "не JSON"},
        {"TubeLength = 1", "не JSON"},
        {good.substr(0, good.size() / 2), "не JSON"},
        {"[1, 2]", "не JSON-объект"},
        {with("tarvelon-case", "tarvelon-checkpoint"), "неизвестный формат"},
        {with(kVersion, "\"version\": " + std::to_string(CaseVersion() + 1)), "неизвестная версия"},
        {with(kVersion, "\"version\": \"1\""), "неизвестная версия"},
        {with(kVersion + ",", ""), "нет поля version"},
        {with("\"TubeRadius\": 0.2,", ""), "нет поля parameters.TubeRadius"},
        {with("\"CircleCount\": 12", "\"CircleCount\": 11"),
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {with("\"TubeSpeed\": -1", "\"TubeSpeed\": \"-1,5\""),
         "Скорость в трубе должна быть числом!"},
        {with("\"TubeLength\": 1", "\"TubeLength\": 0"),
         "Длина трубы должна быть положительным числом!"},
        {with("\"HasInflow\": true", "\"HasInflow\": 1"), "неверное поле parameters.HasInflow"},
        {with("\"dt\": 0.04", "\"dt\": 0"), "Шаг по времени должен быть положительным числом!"},
        {with("\"probe\": [1, 0, 0]", "\"probe\": [1, 0]"), "неверное поле run.probe"},
        {with("\"step\": 0.02", "\"step\": 0"), kFlowLineInputMessage},
    };
    for (const auto& c : cases) {
        const Result<CaseData> r = ReadCase(c.text);
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message() << "\n" << c.text;
    }
    // 101 probe points of the average speed are too many.
    std::string points;
    for (int i = 0; i < 101; ++i) {
        points += (i ? ", " : "") + std::string("[1, 0, 0]");
    }
    const Result<CaseData> many = ReadCase(with("\"points\": []", "\"points\": [" + points + "]"));
    EXPECT_FALSE(many.ok());
    EXPECT_NE(many.message().find("run.average.points"), std::string::npos) << many.message();
    // Cut short of its closing brace (a cut in the newline after it leaves
    // the whole object).
    for (std::size_t cut = 0; cut <= good.rfind('}'); cut += 7) {
        EXPECT_FALSE(ReadCase(good.substr(0, cut)).ok()) << cut;
    }
}

// The order of the move: a case of the first order (every case before the
// key) writes none; the second comes back; an order other than 1 or 2, or one
// that is not a whole number, is refused.
TEST(CaseFileTest, TheStepOrderIsKept) {
    const std::string first = WriteCase(CaseData{});
    EXPECT_EQ(first.find("step_order"), std::string::npos);
    CaseData c;
    c.run.stepOrder = 2;
    const std::string text = WriteCase(c);
    const Result<CaseData> back = ReadCase(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->run.stepOrder, 2);
    EXPECT_TRUE(*back == c);
    EXPECT_FALSE(*back == CaseData{});
    EXPECT_EQ(WriteCase(*back), text);
    for (const char* bad : {"0", "3", "1.5", "\"2\""}) {
        std::string t = text;
        t.replace(t.find("\"step_order\": 2"), 15, std::string("\"step_order\": ") + bad);
        EXPECT_EQ(ReadCase(t).message(), "неверное поле run.step_order") << t;
    }
}

// Builds a model with default parameters except for the stream and runs it a number of steps of
// 0.04. Two calls with the same arguments are expected to give the same bits, which the comparison
// of resumed and unbroken runs rests on. The averaging points are set before the first step, so
// averaging is on for the whole run.
TubeModel RunModel(int steps, bool averaging, Real stream = 0) {
    TubeParams p;
    p.StreamSpeed = stream;
    TubeModel m = *TubeModel::Build(p);
    if (averaging) {
        m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0), MakePoint(0.2L, 0, 0.05L)});
    }
    for (int i = 0; i < steps; ++i) {
        // A fatal ASSERT needs a function returning void, so a failed step is reported here and
        // the loop goes on.
        EXPECT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    return m;
}

// A run stopped at a checkpoint and resumed gives the bits of the run that
// never stopped.
TEST(CheckpointTest, AResumedRunHasTheBitsOfAnUnbrokenOne) {
    const struct {
        bool averaging;
        Real stream;
    } runs[] = {{false, 0}, {true, 0}, {false, 0.7L}};
    for (const auto& [averaging, stream] : runs) {
        const TubeModel stopped = RunModel(12, averaging, stream);
        CaseData c;
        // Taken from the model, not left at the defaults, so that the stream of the third run gets
        // into the checkpoint.
        c.params = stopped.Params();
        c.run.avgEnabled = averaging;
        c.run.avgPoints = stopped.AvgSpeedPoints;
        const std::string text = WriteCheckpoint(c, CaptureRunState(stopped));
        const Result<Checkpoint> read = ReadCheckpoint(text);
        ASSERT_TRUE(read.ok()) << read.message();
        Result<TubeModel> restored = RestoreModel(*read, EvaluationMode::Packed);
        ASSERT_TRUE(restored.ok()) << restored.message();
        // A reference into restored, not a copy: the steps below advance the model held there.
        TubeModel& resumed = *restored;
        // Compared before any further step, so a loss in writing or restoring shows up here, apart
        // from a difference that arises only while stepping.
        EXPECT_EQ(ModelJson(resumed), ModelJson(stopped));
        EXPECT_EQ(resumed.FreeFrameOrigins, stopped.FreeFrameOrigins);
        for (int i = 0; i < 8; ++i) {
            // The step has to equal the one in RunModel, or the resumed run would part from the
            // unbroken one for a reason that has nothing to do with the checkpoint.
            ASSERT_EQ(resumed.RunStep(0.04L), StepStatus::Done);
        }
        EXPECT_TRUE(SameBits(resumed.Params().StreamSpeed, stream));
        // 12 steps before the checkpoint and 8 after it make the 20 steps run here without a stop.
        const TubeModel unbroken = RunModel(20, averaging, stream);
        EXPECT_EQ(ModelJson(resumed), ModelJson(unbroken)) << averaging << " " << stream;
        EXPECT_EQ(resumed.FreeFrameOrigins, unbroken.FreeFrameOrigins);
    }
}

TEST(CheckpointTest, NonFiniteAndSignedZeroValuesKeepTheirBits) {
    TubeModel m = RunModel(2, false);
    m.FreeFrames[0].Gamma = std::numeric_limits<Real>::quiet_NaN();
    m.FreeFrames[1].Gamma = -std::numeric_limits<Real>::infinity();
    m.FreeFrames[2].Ribs[0].a.z = -0.0L;
    const RunState s = CaptureRunState(m);
    const Result<Checkpoint> read = ReadCheckpoint(WriteCheckpoint(CaseData{}, s));
    ASSERT_TRUE(read.ok()) << read.message();
    const RunState& back = read->state;
    // A NaN is unequal even to itself, so it is checked by kind. The infinity and the zero below
    // are checked by bits.
    EXPECT_TRUE(std::isnan(back.FreeFrames[0].Gamma));
    EXPECT_TRUE(SameBits(back.FreeFrames[1].Gamma, s.FreeFrames[1].Gamma));
    EXPECT_TRUE(SameBits(back.FreeFrames[2].Ribs[0].a.z, -0.0L));
    ASSERT_EQ(back.FreeFrames.size(), s.FreeFrames.size());
    for (std::size_t f = 0; f < s.FreeFrames.size(); ++f) {
        // Equal sizes are asserted first because the inner loop indexes both arrays with the same
        // k.
        ASSERT_EQ(back.FreeFrames[f].Ribs.size(), s.FreeFrames[f].Ribs.size());
        EXPECT_EQ(back.FreeFrames[f].RibsCount, s.FreeFrames[f].RibsCount);
        for (std::size_t k = 0; k < s.FreeFrames[f].Ribs.size(); ++k) {
            EXPECT_TRUE(SameBits(back.FreeFrames[f].Ribs[k].b.y, s.FreeFrames[f].Ribs[k].b.y));
        }
    }
}

// The precision a checkpoint was written in: absent in older files (exact,
// with the same checksum as before), flipped by hand (refused by the sum),
// or a word that is not one of the two.
TEST(CheckpointTest, PrecisionIsReadAndGuarded) {
    TubeModel m = RunModel(3, false);
    const std::string exact = WriteCheckpoint(CaseData{}, CaptureRunState(m));
    // Holds the indent and the line break as well, so that erasing it removes one whole line and
    // leaves valid JSON.
    const std::string line = "    \"precision\": \"exact\",\n";
    ASSERT_NE(exact.find(line), std::string::npos);
    std::string older = exact;
    older.erase(older.find(line), line.size());
    const Result<Checkpoint> read = ReadCheckpoint(older);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(read->state.DoublePrecision);
    const Result<TubeModel> restored = RestoreModel(*read, EvaluationMode::Double);
    ASSERT_TRUE(restored.ok());
    // Without the third argument the mode asked for does not turn an exact state into a double
    // one: Double was asked for and Packed comes out.
    EXPECT_EQ(restored->GetEvaluationMode(), EvaluationMode::Packed);

    m.SetEvaluationMode(EvaluationMode::Double);
    const std::string fast = WriteCheckpoint(CaseData{}, CaptureRunState(m));
    const Result<Checkpoint> fastRead = ReadCheckpoint(fast);
    ASSERT_TRUE(fastRead.ok()) << fastRead.message();
    EXPECT_TRUE(fastRead->state.DoublePrecision);
    // The other way round, a state written in double stays in Double although Plain is asked for.
    EXPECT_EQ(RestoreModel(*fastRead, EvaluationMode::Plain)->GetEvaluationMode(),
              EvaluationMode::Double);

    std::string flipped = fast;
    // 8 is the length of "double" with both its quotes: 6 letters and 2 quotes.
    flipped.replace(flipped.find("\"double\""), 8, "\"exact\"");
    EXPECT_EQ(ReadCheckpoint(flipped).message(), "контрольная сумма не совпадает");
    std::string odd = fast;
    odd.replace(odd.find("\"double\""), 8, "\"single\"");
    // An unknown word is reported as a wrong field, not as a wrong sum, so the caller learns which
    // entry to look at.
    EXPECT_EQ(ReadCheckpoint(odd).message(), "неверное поле state.precision");
}

// The tree mode's checkpoint keeps its tolerance and goes on with it; any
// checkpoint goes on in a mode asked for.
TEST(CheckpointTest, TheTreeModeAndItsToleranceAreKept) {
    TubeModel m = RunModel(3, false);
    m.SetEvaluationMode(EvaluationMode::Tree);
    ASSERT_TRUE(m.SetTreeTolerance(1e-4).ok());
    const std::string tree = WriteCheckpoint(CaseData{}, CaptureRunState(m));
    ASSERT_NE(tree.find("\"precision\": \"tree\",\n    \"tree_tolerance\": "), std::string::npos);
    const Result<Checkpoint> read = ReadCheckpoint(tree);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->state.TreeTolerance, 1e-4);
    EXPECT_STREQ(StatePrecision(read->state), "tree");
    const Result<TubeModel> own = RestoreModel(*read, EvaluationMode::Packed);
    ASSERT_TRUE(own.ok()) << own.message();
    EXPECT_EQ(own->GetEvaluationMode(), EvaluationMode::Tree);
    EXPECT_EQ(own->GetTreeSettings().tolerance, 1e-4);

    for (const EvaluationMode mode :
         {EvaluationMode::Plain, EvaluationMode::Packed, EvaluationMode::Double}) {
        const Result<TubeModel> asked = RestoreModel(*read, mode, true);
        ASSERT_TRUE(asked.ok()) << asked.message();
        EXPECT_EQ(asked->GetEvaluationMode(), mode);
        EXPECT_FALSE(CaptureRunState(*asked).TreeTolerance);
    }
    // An exact checkpoint goes on in the tree mode when asked, with the
    // default tolerance.
    const Result<Checkpoint> exact =
        ReadCheckpoint(WriteCheckpoint(CaseData{}, CaptureRunState(RunModel(3, false))));
    ASSERT_TRUE(exact.ok());
    const Result<TubeModel> toTree = RestoreModel(*exact, EvaluationMode::Tree, true);
    ASSERT_TRUE(toTree.ok());
    EXPECT_EQ(toTree->GetEvaluationMode(), EvaluationMode::Tree);
    EXPECT_EQ(toTree->GetTreeSettings().tolerance, kDefaultTreeTolerance);

    const std::string line = tree.substr(tree.find("\"tree_tolerance\": "));
    const std::string value = line.substr(18, line.find(',') - 18);
    struct Bad {
        std::string from, to;
    };
    const Bad bad[] = {
        {"\"tree_tolerance\": " + value, "\"tree_tolerance\": 0"},
        {"\"tree_tolerance\": " + value, "\"tree_tolerance\": 0.5"},
        {"\"tree_tolerance\": " + value, "\"tree_tolerance\": \"1e-4\""},
        {"\"tree\",\n    \"tree_tolerance\": " + value, "\"tree\""},
        {"\"precision\": \"tree\"", "\"precision\": \"double\""},
    };
    for (const Bad& b : bad) {
        std::string text = tree;
        ASSERT_NE(text.find(b.from), std::string::npos) << b.from;
        text.replace(text.find(b.from), b.from.size(), b.to);
        const Result<Checkpoint> r = ReadCheckpoint(text);
        EXPECT_FALSE(r.ok()) << b.to;
        EXPECT_NE(r.message().find("state.tree_tolerance"), std::string::npos) << r.message();
    }
    // Another tolerance in range is a different run, refused by the sum.
    std::string edited = tree;
    edited.replace(edited.find(value), value.size(), "0.01");
    EXPECT_EQ(ReadCheckpoint(edited).message(), "контрольная сумма не совпадает");
}

// Compares by bits, so 0 and -0 differ, unlike with ==. The sizes are compared ahead of the loops
// that index both arrays. RibsCount is checked beside Ribs.size() because it is a field of its own
// and could be restored wrongly while the ribs are right.
bool SameFrames(const TVortexFrameArray& a, const TVortexFrameArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t f = 0; f < a.size(); ++f) {
        if (a[f].RibsCount != b[f].RibsCount || a[f].Ribs.size() != b[f].Ribs.size() ||
            !SameBits(a[f].Gamma, b[f].Gamma)) {
            return false;
        }
        for (std::size_t k = 0; k < a[f].Ribs.size(); ++k) {
            // Both ends of a rib go through the same three comparisons, first the pair of a
            // points, then the pair of b points.
            for (const auto& [p, q] : {std::pair{a[f].Ribs[k].a, b[f].Ribs[k].a},
                                       std::pair{a[f].Ribs[k].b, b[f].Ribs[k].b}}) {
                if (!SameBits(p.x, q.x) || !SameBits(p.y, q.y) || !SameBits(p.z, q.z)) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after the start of a match, so overlapping matches count
    // too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A free frame that is the ring of its point 0 is written as that point and
// its number of ribs and rebuilt to the same bits; any other frame keeps its
// ribs. A large state stays small and resumes to the bits of the model it
// was taken from.
TEST(CheckpointTest, RingsAreKeptAsTheirPointZero) {
    TubeModel m = RunModel(6, false);
    // Frame 1 is changed below, and others must be left to be written as rings.
    ASSERT_GT(m.FreeFrames.size(), 3u);
    // A shift this small calls for a ring test by bits. A test with a looser tolerance would write
    // the frame as its point 0 and lose the shift on rebuilding.
    m.FreeFrames[1].Ribs[3].b.y += 1e-15L;  // no longer the ring of its point 0
    const RunState s = CaptureRunState(m);
    const std::string text = WriteCheckpoint(CaseData{}, s);
    // One entry for each frame but the changed one, which is the single frame written with ribs.
    EXPECT_EQ(Count(text, "\"ring\": ["), m.FreeFrames.size() - 1);
    EXPECT_EQ(Count(text, "\"ribs\": ["), 1u);
    const Result<Checkpoint> read = ReadCheckpoint(text);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(SameFrames(read->state.FreeFrames, s.FreeFrames));
    // Writing what was read gives the same text, so frames rebuilt from a point are again
    // recognised as rings.
    EXPECT_EQ(WriteCheckpoint(CaseData{}, read->state), text);

    // Rings of a long run's many frames.
    TubeParams p;
    p.TubeSpeed = 1;
    TubeModel big = *TubeModel::Build(p, EvaluationMode::Double);
    const std::int32_t ribs[3] = {16, 24, 28};
    // The frames come from formulas, not from a long run, and are the same each time. The first
    // coordinate of point 0 goes from 0.55 to just under 3.05, for example 0.55 + 2.5 * 1500 /
    // 3000 = 1.8 at i = 1500. The second stays between 0.05 and 0.65, so no ring shrinks to a
    // point. The product with 2.5L comes first, which keeps the division out of integers.
    for (int i = 0; i < 3000; ++i) {
        TVortexFrame f;
        BuildRing(f, ribs[i % 3],
                  MakePoint(0.55L + 2.5L * i / 3000, 0.05L + 0.6L * std::fabs(std::sin(i * 0.37L)),
                            0.001L * std::cos(i * 1.3L)));
        f.Gamma = -0.02L + 0.001L * std::cos(i * 0.11L);
        big.FreeFrames.push_back(f);
    }
    // The frames were pushed straight into the model, so its system is brought up to date and
    // solved with them before the state is captured. The matrix has to be updated before the
    // solve.
    big.UpdateSystemMatrix();
    ASSERT_EQ(big.SolveSystem(), SolveStatus::Solved);
    CaseData c;
    c.params = p;
    const std::string large = WriteCheckpoint(c, CaptureRunState(big));
    // Allows 200 bytes a frame, 600000 in total. Written with ribs, even a frame of 16 would need
    // 16 * 2 * 3 = 96 coordinates, so the limit holds only while rings are kept as points.
    EXPECT_LT(large.size(), 3000u * 200u);
    const Result<Checkpoint> back = ReadCheckpoint(large);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_TRUE(SameFrames(back->state.FreeFrames, big.FreeFrames));
    Result<TubeModel> resumed = RestoreModel(*back, EvaluationMode::Double);
    ASSERT_TRUE(resumed.ok()) << resumed.message();
    ASSERT_EQ(resumed->RunStep(0.04L), StepStatus::Done);
    // The original takes the same single step as the restored model, so the two can be compared
    // after it.
    ASSERT_EQ(big.RunStep(0.04L), StepStatus::Done);
    EXPECT_EQ(ModelJson(*resumed), ModelJson(big));

    // Rings that are not: refused with the entry named.
    const std::size_t at = text.find("\"ring\": [");
    const std::size_t end = text.find(']', at);
    // The opening bracket is at + 8 and the entry's content starts at + 9. The last comma before
    // the closing bracket parts the coordinates from the number of ribs: from [1, 2, 3, 16] this
    // takes "1, 2, 3".
    const std::string point = text.substr(at + 9, text.rfind(',', end) - at - 9);
    // Keeps the good point and spoils only the number of ribs: zero, not whole, left out, and too
    // large.
    for (const std::string& bad : {"[" + point + ", 0]", "[" + point + ", 2.5]", "[" + point + "]",
                                   "[" + point + ", 100001]"}) {
        std::string changed = text;
        // Replaces the entry from its opening to its closing bracket, both included, since the new
        // text brings its own brackets.
        changed.replace(at + 8, end + 1 - at - 8, bad);
        const Result<Checkpoint> r = ReadCheckpoint(changed);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.message().find("state.FreeFrames.ring"), std::string::npos) << r.message();
    }
}

TEST(CheckpointTest, ATamperedOrMismatchedCheckpointIsRefused) {
    const TubeModel m = RunModel(3, false);
    const std::string good = WriteCheckpoint(CaseData{}, CaptureRunState(m));
    ASSERT_TRUE(ReadCheckpoint(good).ok());
    // One digit of the state changed: the values still read, the sum does not.
    const std::size_t at = good.find("\"gamma\": ") + 12;
    std::string changed = good;
    // The key with its colon and space takes 9 characters, so an offset of 12 is the fourth
    // character of the value. In -0.0123 that is the first decimal, past the sign and the point,
    // and the number still parses. Choosing between 1 and 2 makes sure the character really
    // changes.
    changed[at] = changed[at] == '1' ? '2' : '1';
    Result<Checkpoint> r = ReadCheckpoint(changed);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "контрольная сумма не совпадает");
    // A parameter changed by hand would resume another model.
    std::string params = good;
    params.replace(params.find("\"TubeSpeed\": -1"), 15, "\"TubeSpeed\": -2");
    EXPECT_EQ(ReadCheckpoint(params).message(), "контрольная сумма не совпадает");
    // A case is not a checkpoint, nor the other way round.
    EXPECT_FALSE(ReadCheckpoint(WriteCase(CaseData{})).ok());
    EXPECT_FALSE(ReadCase(good).ok());

    // Circulations that do not fit the model, with a good sum.
    Checkpoint c = *ReadCheckpoint(good);
    // Writing the shortened state again gives it a sum that fits, so the checksum cannot be what
    // refuses it.
    c.state.Gammas.pop_back();
    const Result<Checkpoint> fewer = ReadCheckpoint(WriteCheckpoint(c.caseData, c.state));
    // Reading accepts the text. That the circulations do not match the model comes out only in
    // RestoreModel, so a caller has to check both results.
    ASSERT_TRUE(fewer.ok()) << fewer.message();
    EXPECT_FALSE(RestoreModel(*fewer, EvaluationMode::Plain).ok());
    // Parameters whose system is singular.
    Checkpoint singular = *ReadCheckpoint(good);
    // Changed in memory and passed straight to RestoreModel, so no text and no checksum are
    // involved.
    singular.caseData.params.CircleRibsCount = 4;
    const Result<TubeModel> none = RestoreModel(singular, EvaluationMode::Packed);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), kSingularSystemMessage);
}

// A file names the program that wrote it; the reader does not look at the
// name: another version, or none (a file of an older program), reads the same
// and keeps the checkpoint's sum.
TEST(CheckpointTest, TheProgramVersionIsOutsideTheChecksum) {
    const TubeModel m = RunModel(3, false);
    const std::string line = std::string("  \"program_version\": \"") + kProgramVersion + "\",\n";
    const std::string checkpoint = WriteCheckpoint(CaseData{}, CaptureRunState(m));
    const std::string caseText = WriteCase(Unusual());
    for (const std::string& good : {checkpoint, caseText}) {
        const std::size_t at = good.find(line);
        ASSERT_NE(at, std::string::npos) << good.substr(0, 200);
        // Right after the file's own "version".
        EXPECT_EQ(good.rfind("\"version\": ", at), good.find("\"version\": "));
        // The loop sees only strings, so which reader to use is told by comparing with the
        // checkpoint's text.
        const bool isCheckpoint = good == checkpoint;
        for (const std::string& other :
             {std::string("  \"program_version\": \"0.9-other\",\n"), std::string()}) {
            std::string text = good;
            // An empty replacement takes the whole line out, with its indent and line break, and
            // the JSON stays valid.
            text.replace(at, line.size(), other);
            if (isCheckpoint) {
                const Result<Checkpoint> read = ReadCheckpoint(text);
                ASSERT_TRUE(read.ok()) << read.message();
                // Writing again puts the current program's name back, so the text equals the good
                // one again: the name read is not carried along, and the sum has not moved.
                EXPECT_EQ(WriteCheckpoint(read->caseData, read->state), good);
            } else {
                const Result<CaseData> read = ReadCase(text);
                ASSERT_TRUE(read.ok()) << read.message();
                EXPECT_EQ(WriteCase(*read), good);
            }
        }
    }
}

// Gives each test a fresh folder. The process number in its name keeps test processes that run
// side by side out of each other's files, and TearDown removes the folder with whatever a failed
// test left in it.
class FileIOTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-fileio-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(FileIOTest, WritesAtomicallyAndNamesTheFileInEveryMessage) {
    const std::string path = (dir_ / "case.json").string();
    std::string message;
    ASSERT_TRUE(WriteFileAtomically(path, "first", message)) << message;
    ASSERT_TRUE(WriteFileAtomically(path, "second", message)) << message;
    EXPECT_EQ(*ReadTextFile(path), "second");
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);

    const std::string missing = (dir_ / "no" / "such.json").string();
    // The parent folder does not exist, and the write is expected to fail, not to create it.
    EXPECT_FALSE(WriteFileAtomically(missing, "x", message));
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_FALSE(ReadTextFile(missing).ok());
    EXPECT_NE(ReadTextFile(missing).message().find(missing), std::string::npos);
    EXPECT_NE(ReadTextFile(dir_.string()).message().find("не обычный файл"), std::string::npos);
    // A folder that cannot be written to leaves the old file as it was.
    if (::geteuid() != 0) {
        ::chmod(dir_.c_str(), 0500);
        // Mode 0500 lets the folder be read and entered but takes no new entries. Root is not held
        // back by it, hence the check of the user above. The mode is set back to 0700 afterwards,
        // as TearDown could not delete the file otherwise.
        EXPECT_FALSE(WriteFileAtomically(path, "third", message));
        ::chmod(dir_.c_str(), 0700);
        EXPECT_EQ(*ReadTextFile(path), "second");
    }
}

// Whether a file or a folder could be written is known before anything is
// written; each refusal names the path.
TEST_F(FileIOTest, WritablePathsAreKnownBeforeWriting) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the checks start.
    std::ofstream(dir_ / "file.txt") << "x";
    const std::string file = (dir_ / "file.txt").string();
    // A folder may lack several levels, as in a/b/c, but a file needs its own folder to exist. A
    // path that leads through a regular file is refused, and so is an empty one.
    const struct {
        std::string path;
        bool folder;
        bool ok;
    } cases[] = {
        {(dir_ / "new.csv").string(), false, true},
        {file, false, true},
        {(dir_ / "no" / "such.csv").string(), false, false},
        {dir_.string(), false, false},
        {(dir_ / "a" / "b" / "c").string(), true, true},
        {dir_.string(), true, true},
        {file, true, false},
        {(dir_ / "file.txt" / "under").string(), true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refused = CheckWritable(c.path, c.folder);
        // An empty optional means the path can be written; otherwise it holds the message.
        EXPECT_EQ(!refused.has_value(), c.ok) << c.path << " " << c.folder;
        if (refused) {
            EXPECT_NE(refused->find("\"" + c.path + "\""), std::string::npos) << *refused;
        }
    }
    // Nothing was made or written.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new.csv"));
}

}  // namespace
}  // namespace tarvelon

namespace tarvelon {
namespace {

// Two cases are equal exactly when their files are: the window's title mark
// and its close question rest on this.
TEST(CaseDataTest, EqualWhenTheirFilesAre) {
    // The view is filled in because some of the changes below write through c.view, which must
    // hold a value by then.
    const auto withView = [] {
        CaseData c;
        c.view = ViewState{};
        return c;
    };
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    const struct {
        const char* what;
        void (*change)(CaseData&);
    } changes[] = {
        {"the sign of a zero parameter", [](CaseData& c) { c.params.TubeSpeed = -0.0L; }},
        {"a parameter's last bit",
         [](CaseData& c) { c.params.H = std::nextafter(c.params.H, Real(1)); }},
        {"a switch", [](CaseData& c) { c.params.HasInflow = false; }},
        {"the step size", [](CaseData& c) { c.run.dt = 0.05L; }},
        {"the sign of a zero in the view", [](CaseData& c) { c.view->rotation[1] = -0.0f; }},
        {"a view switch", [](CaseData& c) { c.view->showTube = false; }},
        {"no view", [](CaseData& c) { c.view.reset(); }},
    };
    CaseData zero = withView();
    // Set to plain zero so that the first row, which sets -0, differs from it in the sign alone.
    zero.params.TubeSpeed = 0;
    for (const auto& c : changes) {
        CaseData a = zero, b = zero;
        c.change(b);
        EXPECT_FALSE(a == b) << c.what;
        EXPECT_NE(WriteCase(a), WriteCase(b)) << c.what;
        // The same change made to the other side must bring both equality and equal texts back.
        // Together with the first half this tests the claim in both directions, for unequal and
        // for equal cases.
        c.change(a);
        EXPECT_TRUE(a == b) << c.what;
        EXPECT_EQ(WriteCase(a), WriteCase(b)) << c.what;
    }
}

}  // namespace
}  // namespace tarvelon
