#include <gtest/gtest.h>

#include <cmath>

#include "tarvelon/analysis/Invariants.h"

namespace tarvelon {
namespace {

TEST(InvariantsTest, AnOrdinaryRunKeepsThem) {
    TubeModel m;
    for (int i = 0; i < 30; ++i) {
        const std::size_t before = m.FreeFrames.size();
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        const auto broken = CheckStepInvariants(m, before);
        ASSERT_FALSE(broken.has_value()) << *broken;
    }
}

// Each case spoils one free frame of a short run and names what is reported.
TEST(InvariantsTest, EachBrokenInvariantIsReported) {
    TubeModel base;
    ASSERT_EQ(base.RunStep(0.04L), StepStatus::Done);
    ASSERT_EQ(base.RunStep(0.04L), StepStatus::Done);
    const std::size_t before = 3;
    const struct {
        const char* name;
        void (*spoil)(TubeModel&);
        const char* message;
    } cases[] = {
        {"gamma", [](TubeModel& m) { m.FreeFrames[0].Gamma = NAN; }, "circulation is not finite"},
        {"coordinate", [](TubeModel& m) { m.FreeFrames[1].Ribs[2].b.z = INFINITY; },
         "a coordinate is not finite"},
        {"wall",
         [](TubeModel& m) {
             // Moved into the middle of the wall, radius 0.35.
             const T3dPoint p0 = m.FreeFrames[2].Ribs[0].a;
             // One factor for all ribs brings the first rib's start to radius 0.35; from radius
             // 0.2 it would be 1.75. Scaling evenly and setting a single x keeps the ring flat and
             // regular, so the wall is reported and not the shape.
             const Real k = 0.35L / std::sqrt(p0.y * p0.y + p0.z * p0.z);
             for (TRib& r : m.FreeFrames[2].Ribs) {
                 r.a = MakePoint(0.1L, r.a.y * k, r.a.z * k);
                 r.b = MakePoint(0.1L, r.b.y * k, r.b.z * k);
             }
         },
         "inside the wall"},
        {"shape", [](TubeModel& m) { m.FreeFrames[0].Ribs[3].a.y *= 1.01L; }, "ring shape"},
        {"plane", [](TubeModel& m) { m.FreeFrames[0].Ribs[3].a.x += 1e-6L; }, "ring shape"},
        {"ribs", [](TubeModel& m) { m.FreeFrames[0].RibsCount += 4; }, "rib count"},
        {"too many", [](TubeModel& m) { m.FreeFrames.push_back(m.FreeFrames[0]); },
         "free frames after"},
        {"too few", [](TubeModel& m) { m.FreeFrames.resize(2); }, "free frames after"},
    };
    for (const auto& c : cases) {
        TubeModel m = base;
        // The untouched copy has to pass first, which proves that the later report comes from the
        // spoiling alone.
        ASSERT_FALSE(CheckStepInvariants(m, before).has_value());
        c.spoil(m);
        const auto broken = CheckStepInvariants(m, before);
        ASSERT_TRUE(broken.has_value()) << c.name;
        EXPECT_NE(broken->find(c.message), std::string::npos) << c.name << ": " << *broken;
    }
}

}  // namespace
}  // namespace tarvelon
