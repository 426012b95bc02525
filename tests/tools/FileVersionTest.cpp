// Files keep opening as the program grows. The fixtures were written by the
// program before its parameters carried the version that introduced them:
// case-v1.json and checkpoint-v1.json (four steps of that case), what that
// run printed with --json (checkpoint-v1-run.json), and that program's
// --dry-run of sweep-v1.json (sweep-v1-ids.txt); the program of version 4
// wrote checkpoint-v4-tree.json (two steps in the tree mode at 1e-8) and
// checkpoint-v4-averages.json; the program of version 6, before a run's level
// was kept, checkpoint-v6.json (three steps of a small case).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TARVELON_FIXTURES) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ids the older program gave the runs of sweep-v1.json, in its order.
std::vector<std::string> OlderIds() {
    std::vector<std::string> ids;
    std::istringstream in(Fixture("sweep-v1-ids.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 16 && line[16] == ' ') {
            ids.push_back(line.substr(0, 16));
        }
    }
    return ids;
}

std::vector<std::string> Ids(const Sweep& s) {
    std::vector<std::string> ids;
    for (const SweepCase& c : s.cases) {
        for (std::int32_t r = 0; r < s.repeats; ++r) {
            ids.push_back(RunId(s, c, r));
        }
    }
    return ids;
}

// The text with this program's file version in place of version 1, and the
// name of the program that writes it now after it (the checksum covers
// neither: it stays).
std::string AsCurrentVersion(std::string text, int version = CaseVersion()) {
    const std::string old = "\"version\": 1,";
    const std::size_t at = text.find(old);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos
               ? text
               : text.replace(at, old.size(),
                              "\"version\": " + std::to_string(version) +
                                  ",\n  \"program_version\": \"" + kProgramVersion + "\",");
}

// A checkpoint's text without its checksum's value: from the version where
// the sum covers every field, the sum of the same values differs from the
// older file's.
std::string WithoutChecksum(std::string text) {
    const std::string key = "\"checksum\": \"";
    const std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? text : text.erase(at + key.size(), 16);
}

// A --json text of the older program as this one prints it: the name of the
// program that wrote it first.
std::string WithProgramVersion(std::string text) {
    EXPECT_EQ(text.rfind("{\n", 0), 0u);
    return text.insert(2, std::string("  \"program_version\": \"") + kProgramVersion + "\",\n");
}

// The text with each free frame's ribs as a ring, the form a writer now
// gives a frame that is the ring of its point 0: `"ribs": [[x, y, z, ...],
// ...]` becomes `"ring": [x, y, z, n]`, the reals' texts as they stand.
std::string WithRingFrames(std::string text) {
    const std::string key = "\"ribs\": [[";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        const std::size_t first = at + key.size();
        // Point 0: the first three reals of the first rib.
        std::size_t comma = text.find(',', first);
        comma = text.find(',', text.find(',', comma + 1) + 1);
        const std::string point = text.substr(first, comma - first);
        const std::size_t end = text.find("]]", first);
        std::size_t ribs = 0;
        for (std::size_t i = at + key.size() - 1; i < end; ++i) {
            ribs += text[i] == '[' ? 1 : 0;
        }
        const std::string ring = "\"ring\": [" + point + ", " + std::to_string(ribs) + "]";
        text.replace(at, end + 2 - at, ring);
        at += ring.size();
    }
    return text;
}

// The text without the parameters newer than version 1, as a writer puts
// each: `,\n    "Name": value`.
std::string WithoutNewerRows(std::string text) {
    for (const ParamInfo& info : ParamTable()) {
        if (info.since <= 1) {
            continue;
        }
        const std::string row = std::string(",\n    \"") + info.name + "\": ";
        const std::size_t at = text.find(row);
        EXPECT_NE(at, std::string::npos) << info.name;
        if (at != std::string::npos) {
            text.erase(at, text.find_first_of(",\n", at + row.size()) - at);
        }
    }
    return text;
}

// The rows a program of the format's own version had, none newer.
std::vector<ParamInfo> RowsUpTo(int version) {
    std::vector<ParamInfo> rows;
    for (const ParamInfo& info : ParamTable()) {
        if (info.since <= version) {
            rows.push_back(info);
        }
    }
    return rows;
}

// The case and the checkpoint open; the checkpoint's model is the one the
// older program left, and the case run again gives its very bits.
TEST(FileVersionTest, OlderFilesOpenToTheSameBits) {
    const Result<CaseData> c = ReadCase(Fixture("case-v1.json"));
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_TRUE(SameBits(c->params.TubeSpeed, -1.25L));
    EXPECT_EQ(c->params.CircleCount, 10);
    EXPECT_TRUE(SameBits(c->run.dt, 0.03L));
    // The parameters added since read as their defaults.
    EXPECT_TRUE(SameBits(c->params.StreamSpeed, 0.0L));
    // Written again, it is the same but for its version and the rows added
    // since (at their defaults).
    EXPECT_EQ(WithoutNewerRows(WriteCase(*c)), AsCurrentVersion(Fixture("case-v1.json")));

    const Result<Checkpoint> k = ReadCheckpoint(Fixture("checkpoint-v1.json"));
    ASSERT_TRUE(k.ok()) << k.message();
    EXPECT_EQ(k->caseData, *c);
    // Written now it holds the new rows, its checksum covers them, and it
    // reads back to the same case and state.
    const Result<Checkpoint> reread = ReadCheckpoint(WriteCheckpoint(k->caseData, k->state));
    ASSERT_TRUE(reread.ok()) << reread.message();
    EXPECT_EQ(reread->caseData, *c);
    EXPECT_EQ(WriteCheckpoint(reread->caseData, reread->state),
              WriteCheckpoint(k->caseData, k->state));
    const Result<TubeModel> restored = RestoreModel(*k, EvaluationMode::Packed);
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(WithoutNewerRows(ModelJson(*restored)),
              WithProgramVersion(Fixture("checkpoint-v1-run.json")));
    {
        // A program with the rows of the format's version 2 alone writes
        // the very bytes, but for the checkpoint's version and its sum.
        const std::vector<ParamInfo> older = RowsUpTo(2);
        const ScopedParamTable scoped(older);
        EXPECT_EQ(WriteCase(*c), AsCurrentVersion(Fixture("case-v1.json")));
        EXPECT_EQ(WithoutChecksum(WriteCheckpoint(k->caseData, k->state)),
                  WithoutChecksum(WithRingFrames(
                      AsCurrentVersion(Fixture("checkpoint-v1.json"), CheckpointVersion()))));
        EXPECT_EQ(ModelJson(*restored), WithProgramVersion(Fixture("checkpoint-v1-run.json")));
    }

    std::optional<TubeModel> again = TubeModel::Build(c->params, EvaluationMode::Packed);
    ASSERT_TRUE(again);
    again->SetAvgSpeedPoints(true, c->run.avgPoints);
    for (int step = 0; step < 4; ++step) {
        ASSERT_EQ(again->RunStep(c->run.dt), StepStatus::Done);
    }
    EXPECT_EQ(WithoutNewerRows(ModelJson(*again)),
              WithProgramVersion(Fixture("checkpoint-v1-run.json")));
}

// A run's level entered the state without a version of its own: a file
// written before reads at level 0, and written again it is the very file,
// its sum included (but for the name of the program that writes it).
TEST(FileVersionTest, ACheckpointWrittenBeforeTheLevelKeepsItsSum) {
    const auto named = [](std::string text) {
        const std::string key = "\"program_version\": \"";
        const std::size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos
                   ? text
                   : text.replace(at + key.size(),
                                  text.find('"', at + key.size()) - at - key.size(),
                                  kProgramVersion);
    };
    const std::string text = Fixture("checkpoint-v6.json");
    const Result<Checkpoint> k = ReadCheckpoint(text);
    ASSERT_TRUE(k.ok()) << k.message();
    EXPECT_EQ(k->state.Level, 0);
    EXPECT_EQ(WriteCheckpoint(k->caseData, k->state), named(text));
}

// A tree checkpoint of version 4, whose sum did not cover the tolerance,
// still reads and goes on with it.
TEST(FileVersionTest, AnOlderTreeCheckpointKeepsItsTolerance) {
    const Result<Checkpoint> old = ReadCheckpoint(Fixture("checkpoint-v4-tree.json"));
    ASSERT_TRUE(old.ok()) << old.message();
    EXPECT_EQ(old->state.Mode.treeTolerance, 1e-8);
    const Result<TubeModel> m = RestoreModel(*old, EvaluationMode::Packed);
    ASSERT_TRUE(m.ok()) << m.message();
    EXPECT_EQ(m->GetTreeSettings().tolerance, 1e-8);
}

// A checkpoint of the program before the averages kept their running means
// and scatters (checkpoint-v4-averages.json: 12 exact steps of a small case,
// averaged on three axis points from 0.2 s) reads, its means keep their bits,
// its deviations are the old figures to the last digits, and it goes on as
// a run from the start does: the means the same bits, the deviations and
// errors to rounding.
TEST(FileVersionTest, OlderAveragesResume) {
    const Result<Checkpoint> k = ReadCheckpoint(Fixture("checkpoint-v4-averages.json"));
    ASSERT_TRUE(k.ok()) << k.message();
    Result<TubeModel> resumed = RestoreModel(*k, EvaluationMode::Packed);
    ASSERT_TRUE(resumed.ok()) << resumed.message();
    std::optional<TubeModel> unbroken =
        TubeModel::Build(k->caseData.params, EvaluationMode::Packed);
    ASSERT_TRUE(unbroken);
    unbroken->SetAveraging(resumed->Averaging);
    const auto run = [](TubeModel& m, int steps) {
        for (int s = 0; s < steps; ++s) {
            ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        }
    };
    run(*unbroken, 12);
    const auto compare = [&](const char* when) {
        const PointAverages &a = resumed->AxisAverages, &b = unbroken->AxisAverages;
        ASSERT_EQ(a.Samples(), b.Samples()) << when;
        for (std::size_t p = 0; p < 3; ++p) {
            for (const Averaged q : {Averaged::Vx, Averaged::Speed}) {
                EXPECT_TRUE(SameBits(a.Mean(p, q), b.Mean(p, q))) << when << p;
                EXPECT_NEAR(a.Deviation(p, q), b.Deviation(p, q), 1e-9L * b.Deviation(p, q))
                    << when << p;
                const Result<Real> ea = a.Error(p, q), eb = b.Error(p, q);
                ASSERT_EQ(ea.ok(), eb.ok()) << when << p;
                if (ea.ok()) {
                    EXPECT_NEAR(*ea, *eb, 1e-9L * *eb) << when << p;
                }
            }
        }
    };
    compare("at the checkpoint");
    run(*resumed, 30);
    run(*unbroken, 30);
    compare("30 steps on");
    EXPECT_GE(unbroken->AxisAverages.Samples(), 8 * 4);
}

TEST(FileVersionTest, SweepRunsKeepTheOlderProgramsIds) {
    const Result<Sweep> s = ReadSweepFile(std::string(TARVELON_FIXTURES) + "/sweep-v1.json");
    ASSERT_TRUE(s.ok()) << s.message();
    const std::vector<std::string> older = OlderIds();
    ASSERT_EQ(older.size(), 8u);
    EXPECT_EQ(Ids(*s), older);
}

// A parameter added in the next version, as ARCHITECTURE.md's recipe adds
// one. (A test cannot add a field to TubeParams: the row stores into
// InflowSpeed's field, with its default, beside InflowSpeed's own row.)
class GrownTableTest : public ::testing::Test {
  protected:
    GrownTableTest() : grown_(ParamTable().begin(), ParamTable().end()) {
        ParamInfo added = *FindParam("InflowSpeed");
        added.name = "AddedSpeed";
        added.since = next_;
        grown_.push_back(added);
    }
    std::string Version(int v) const { return "\"version\": " + std::to_string(v); }
    const int next_ = CaseVersion() + 1;
    std::vector<ParamInfo> grown_;
};

TEST_F(GrownTableTest, OlderFilesReadTheNewParameterAsItsDefault) {
    const Result<CaseData> before = ReadCase(Fixture("case-v1.json"));
    ASSERT_TRUE(before.ok());
    const ScopedParamTable scoped(grown_);
    EXPECT_EQ(CaseVersion(), next_);

    const Result<CaseData> c = ReadCase(Fixture("case-v1.json"));
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->params, before->params);
    // The checksum covers the parameters the checkpoint holds.
    const Result<Checkpoint> k = ReadCheckpoint(Fixture("checkpoint-v1.json"));
    ASSERT_TRUE(k.ok()) << k.message();
    EXPECT_TRUE(RestoreModel(*k, EvaluationMode::Packed).ok());

    // Files written now say the new version, hold the new parameter and
    // read back.
    const std::string now = WriteCheckpoint(k->caseData, k->state);
    EXPECT_NE(now.find(Version(next_)), std::string::npos);
    EXPECT_NE(now.find("\"AddedSpeed\": 0.5"), std::string::npos);
    EXPECT_TRUE(ReadCheckpoint(now).ok());

    // What a file of its version must hold, it must hold.
    const auto without = [](std::string text, const std::string& key) {
        const std::size_t at = text.find("\"" + key + "\": ");
        const std::size_t end = text.find('\n', at);
        text.erase(at, end - at + 1);
        return text;
    };
    const std::string caseNow = WriteCase(*c);
    std::string noAdded = caseNow;
    noAdded.erase(noAdded.find(",\n    \"AddedSpeed\""),
                  std::string(",\n    \"AddedSpeed\": 0.5").size());
    EXPECT_EQ(ReadCase(noAdded).message(), "нет поля parameters.AddedSpeed");
    EXPECT_EQ(ReadCase(without(Fixture("case-v1.json"), "H")).message(), "нет поля parameters.H");
    std::string newer = caseNow;
    newer.replace(newer.find(Version(next_)), Version(next_).size(), Version(next_ + 1));
    EXPECT_EQ(ReadCase(newer).message(), "неизвестная версия");
}

TEST_F(GrownTableTest, RunsThatLeaveItAtItsDefaultKeepTheirIds) {
    const std::vector<std::string> older = OlderIds();
    const ScopedParamTable scoped(grown_);
    const Result<Sweep> s = ReadSweepFile(std::string(TARVELON_FIXTURES) + "/sweep-v1.json");
    ASSERT_TRUE(s.ok()) << s.message();
    const std::vector<std::string> ids = Ids(*s);
    ASSERT_EQ(ids.size(), older.size());
    // The first four runs have InflowSpeed, and so the added row, at 0.5,
    // the default; the other four at 1.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i < 4) {
            EXPECT_EQ(ids[i], older[i]) << i;
        } else {
            EXPECT_NE(ids[i], older[i]) << i;
        }
    }
    EXPECT_EQ(RunKey(*s, s->cases[0], 0).find("\nAddedSpeed "), std::string::npos);
    EXPECT_NE(RunKey(*s, s->cases[2], 0).find("\nAddedSpeed "), std::string::npos);
}

}  // namespace
}  // namespace tarvelon
