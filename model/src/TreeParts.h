// What the tree mode's parts (TreeBuild.cpp, TreeWalk.cpp, TreePlane.cpp)
// share: the interpolation on Chebyshev points, the boxes' half widths, and
// each thread's lists of what a target sums.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "DoubleField.h"

namespace tarvelon::tree {

constexpr double kPi = 3.14159265358979323846;

// Chebyshev points of the second kind on [-1, 1] and their barycentric
// weights.
struct Chebyshev {
    std::vector<double> t, w;
    explicit Chebyshev(std::int32_t degree) {
        for (std::int32_t a = 0; a <= degree; ++a) {
            t.push_back(std::cos(kPi * a / degree));
            const double sign = (a % 2 == 0) ? 1.0 : -1.0;
            w.push_back((a == 0 || a == degree) ? sign / 2 : sign);
        }
    }
    // The Lagrange polynomials of the points at s.
    void Basis(double s, double* out) const {
        const std::size_t count = t.size();
        for (std::size_t a = 0; a < count; ++a) {
            if (s == t[a]) {
                std::fill(out, out + count, 0.0);
                out[a] = 1;
                return;
            }
        }
        double sum = 0;
        for (std::size_t a = 0; a < count; ++a) {
            out[a] = w[a] / (s - t[a]);
            sum += out[a];
        }
        for (std::size_t a = 0; a < count; ++a) {
            out[a] /= sum;
        }
    }
};

// Half the width of an interpolation box: never zero, so that rings at one
// x or one r still interpolate.
inline double HalfWidth(double lo, double hi) {
    return std::max((hi - lo) / 2, 1e-9 * (1 + std::fabs(lo) + std::fabs(hi)));
}

inline std::size_t Rings(std::span<const RingRun> runs) {
    std::size_t rings = 0;
    for (const RingRun& run : runs) {
        rings += run.end - run.begin;
    }
    return rings;
}

// A target's lists, kept from target to target on each thread.
struct Lists {
    std::vector<std::uint32_t> ranges;
    // Near rings by halves and whole, far rings and proxy rings, and rings
    // and proxy rings summed by their axisymmetric part (of the target, and
    // of its cluster of targets).
    std::vector<RingRun> runs, wholes, far, axial, farAxial;
    std::vector<std::int32_t> stack;
};

inline Lists& ThreadLists() {
    thread_local Lists lists;
    return lists;
}

}  // namespace tarvelon::tree
