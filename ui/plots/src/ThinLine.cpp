#include "tarvelon/plots/ThinLine.h"

#include <algorithm>
#include <utility>

namespace tarvelon::forms {

ThinLine::ThinLine(std::size_t maxBuckets) : maxBuckets_(std::max<std::size_t>(maxBuckets, 2)) {
    // An even count (the one below an odd one): the buckets merge in pairs.
    maxBuckets_ -= maxBuckets_ % 2;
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
        b.first = b.lo = b.hi = p;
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

void ThinLine::AppendPoints(const Bucket& b, bool withFirst, bool withLast,
                            std::vector<LinePoint>& out) {
    if (b.n == 0) {
        return;
    }
    // At most four points, in the order of x, each once.
    LinePoint p[4];
    int n = 0;
    for (const LinePoint& q : {withFirst ? b.first : b.lo, b.lo, b.hi, withLast ? b.last : b.hi}) {
        if (std::find(p, p + n, q) == p + n) {
            p[n++] = q;
        }
    }
    for (int i = 1; i < n; ++i) {
        for (int j = i; j > 0 && p[j].x < p[j - 1].x; --j) {
            std::swap(p[j], p[j - 1]);
        }
    }
    out.insert(out.end(), p, p + n);
}

void ThinLine::AppendBucket(std::size_t i, std::vector<LinePoint>& out) const {
    // The line starts at its first point.
    AppendPoints(full_.at(i), i == 0, false, out);
}

void ThinLine::AppendOpen(std::vector<LinePoint>& out) const {
    // The line ends at its last point: the open bucket's, or when it is
    // empty the last filled bucket's (drawn after that bucket's points).
    if (open_.n > 0) {
        AppendPoints(open_, full_.empty(), true, out);
    } else if (!full_.empty()) {
        const Bucket& b = full_.back();
        if (!(b.last == b.lo) && !(b.last == b.hi) && !(full_.size() == 1 && b.last == b.first)) {
            out.push_back(b.last);
        }
    }
}

std::vector<LinePoint> ThinLine::Points() const {
    std::vector<LinePoint> out;
    out.reserve(2 * full_.size() + 4);
    for (std::size_t i = 0; i < full_.size(); ++i) {
        AppendBucket(i, out);
    }
    AppendOpen(out);
    return out;
}

}  // namespace tarvelon::forms
