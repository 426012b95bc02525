#include "tarvelon/main/RedrawPace.h"

#include <algorithm>
#include <cmath>

namespace tarvelon::ui {

namespace {

constexpr RedrawPace::Nanos kShortestWait = 1'000'000'000 / RedrawPace::kMaxPerSecond;
// The weight of the newest drawing in the smoothed cost: one slow drawing
// (a window exposed, a first frame) does not stall the display for long,
// and a cost that stays high is followed within a few drawings.
constexpr double kNewWeight = 0.5;

}  // namespace

RedrawPace::Nanos RedrawPace::Interval() const {
    const double wait = cost_ / kShare;
    if (!(wait < static_cast<double>(kLongestWait))) {
        return kLongestWait;
    }
    return std::max(kShortestWait, static_cast<Nanos>(std::llround(wait)));
}

bool RedrawPace::Due(Nanos now) const {
    return !drawn_ || now - last_ >= Interval();
}

void RedrawPace::Drew(Nanos start, Nanos cost) {
    const double c = static_cast<double>(std::max<Nanos>(cost, 0));
    cost_ = drawn_ || cost_ > 0 ? cost_ + kNewWeight * (c - cost_) : c;
    drawn_ = true;
    last_ = start;
}

}  // namespace tarvelon::ui
