// The packed field (and the register-stack kernel behind it) against the
// plain formulas, bit for bit, on the awkward points: vertices, points on a
// rib and on its line, a frame's axis, signed zeros, values a pair of doubles
// cannot hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FieldSnapshot.h"
#include "RibKernel.h"
#include "RingFrame.h"

namespace tarvelon {
namespace {

bool Same(Real a, Real b) {
    return std::memcmp(&a, &b, 10) == 0;
}

TEST(SplitRealTest, HoldsExactlyWhatItCan) {
    const struct {
        Real x;
        bool held;
    } cases[] = {
        {0.1L, true},
        {-0.0L, true},
        {0.0L, true},
        {1e-10L, true},
        {FourPi, true},
        {-123456.789012345678901L, true},
        {1e-300L, true},
        {1e-4000L, false},  // below the doubles' range
        {1e4000L, false},   // above it
        {std::numeric_limits<Real>::infinity(), false},
        {std::numeric_limits<Real>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SplitReal s;
        const bool held = SplitOf(c.x, s);
        EXPECT_EQ(held, c.held) << static_cast<double>(c.x);
        if (held) {
            EXPECT_TRUE(Same(static_cast<Real>(s.hi) + static_cast<Real>(s.lo), c.x))
                << static_cast<double>(c.x);
        }
    }
}

TEST(FieldSnapshotTest, FrameVelocityHasThePlainBits) {
    std::vector<TVortexFrame> frames{RingFrame(0.7L, 0.31L, 16), RingFrame(1.1L, 0.2L, 150),
                                     RingFrame(-0.0L, 0.5L, 24)};
    // A vertex a pair of doubles cannot hold: the frame takes the C++ loop.
    TVortexFrame tiny = RingFrame(0.4L, 0.25L, 12);
    tiny.Ribs[3].b.z = 1e-4000L;
    tiny.Ribs[4].a.z = 1e-4000L;
    frames.push_back(tiny);
    // Ribs that do not share their vertices.
    TVortexFrame loose = RingFrame(0.9L, 0.3L, 8);
    loose.Ribs[2].b.y = loose.Ribs[2].b.y + 1e-3L;
    frames.push_back(loose);
    // A ring tilted out of its plane, with signed zeros in it.
    TVortexFrame tilted = RingFrame(0.6L, 0.4L, 20);
    for (TRib& r : tilted.Ribs) {
        r.a.x = r.a.x + 0.3L * r.a.y;
        r.b.x = r.b.x + 0.3L * r.b.y;
    }
    tilted.Ribs[5].b.y = -0.0L;
    tilted.Ribs[6].a.y = -0.0L;
    frames.push_back(tilted);
    // A square with ribs along y and z: beside a rib's middle, off the plane,
    // the cross product vanishes in all but one component.
    TVortexFrame square;
    const T3dPoint corners[4] = {MakePoint(0.8L, 0.5L, 0.5L), MakePoint(0.8L, -0.5L, 0.5L),
                                 MakePoint(0.8L, -0.5L, -0.5L), MakePoint(0.8L, 0.5L, -0.5L)};
    for (int k = 0; k < 4; ++k) {
        square.Ribs.push_back(TRib{corners[k], corners[(k + 1) % 4]});
    }
    square.RibsCount = 4;
    frames.push_back(square);

    FieldSnapshot field;
    for (const TVortexFrame& f : frames) {
        field.AddFrame(f, 1);
    }

    // Which frames the kernel takes where it is built: not the one with a
    // value out of the doubles' range, not the one with loose ribs.
    const bool kernel = RibKernelAvailable();
    const bool expected[] = {kernel, kernel, kernel, false, false, kernel, kernel};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(field.UsesKernel(i), expected[i]) << i;
    }

    std::vector<T3dPoint> points;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    for (int i = 0; i < 60; ++i) {
        points.push_back(MakePoint(u(random), u(random) / 2, u(random) / 2));
    }
    for (const TVortexFrame& f : frames) {
        const std::size_t every = f.Ribs.size() <= 4 ? 1 : 3;
        for (std::size_t k = 0; k < f.Ribs.size(); k += every) {
            const T3dPoint a = f.Ribs[k].a, b = f.Ribs[k].b;
            points.push_back(a);
            points.push_back(MakePoint((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2));
            points.push_back(MakePoint((a.x + b.x) / 2 + 0.1L, (a.y + b.y) / 2, (a.z + b.z) / 2));
            points.push_back(
                MakePoint(a.x + 3 * (b.x - a.x), a.y + 3 * (b.y - a.y), a.z + 3 * (b.z - a.z)));
            points.push_back(MakePoint(a.x + 1e-13L, a.y, a.z));
        }
        points.push_back(MakePoint(f.Ribs[0].a.x, 0, 0));
        points.push_back(MakePoint(f.Ribs[0].a.x, -0.0L, -0.0L));
    }
    points.push_back(MakePoint(1e30L, 1e-30L, 3));
    points.push_back(MakePoint(0.5L, 1e-4000L, 0.1L));  // the point itself not held by doubles

    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = 0; j < points.size(); ++j) {
            const T3dVector want = FrameVelocity(frames[i], points[j]);
            const T3dVector got = field.FrameVelocityAt(i, points[j]);
            ASSERT_TRUE(Same(got.x, want.x) && Same(got.y, want.y) && Same(got.z, want.z))
                << "frame " << i << " point " << j;
        }
    }
}

}  // namespace
}  // namespace tarvelon
