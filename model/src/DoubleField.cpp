#include "DoubleField.h"

#include <algorithm>
#include <cmath>

namespace tarvelon {

namespace {

// Columns run this many lanes past the last rib: the widest vector loads
// whole at any rib.
constexpr std::size_t kPadding = 16;

}  // namespace

// Only the bookkeeping is reset. The columns keep their storage and old values, which the next
// packing overwrites.
void DoubleField::Clear() {
    frames_.clear();
    ribs_ = 0;
}

void DoubleField::Pad() {
    const std::size_t size = ribs_ + kPadding;
    for (std::vector<double>* column :
         {&ax_, &ay_, &az_, &bx_, &by_, &bz_, &rx_, &ry_, &rz_, &sq_, &g_}) {
        column->resize(size);
        // Resizing alone could leave old ribs in the padding: after 100 ribs, a packing of 40
        // resizes to 56, and entries 40 to 55 would still hold earlier values. Zeros make them
        // ribs of no length and no circulation.
        std::fill(column->begin() + static_cast<std::ptrdiff_t>(ribs_), column->end(), 0.0);
    }
}

// Writes only the columns from f.firstRib on for f.ribs entries, and f itself, so different frames
// can be described at the same time.
void DoubleField::Describe(Frame& f, const TVortexFrame& frame, Real gamma) {
    const double g = static_cast<double>(gamma);
    for (int c = 0; c < 3; ++c) {
        f.lo[c] = HUGE_VAL;
        f.hi[c] = -HUGE_VAL;
    }
    for (std::int32_t k = 0; k < f.ribs; ++k) {
        const TRib& rib = frame.Ribs[static_cast<std::size_t>(k)];
        const std::size_t i = f.firstRib + static_cast<std::size_t>(k);
        ax_[i] = static_cast<double>(rib.a.x);
        ay_[i] = static_cast<double>(rib.a.y);
        az_[i] = static_cast<double>(rib.a.z);
        bx_[i] = static_cast<double>(rib.b.x);
        by_[i] = static_cast<double>(rib.b.y);
        bz_[i] = static_cast<double>(rib.b.z);
        // The rib's vector and squared length from the 80-bit ends, rounded
        // once.
        const T3dVector r0 = VectorBetween(rib.a, rib.b);
        rx_[i] = static_cast<double>(r0.x);
        ry_[i] = static_cast<double>(r0.y);
        rz_[i] = static_cast<double>(r0.z);
        sq_[i] = static_cast<double>(SqrLength(r0));
        g_[i] = g;
        // The start points are enough for the box, since in a closed frame each rib's end is the
        // start of another.
        const double a[3] = {ax_[i], ay_[i], az_[i]};
        for (int c = 0; c < 3; ++c) {
            f.lo[c] = std::min(f.lo[c], a[c]);
            f.hi[c] = std::max(f.hi[c], a[c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Not a number anywhere: the vertices themselves are looked at.
        if (!(f.lo[c] <= f.hi[c])) {
            f.lo[c] = -HUGE_VAL;
            f.hi[c] = HUGE_VAL;
        }
        // The margin is relative: a bound of 2 moves by 2e-12, while 0 and the infinities stay as
        // they are.
        f.lo[c] -= 1e-12 * std::fabs(f.lo[c]);
        f.hi[c] += 1e-12 * std::fabs(f.hi[c]);
    }
}

void DoubleField::DescribeRing(Frame& f, const Ring& ring) {
    for (int c = 0; c < 3; ++c) {
        f.lo[c] = HUGE_VAL;
        f.hi[c] = -HUGE_VAL;
    }
    for (std::int32_t k = 0; k < f.ribs; ++k) {
        const std::size_t i = f.firstRib + static_cast<std::size_t>(k);
        // The rib after the last vertex returns to vertex 0 itself, so the ring closes exactly.
        const std::size_t next = k + 1 == ring.n ? 0 : static_cast<std::size_t>(k + 1);
        ax_[i] = ring.x;
        ay_[i] = ring.r * ring.unitY[k];
        az_[i] = ring.r * ring.unitZ[k];
        bx_[i] = ring.x;
        by_[i] = ring.r * ring.unitY[next];
        bz_[i] = ring.r * ring.unitZ[next];
        // A ring lies in a plane of constant x, so its ribs have no x component and the squared
        // length needs only y and z.
        rx_[i] = 0;
        ry_[i] = by_[i] - ay_[i];
        rz_[i] = bz_[i] - az_[i];
        sq_[i] = ry_[i] * ry_[i] + rz_[i] * rz_[i];
        g_[i] = ring.g;
        const double a[3] = {ax_[i], ay_[i], az_[i]};
        for (int c = 0; c < 3; ++c) {
            f.lo[c] = std::min(f.lo[c], a[c]);
            f.hi[c] = std::max(f.hi[c], a[c]);
        }
    }
}

DoubleRibColumns DoubleField::Columns() const {
    return DoubleRibColumns{ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(),
                            rx_.data(), ry_.data(), rz_.data(), sq_.data(), g_.data()};
}

// The box is a cheap first test: for x from 1 to 2 and h = 0.1, a point at x = 2.2 is ruled out
// without visiting a vertex. Points that pass are compared with each vertex, and the first one
// nearer than h decides.
bool DoubleField::CutOff(const Frame& f, const double p[3], double h) const {
    for (int c = 0; c < 3; ++c) {
        if (p[c] < f.lo[c] - h || p[c] > f.hi[c] + h) {
            return false;
        }
    }
    for (std::int32_t k = 0; k < f.ribs; ++k) {
        const std::size_t i = f.firstRib + static_cast<std::size_t>(k);
        const double ex = p[0] - ax_[i], ey = p[1] - ay_[i], ez = p[2] - az_[i];
        if (NearerThan(ex * ex + ey * ey + ez * ez, h)) {
            return true;
        }
    }
    return false;
}

T3dVector DoubleField::Sum(const double p[3], const std::vector<std::uint32_t>& ranges) const {
    double v[3] = {0, 0, 0};
    if (!ranges.empty()) {
        SumRibVelocities(Columns(), ranges.data(), ranges.size() / 2, p, v);
    }
    return T3dVector{v[0], v[1], v[2]};
}

void DoubleField::AddRanges(const double p[3], const std::vector<std::uint32_t>& ranges,
                            double out[3]) const {
    if (!ranges.empty()) {
        SumRibVelocities(Columns(), ranges.data(), ranges.size() / 2, p, out);
    }
}

// Walks the frames in rib order and closes a run at every frame left out. With three frames of 4
// ribs and the middle one left out, the runs are [0, 4) and [8, 12).
T3dVector DoubleField::VelocityAt(const T3dPoint& point, Real h) const {
    const double p[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                         static_cast<double>(point.z)};
    const double hd = static_cast<double>(h);
    // The ribs of the frames that count, as runs of consecutive ribs.
    thread_local std::vector<std::uint32_t> ranges;
    ranges.clear();
    std::uint32_t begin = 0;
    for (const Frame& f : frames_) {
        if (CutOff(f, p, hd)) {
            // Nothing is pushed when two neighbouring frames are left out or the first one is, so
            // no run is empty.
            if (f.firstRib > begin) {
                ranges.push_back(begin);
                ranges.push_back(f.firstRib);
            }
            begin = f.firstRib + static_cast<std::uint32_t>(f.ribs);
        }
    }
    if (ribs_ > begin) {
        ranges.push_back(begin);
        ranges.push_back(static_cast<std::uint32_t>(ribs_));
    }
    return Sum(p, ranges);
}

T3dVector DoubleField::VelocityOfFrames(const T3dPoint& point, std::size_t first,
                                        std::size_t last) const {
    const double p[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                         static_cast<double>(point.z)};
    thread_local std::vector<std::uint32_t> ranges;
    ranges.clear();
    // Frames lie one after another in the columns, so a span of frames is a single run. The test
    // also keeps last - 1 from being used on an empty span.
    if (first < last) {
        const std::uint32_t begin = frames_[first].firstRib;
        const std::uint32_t end =
            frames_[last - 1].firstRib + static_cast<std::uint32_t>(frames_[last - 1].ribs);
        if (end > begin) {
            ranges.push_back(begin);
            ranges.push_back(end);
        }
    }
    return Sum(p, ranges);
}

// The columns are appended to, so out must arrive empty. The returned shape points into out, which
// has to outlive it and stay unchanged.
RingShape MakeRingShape(const std::vector<double>& unitY, const std::vector<double>& unitZ,
                        std::int32_t ribs, std::vector<double> (&out)[8]) {
    enum { Vy, Vz, Ey, Ez, Sq, Cross, Dot, Big };
    const std::size_t n = unitY.size();
    // One vertex more than there are ribs is stored, so rib k can read vertex k + 1. For a full
    // ring of 4 the index 4 % 4 repeats vertex 0; a half ring with 2 ribs reads vertices 0 to 2.
    for (std::size_t k = 0; k <= static_cast<std::size_t>(ribs) && ribs > 0; ++k) {
        out[Vy].push_back(unitY[k % n]);
        out[Vz].push_back(unitZ[k % n]);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(ribs); ++k) {
        // For the rib from (1, 0) to (0, 1) this gives the edge (-1, 1), squared length 2, cross
        // -1, dot -1 and big 1.
        const double vy = out[Vy][k], vz = out[Vz][k];
        const double ey = out[Vy][k + 1] - vy, ez = out[Vz][k + 1] - vz;
        out[Ey].push_back(ey);
        out[Ez].push_back(ez);
        out[Sq].push_back(ey * ey + ez * ez);
        out[Cross].push_back(ey * vz - ez * vy);
        out[Dot].push_back(ey * vy + ez * vz);
        out[Big].push_back(std::max(std::fabs(ey), std::fabs(ez)));
    }
    RingShape shape;
    shape.ribs = ribs;
    shape.vy = out[Vy].data();
    shape.vz = out[Vz].data();
    shape.ey = out[Ey].data();
    shape.ez = out[Ez].data();
    shape.sq = out[Sq].data();
    shape.cross = out[Cross].data();
    shape.dot = out[Dot].data();
    shape.big = out[Big].data();
    shape.least = out[Big].empty() ? 0 : *std::min_element(out[Big].begin(), out[Big].end());
    const std::vector<double>& sq = out[Sq];
    // The first length must be positive, so an empty or degenerate shape gets sqAll = 0, as does
    // one with unequal ribs.
    const bool regular =
        !sq.empty() && sq[0] > 0 && std::all_of(sq.begin(), sq.end(), [&sq](double q) {
            return std::fabs(q - sq[0]) <= 1e-14 * sq[0];
        });
    shape.sqAll = regular ? sq[0] : 0;
    return shape;
}

AxialShape MakeAxialShape(std::int32_t ribs, double sense) {
    // Rib k's point at angle phi from its middle lies at r cos(pi / n) /
    // cos(phi); over phi in [-pi / n, pi / n] the three-point rule's nodes
    // are 0 (weight 4/9) and +-sqrt(3/5) pi / n (5/18 each, one radius).
    AxialShape s;
    if (ribs < 3) {
        return s;
    }
    const double half = 3.14159265358979323846 / ribs;
    s.nodes = 2;
    s.factor[0] = std::cos(half);
    s.factor[1] = std::cos(half) / std::cos(std::sqrt(0.6) * half);
    s.weight[0] = sense * 4.0 / 9.0;
    s.weight[1] = sense * 5.0 / 9.0;
    return s;
}

}  // namespace tarvelon
