// When the main window draws a run, without Qt: at most kMaxPerSecond times
// a second, and less often when a drawing costs more, so that drawing takes
// at most about kShare of the wall clock (under a software OpenGL the drawing
// runs on the cores the steps need). Times are nanoseconds of a steady clock.
//
// The window asks Due(now) after each step; when it draws it says when it
// began and how long it took (Drew). A run's last step is drawn whatever the
// pace says.
#pragma once

#include <cstdint>

namespace tarvelon::ui {

class RedrawPace {
  public:
    using Nanos = std::int64_t;

    static constexpr int kMaxPerSecond = 30;
    static constexpr double kShare = 0.2;
    // The longest wait between two drawings, however costly.
    static constexpr Nanos kLongestWait = 2'000'000'000;

    // Whether a drawing is due at `now`: none yet, or the interval has passed
    // since the last one began.
    bool Due(Nanos now) const;
    // A drawing began at `start` and took `cost`.
    void Drew(Nanos start, Nanos cost);
    // The next drawing is due at once; the cost measured so far stays.
    void Restart() { drawn_ = false; }

    // The wait between two drawings, from the cost of the last ones.
    Nanos Interval() const;

  private:
    bool drawn_ = false;
    Nanos last_ = 0;
    double cost_ = 0;  // nanoseconds, smoothed over the last drawings
};

}  // namespace tarvelon::ui
