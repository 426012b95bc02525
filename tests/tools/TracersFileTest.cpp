// The tracers in checkpoints: a run checkpointed with tracers in flight and
// resumed goes on to the unbroken run's bits; a checkpoint without tracers
// writes nothing of them; a changed number or counts that do not add up are
// refused. A case keeps the tracer setup and the evaluation mode.
#include <gtest/gtest.h>

#include <string>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/CaseFile.h"

namespace tarvelon {
namespace {

constexpr Real kDt = 0.04L;

TracerSetup Walking() {
    TracerSetup s;
    s.sources = {TracerSource{TracerSourceKind::Disk, 0.05L, 0.35L},
                 TracerSource{TracerSourceKind::Point, 0.3L, 0}};
    s.count = 12;
    s.diffusivity = 2e-3L;
    s.seed = 42;
    s.captureDepth = 0.1L;
    s.timeLimit = 0.3L;
    return s;
}

TubeModel Start(const CaseData& c, EvaluationMode mode) {
    TubeModel m = *TubeModel::Build(c.params, mode);
    m.SetTracers(Walking());
    return m;
}

void ExpectSameTracers(const TubeModel& a, const TubeModel& b) {
    EXPECT_EQ(a.TracerCounts, b.TracerCounts);
    ASSERT_EQ(a.Tracers.size(), b.Tracers.size());
    for (std::size_t i = 0; i < a.Tracers.size(); ++i) {
        const Tracer &x = a.Tracers[i], &y = b.Tracers[i];
        ASSERT_EQ(x.id, y.id);
        ASSERT_EQ(x.source, y.source);
        ASSERT_EQ(x.releaseStep, y.releaseStep);
        ASSERT_TRUE(SameBits(x.releaseTime, y.releaseTime) && SameBits(x.p.x, y.p.x) &&
                    SameBits(x.p.y, y.p.y) && SameBits(x.p.z, y.p.z))
            << x.id;
    }
}

TEST(TracersFileTest, ACheckpointWithTracersInFlightResumesToTheSameBits) {
    for (const EvaluationMode mode : {EvaluationMode::Packed, EvaluationMode::Double}) {
        CaseData c;
        c.params.StreamSpeed = 1;
        TubeModel unbroken = Start(c, mode);
        TubeModel first = Start(c, mode);
        for (int s = 0; s < 6; ++s) {
            ASSERT_EQ(unbroken.RunStep(kDt), StepStatus::Done);
            ASSERT_EQ(first.RunStep(kDt), StepStatus::Done);
        }
        ASSERT_FALSE(first.Tracers.empty());
        const std::string text = WriteCheckpoint(c, CaptureRunState(first));
        const Result<Checkpoint> read = ReadCheckpoint(text);
        ASSERT_TRUE(read.ok()) << read.message();
        Result<TubeModel> resumed = RestoreModel(*read, mode);
        ASSERT_TRUE(resumed.ok()) << resumed.message();
        ASSERT_TRUE(resumed->TracersSetup.has_value());
        EXPECT_TRUE(*resumed->TracersSetup == Walking());
        ExpectSameTracers(*resumed, first);
        for (int s = 6; s < 12; ++s) {
            ASSERT_EQ(unbroken.RunStep(kDt), StepStatus::Done);
            ASSERT_EQ(resumed->RunStep(kDt), StepStatus::Done);
        }
        // Both ends of the run came to pass in the second half.
        EXPECT_GT(SumTracerTotals(unbroken.TracerCounts).captured,
                  SumTracerTotals(first.TracerCounts).captured);
        EXPECT_GT(SumTracerTotals(unbroken.TracerCounts).escaped, 0);
        ExpectSameTracers(*resumed, unbroken);
        // Written again, the very text.
        EXPECT_EQ(WriteCheckpoint(c, CaptureRunState(*resumed)),
                  WriteCheckpoint(c, CaptureRunState(unbroken)));
    }
}

TEST(TracersFileTest, WithoutTracersNothingOfThemIsWritten) {
    CaseData c;
    TubeModel m = *TubeModel::Build(c.params);
    ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
    const std::string text = WriteCheckpoint(c, CaptureRunState(m));
    EXPECT_EQ(text.find("tracers"), std::string::npos);
    const Result<Checkpoint> read = ReadCheckpoint(text);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(read->state.TracersSetup.has_value());
}

TEST(TracersFileTest, ChangedOrInconsistentTracersAreRefused) {
    CaseData c;
    TubeModel m = Start(c, EvaluationMode::Packed);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
    }
    ASSERT_FALSE(m.Tracers.empty());
    const RunState state = CaptureRunState(m);
    const std::string text = WriteCheckpoint(c, state);
    ASSERT_TRUE(ReadCheckpoint(text).ok());
    const auto refused = [&](RunState changed, const char* message) {
        // Written with its own checksum, so that only the content is wrong.
        const Result<Checkpoint> r = ReadCheckpoint(WriteCheckpoint(c, changed));
        ASSERT_FALSE(r.ok()) << message;
        EXPECT_NE(r.message().find(message), std::string::npos) << r.message();
    };
    {
        RunState s = state;
        s.TracerCounts[0].captured += 1;
        refused(s, "счётчики меченых частиц");
    }
    {
        // A tracer moved to the other source: each source's counts no
        // longer add up.
        RunState s = state;
        s.Tracers.front().source = 1 - s.Tracers.front().source;
        refused(s, "счётчики меченых частиц");
    }
    {
        RunState s = state;
        s.TracersSetup->diffusivity = -1;
        refused(s, "Коэффициент диффузии");
    }
    {
        RunState s = state;
        s.TracersSetup->sources[0].distance = 0.001L;  // the disk reaches into the wall's end
        refused(s, "стенке трубы");
    }
    {
        RunState s = state;
        std::swap(s.Tracers[0], s.Tracers[1]);
        refused(s, "state.tracers.in_flight");
    }
    // A number changed in the file: the checksum no longer holds.
    const std::string seed = "\"seed\": 42";
    ASSERT_NE(text.find(seed), std::string::npos);
    std::string changed = text;
    changed.replace(changed.find(seed), seed.size(), "\"seed\": 43");
    const Result<Checkpoint> r = ReadCheckpoint(changed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "контрольная сумма не совпадает");
}

// The setup and the mode go into the case and come back with every bit; a
// case without them (as every case before them) has no tracers and is exact.
TEST(TracersFileTest, ACaseKeepsTheTracerSetupAndTheMode) {
    CaseData plain;
    const std::string plainText = WriteCase(plain);
    EXPECT_EQ(plainText.find("\"tracers\""), std::string::npos);
    EXPECT_EQ(plainText.find("\"mode\""), std::string::npos);
    const Result<CaseData> none = ReadCase(plainText);
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_FALSE(none->run.tracers);
    EXPECT_TRUE(IsExact(none->run.mode));

    CaseData c;
    c.run.tracers = Walking();
    c.run.tracers->atOnce = true;
    c.run.tracers->from = 0.2L;
    c.run.tracers->escapeRadius = 2.5L;
    const struct {
        EvaluationMode mode;
        double tolerance;
    } modes[] = {{EvaluationMode::Double, kDefaultTreeTolerance},
                 {EvaluationMode::Tree, 1e-4},
                 {EvaluationMode::Tree, kDefaultTreeTolerance}};
    for (const auto& m : modes) {
        c.run.mode = m.mode;
        c.run.treeTolerance = m.tolerance;
        const std::string text = WriteCase(c);
        const Result<CaseData> back = ReadCase(text);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_TRUE(back->run == c.run) << text;
        EXPECT_EQ(back->run.mode, m.mode);
        EXPECT_EQ(*back->run.tracers, *c.run.tracers);
        EXPECT_EQ(WriteCase(*back), text);
    }
    // A change of the mode or of the setup is a change of the case.
    CaseData other = c;
    other.run.treeTolerance = 1e-5;
    EXPECT_FALSE(other == c);
    other = c;
    other.run.tracers->seed = 7;
    EXPECT_FALSE(other == c);

    // Faults: a mode not known, a tolerance out of range, a setup that does
    // not fit the parameters (its check's message), a part missing.
    c.run.mode = EvaluationMode::Tree;
    c.run.treeTolerance = 1e-4;
    const std::string text = WriteCase(c);
    const auto with = [&text](const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    TracerSetup behind = Walking();
    behind.sources[1].distance = -0.3L;
    const Result<TracerSetup> refused = CheckTracerSetup(behind, c.params);
    ASSERT_FALSE(refused.ok());
    CaseData inside;
    inside.run.tracers = std::move(behind);
    const struct {
        std::string text;
        std::string message;
    } faults[] = {
        {with("\"precision\": \"tree\"", "\"precision\": \"fast\""),
         "неверное поле run.mode.precision"},
        {with("\"tree_tolerance\": 0.0001", "\"tree_tolerance\": 0.5"),
         "неверное поле run.mode.tree_tolerance"},
        {with(", \"tree_tolerance\": 0.0001", ""), "нет поля run.mode.tree_tolerance"},
        {with("\"seed\": 42", "\"seed\": -1"), "неверное поле run.tracers.seed"},
        {WriteCase(inside), refused.message()},
    };
    for (const auto& f : faults) {
        EXPECT_EQ(ReadCase(f.text).message(), f.message) << f.text;
    }
}

}  // namespace
}  // namespace tarvelon
