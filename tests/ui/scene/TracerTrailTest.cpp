#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarvelon/scene/TracerTrail.h"

namespace tarvelon::scene {
namespace {

std::vector<Tracer> Ids(std::int64_t from, std::int64_t to) {
    std::vector<Tracer> v;
    for (std::int64_t id = from; id < to; ++id) {
        Tracer t;
        t.id = id;
        v.push_back(t);
    }
    return v;
}

std::vector<std::int64_t> KeptIds(const TracerTrail& trail) {
    std::vector<std::int64_t> ids;
    for (const Tracer& t : trail.Items()) {
        ids.push_back(t.id);
    }
    return ids;
}

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i) {
        v.push_back(i);
    }
    return v;
}

// The newest `capacity` kept in order, whatever the sizes of the steps that
// brought them: small steps across the point where the front is dropped, a
// step larger than the capacity, and Clear.
TEST(TracerTrailTest, KeepsTheNewestInOrder) {
    TracerTrail trail(10);
    EXPECT_TRUE(trail.Items().empty());
    trail.Add(Ids(0, 4));
    EXPECT_EQ(KeptIds(trail), Range(0, 4));
    std::int64_t next = 4;
    for (int step = 0; step < 12; ++step) {  // 7 at a time, past 2x the capacity
        trail.Add(Ids(next, next + 7));
        next += 7;
        EXPECT_EQ(KeptIds(trail), Range(std::max<std::int64_t>(0, next - 10), next)) << step;
    }
    trail.Add(Ids(1000, 1025));
    EXPECT_EQ(KeptIds(trail), Range(1015, 1025));
    trail.Add({});
    EXPECT_EQ(KeptIds(trail), Range(1015, 1025));
    trail.Clear();
    EXPECT_TRUE(trail.Items().empty());
}

}  // namespace
}  // namespace tarvelon::scene
