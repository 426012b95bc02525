// The time averages in case files and checkpoints: a run checkpointed in the
// middle of its averaging and resumed gives the unbroken run's bits; the
// settings go through a case whole; a changed number is caught.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"

namespace tarvelon {
namespace {

// Checks that time averages survive being written as text and read back. Both tests start from the
// case made by Averaged, which Start turns into a model with axis and grid points added. The first
// test steps two such models in parallel, passes one through CaptureRunState, WriteCheckpoint,
// ReadCheckpoint and RestoreModel, then steps the restored one alongside the other. The second
// edits written text by string search and compares the reader's messages. Results are compared by
// bits, so the models compared must take equal numbers of this same step.
constexpr Real kDt = 0.04L;

bool SameReals(const std::vector<Real>& a, const std::vector<Real>& b) {
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Real x, Real y) {
               // An x87 extended value fills ten bytes; the rest of its storage is padding, which
               // may differ between equal numbers. Comparing bytes also tells 0 from -0.
               return std::memcmp(&x, &y, 10) == 0;
           });
}

void ExpectSameStats(const PointAverages& a, const PointAverages& b, const char* what) {
    const BatchMeans::State &x = a.Means().Saved(), &y = b.Means().Saved();
    EXPECT_EQ(x.count, y.count) << what;
    EXPECT_EQ(x.length, y.length) << what;
    EXPECT_EQ(x.filled, y.filled) << what;
    EXPECT_EQ(x.inOpen, y.inOpen) << what;
    EXPECT_TRUE(SameReals(x.sum, y.sum) && SameReals(x.running, y.running) &&
                SameReals(x.scatter, y.scatter) && SameReals(x.open, y.open) &&
                SameReals(x.batches, y.batches))
        << what;
}

CaseData Averaged() {
    CaseData c;
    c.run.avgEnabled = true;
    c.run.avgPoints = {MakePoint(0.7L, 0.1L, 0)};
    // SettingsAndFaults searches the written case for this start and the interval below as text,
    // so its patterns must change along with them.
    c.run.averageFrom = 0.2L;
    c.run.averageEvery = 2;
    return c;
}

TubeModel Start(const CaseData& c) {
    TubeModel m = *TubeModel::Build(c.params);
    m.SetAvgSpeedPoints(c.run.avgEnabled, c.run.avgPoints);
    AveragingSetup setup;
    setup.from = c.run.averageFrom;
    setup.every = c.run.averageEvery;
    // The axis and grid points are not put into the case, so a restored model can get them only
    // from the captured run state.
    setup.axis = CentrelinePoints(c.params, CentrelineRange{0, 0.5L, 6});
    setup.grid = FieldPoints(FieldGrid{0.4L, 0.8L, 3, 0, 0.3L, 2});
    m.SetAveraging(setup);
    return m;
}

TEST(TimeAveragesFileTest, ACheckpointInTheMiddleResumesToTheSameBits) {
    const CaseData c = Averaged();
    TubeModel unbroken = Start(c);
    TubeModel first = Start(c);
    // Steps 5 to 13 are averaged before the checkpoint (batches of one,
    // the open batch empty), 14 to 40 after (the batches fill and merge).
    for (int s = 0; s < 13; ++s) {
        ASSERT_EQ(unbroken.RunStep(kDt), StepStatus::Done);
        ASSERT_EQ(first.RunStep(kDt), StepStatus::Done);
    }
    // Without samples at this point, the comparisons after the restore would hold for empty
    // averages too.
    ASSERT_GT(first.AxisAverages.Samples(), 0);
    const std::string text = WriteCheckpoint(c, CaptureRunState(first));
    const Result<Checkpoint> read = ReadCheckpoint(text);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->caseData, c);
    Result<TubeModel> resumed = RestoreModel(*read, EvaluationMode::Packed);
    ASSERT_TRUE(resumed.ok()) << resumed.message();
    // Comparing before any further step separates a loss in saving or restoring from a drift in
    // the later steps.
    ExpectSameStats(resumed->AxisAverages, first.AxisAverages, "axis, restored");
    ExpectSameStats(resumed->GridAverages, first.GridAverages, "grid, restored");
    ExpectSameStats(resumed->PointTimeAverages, first.PointTimeAverages, "points, restored");
    for (int s = 13; s < 40; ++s) {
        ASSERT_EQ(unbroken.RunStep(kDt), StepStatus::Done);
        ASSERT_EQ(resumed->RunStep(kDt), StepStatus::Done);
    }
    // A length above one shows that the resumed half went through merging, not just the filling of
    // batches.
    EXPECT_GT(unbroken.AxisAverages.Means().Saved().length, 1);  // the batches merged
    ExpectSameStats(resumed->AxisAverages, unbroken.AxisAverages, "axis");
    ExpectSameStats(resumed->GridAverages, unbroken.GridAverages, "grid");
    ExpectSameStats(resumed->PointTimeAverages, unbroken.PointTimeAverages, "points");
    // Written again, the state is the same text.
    EXPECT_EQ(WriteCheckpoint(c, CaptureRunState(*resumed)),
              WriteCheckpoint(c, CaptureRunState(unbroken)));
}

TEST(TimeAveragesFileTest, SettingsAndFaults) {
    const CaseData c = Averaged();
    const std::string text = WriteCase(c);
    const Result<CaseData> back = ReadCase(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, c);
    // A case without them averages nothing.
    const Result<CaseData> plain = ReadCase(WriteCase(CaseData{}));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->run.averageFrom);

    const auto with = [&text](const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {with("\"every\": 2", "\"every\": 0"), kAverageEveryMessage},
        {with("\"every\": 2", "\"every\": 2.5"), "неверное поле run.averaging.every"},
        {with("\"from\": 0.2", "\"from\": -1"), kAverageFromMessage},
        {with(", \"every\": 2", ""), "нет поля run.averaging.every"},
    };
    for (const auto& k : cases) {
        const Result<CaseData> r = ReadCase(k.text);
        EXPECT_FALSE(r.ok()) << k.message;
        EXPECT_EQ(r.message(), k.message);
    }

    // A number of the statistics changed: the checksum says so.
    TubeModel m = Start(c);
    for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
    }
    const std::string state = WriteCheckpoint(c, CaptureRunState(m));
    std::string changed = state;
    const std::size_t at = changed.find("\"scatter\": [");
    ASSERT_NE(at, std::string::npos);
    // (Put together rather than inserted: GCC 12 warns of an overlap that
    // std::string::insert cannot have, -Wrestrict.)
    changed = changed.substr(0, at + 12) + "1" + changed.substr(at + 12);
    const Result<Checkpoint> k = ReadCheckpoint(changed);
    EXPECT_EQ(k.message(), "контрольная сумма не совпадает");
    // Without time averages a checkpoint holds none of it.
    EXPECT_EQ(WriteCheckpoint(CaseData{}, CaptureRunState(TubeModel{})).find("averaging"),
              std::string::npos);
}

}  // namespace
}  // namespace tarvelon
