#include "tarvelon/plots/ThinLine.h"

#include <algorithm>

namespace tarvelon::forms {

ThinLine::ThinLine(std::size_t maxBuckets) : maxBuckets_(std::max<std::size_t>(maxBuckets, 2)) {
    // An even count: the buckets merge in pairs.
    maxBuckets_ += maxBuckets_ % 2;
    full_.reserve(maxBuckets_);
}

void ThinLine::Clear() {
    full_.clear();
    open_ = Bucket{};
    stride_ = 1;
    added_ = 0;
    merges_ = 0;
}

void ThinLine::Put(Bucket& b, LinePoint p) {
    if (b.n == 0) {
        b.lo = b.hi = p;
    } else {
        if (p.y < b.lo.y) {
            b.lo = p;
        }
        if (p.y > b.hi.y) {
            b.hi = p;
        }
    }
    b.last = p;
    ++b.n;
}

ThinLine::Bucket ThinLine::Merge(const Bucket& a, const Bucket& b) {
    Bucket m = a;
    m.lo = b.lo.y < a.lo.y ? b.lo : a.lo;
    m.hi = b.hi.y > a.hi.y ? b.hi : a.hi;
    m.last = b.last;
    m.n = a.n + b.n;
    return m;
}

void ThinLine::Add(double x, double y) {
    Put(open_, LinePoint{x, y});
    ++added_;
    if (open_.n < stride_) {
        return;
    }
    full_.push_back(open_);
    open_ = Bucket{};
    if (full_.size() < maxBuckets_) {
        return;
    }
    for (std::size_t i = 0; i < full_.size() / 2; ++i) {
        full_[i] = Merge(full_[2 * i], full_[2 * i + 1]);
    }
    full_.resize(full_.size() / 2);
    stride_ *= 2;
    ++merges_;
}

void ThinLine::AppendPoints(const Bucket& b, std::vector<LinePoint>& out) {
    if (b.n == 0) {
        return;
    }
    if (b.lo == b.hi) {
        out.push_back(b.lo);
    } else if (b.lo.x < b.hi.x) {
        out.push_back(b.lo);
        out.push_back(b.hi);
    } else {
        out.push_back(b.hi);
        out.push_back(b.lo);
    }
}

void ThinLine::AppendBucket(std::size_t i, std::vector<LinePoint>& out) const {
    AppendPoints(full_.at(i), out);
}

void ThinLine::AppendOpen(std::vector<LinePoint>& out) const {
    AppendPoints(open_, out);
    // The last point after the lowest and the highest, unless it is one of
    // them (it comes last in x).
    if (open_.n > 0 && !(open_.last == open_.lo) && !(open_.last == open_.hi)) {
        out.push_back(open_.last);
    }
}

std::vector<LinePoint> ThinLine::Points() const {
    std::vector<LinePoint> out;
    out.reserve(2 * full_.size() + 2);
    for (const Bucket& b : full_) {
        AppendPoints(b, out);
    }
    AppendOpen(out);
    return out;
}

}  // namespace tarvelon::forms
