// The finished tracers the window has seen: those captured or escaped in
// each step (TubeModel::TracersFinished) appended as the steps come, the
// newest `capacity` kept, so that the pictures show where the last of them
// ended whatever the length of the run. Plain data, no Qt.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarvelon/model/Tracers.h"

namespace tarvelon::scene {

// How many finished tracers the window keeps for its pictures.
inline constexpr std::size_t kTracerTrailCapacity = 20000;

class TracerTrail {
  public:
    explicit TracerTrail(std::size_t capacity = kTracerTrailCapacity) : capacity_(capacity) {}

    // A step's finished tracers, after the ones already kept.
    void Add(std::span<const Tracer> finished);
    // Nothing kept (tracers switched off or restarted, a rebuild).
    void Clear() { kept_.clear(); }
    // The newest `capacity` of those added, oldest first.
    std::span<const Tracer> Items() const;
    std::size_t Capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    // The newest are at the back; the front beyond `capacity` is dropped
    // when the vector reaches twice that, so an Add costs its own length.
    std::vector<Tracer> kept_;
};

}  // namespace tarvelon::scene
