#include "RibKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(TARVELON_X87_KERNEL)
extern "C" {
void tarvelon_rib_scales(const tarvelon::SplitRib* ribs, const tarvelon::SplitPoint* vertices,
                         long count, const tarvelon::SplitPoint* p,
                         const tarvelon::SplitReal* constants, long double* carry,
                         long double* scale, unsigned char* skip);
void tarvelon_rib_sum(const tarvelon::SplitRib* ribs, const tarvelon::SplitPoint* vertices,
                      long count, const tarvelon::SplitPoint* p, const long double* scale,
                      const unsigned char* skip, long double* v);
}
#endif

namespace tarvelon {
namespace {

bool SameBits(Real a, Real b) {
    // The ten bytes of the 80-bit format; the rest of the slot is padding.
    return std::memcmp(&a, &b, 10) == 0;
}

SplitReal SplitConstant(Real x) {
    SplitReal s;
    SplitOf(x, s);
    return s;
}

}  // namespace

bool RibKernelAvailable() {
#if defined(TARVELON_X87_KERNEL)
    return true;
#else
    return false;
#endif
}

bool SplitOf(Real x, SplitReal& s) {
    if (!std::isfinite(x) || std::fabs(x) > 1e300L) {
        return false;
    }
    s.hi = static_cast<double>(x);
    s.lo = static_cast<double>(x - static_cast<Real>(s.hi));
    if (s.lo == 0) {
        // hi + lo keeps the sign of a zero only when both zeros carry it.
        s.lo = std::copysign(0.0, s.hi);
    }
    return SameBits(static_cast<Real>(s.hi) + static_cast<Real>(s.lo), x);
}

bool SplitOf(const T3dPoint& p, SplitPoint& s) {
    const bool x = SplitOf(p.x, s.x);
    const bool y = SplitOf(p.y, s.y);
    const bool z = SplitOf(p.z, s.z);
    return x && y && z;
}

bool SplitOf(const T3dVector& v, Real sqr, SplitRib& s) {
    const bool x = SplitOf(v.x, s.x);
    const bool y = SplitOf(v.y, s.y);
    const bool z = SplitOf(v.z, s.z);
    const bool q = SplitOf(sqr, s.sqr);
    return x && y && z && q;
}

T3dVector RibKernelVelocity([[maybe_unused]] const SplitRib* ribs,
                            [[maybe_unused]] const SplitPoint* vertices,
                            [[maybe_unused]] std::int32_t count,
                            [[maybe_unused]] const SplitPoint& p,
                            [[maybe_unused]] const T3dVector& toP) {
#if defined(TARVELON_X87_KERNEL)
    // The threshold of a vanishing cross product and 4 pi; both have 64-bit
    // significands, which a pair of doubles holds exactly.
    static const SplitReal constants[2] = {SplitConstant(1e-10L), SplitConstant(FourPi)};
    // The ribs go through in blocks: their scale factors first, then the sum.
    constexpr std::int32_t kBlock = 64;
    long double scale[kBlock];
    unsigned char skip[kBlock];
    long double carry[4] = {std::sqrt(SqrLength(toP)), toP.x, toP.y, toP.z};
    long double v[3] = {0, 0, 0};
    for (std::int32_t k = 0; k < count; k += kBlock) {
        const long n = std::min(kBlock, count - k);
        tarvelon_rib_scales(ribs + k, vertices + k, n, &p, constants, carry, scale, skip);
        tarvelon_rib_sum(ribs + k, vertices + k, n, &p, scale, skip, v);
    }
    return T3dVector{v[0], v[1], v[2]};
#else
    return T3dVector{};
#endif
}

}  // namespace tarvelon
