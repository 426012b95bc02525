/*
 * Keeps the newest capacity_ tracers, oldest first: Add lets older ones pile up at the front, and
 * Items shows just the tail.
 */
#include "tarvelon/scene/TracerTrail.h"

#include <algorithm>

namespace tarvelon::scene {

void TracerTrail::Add(std::span<const Tracer> finished) {
    if (finished.size() >= capacity_) {
        kept_.assign(finished.end() - static_cast<std::ptrdiff_t>(capacity_), finished.end());
        return;
    }
    // With capacity 100, 150 kept plus 60 new passes 200, so the oldest 50 are dropped first.
    if (kept_.size() + finished.size() > 2 * capacity_) {
        kept_.erase(kept_.begin(), kept_.end() - static_cast<std::ptrdiff_t>(Items().size()));
    }
    kept_.insert(kept_.end(), finished.begin(), finished.end());
}

std::span<const Tracer> TracerTrail::Items() const {
    const std::size_t n = std::min(kept_.size(), capacity_);
    return {kept_.data() + (kept_.size() - n), n};
}

}  // namespace tarvelon::scene
