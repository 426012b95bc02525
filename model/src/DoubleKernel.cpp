// The fast mode's segment sums on vector lanes, compiled once per instruction
// set (AVX-512, AVX2, SSE4 and a portable fallback) and chosen at run time by
// the processor the program runs on.
//
// Per segment, the exact formulas in double precision: with r1 = p - a,
// r2 = p - b, c = r0 x r1 and d = |r0|^2 |r1|^2 - (r0.r1)^2 the velocity is
// c (r0.r1 / |r1| - r0.r2 / |r2|) / (4 pi d), and nothing when every
// component of c is below 1e-10. On AVX-512 the reciprocal square roots and
// the reciprocal start from the processor's 14-bit estimates and are refined
// by two Newton steps to full double accuracy; elsewhere they are divisions
// and square roots. Each lane sums its own segments, and the lanes are added
// in lane order at the end: a fixed order for a given instruction set.
#include "DoubleField.h"
#include "tarvelon/model/Evaluation.h"

#if defined(TARVELON_SIMD)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "DoubleKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace tarvelon {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// 1 / sqrt(x): the 14-bit estimate and two Newton steps (14, 28, 56 bits).
HWY_INLINE V InverseSqrt(D d, V x) {
    V y{_mm512_rsqrt14_pd(x.raw)};
    const V half = hn::Mul(hn::Set(d, 0.5), x);
    const V threeHalves = hn::Set(d, 1.5);
    y = hn::Mul(y, hn::NegMulAdd(half, hn::Mul(y, y), threeHalves));
    y = hn::Mul(y, hn::NegMulAdd(half, hn::Mul(y, y), threeHalves));
    return y;
}
// 1 / x the same way.
HWY_INLINE V Inverse(D d, V x) {
    V y{_mm512_rcp14_pd(x.raw)};
    const V two = hn::Set(d, 2.0);
    y = hn::Mul(y, hn::NegMulAdd(x, y, two));
    y = hn::Mul(y, hn::NegMulAdd(x, y, two));
    return y;
}
// The bracket over 4 pi d.
HWY_INLINE V Scale(D d, V s1, V s2, V dot01, V dot02, V den) {
    const V bracket =
        hn::Sub(hn::Mul(dot01, InverseSqrt(d, s1)), hn::Mul(dot02, InverseSqrt(d, s2)));
    return hn::Mul(hn::Mul(bracket, hn::Set(d, 1.0 / (4 * 3.14159265358979323846))),
                   Inverse(d, den));
}
#else
// One division over the common denominator of the bracket and 4 pi d.
HWY_INLINE V Scale(D d, V s1, V s2, V dot01, V dot02, V den) {
    const V len1 = hn::Sqrt(s1), len2 = hn::Sqrt(s2);
    const V bracket = hn::Sub(hn::Mul(dot01, len2), hn::Mul(dot02, len1));
    const V below =
        hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 4 * 3.14159265358979323846), den), len1), len2);
    return hn::Div(bracket, below);
}
#endif

// What multiplies c for the ribs from i on: Scale times the circulation,
// zero where every component of c is below 1e-10 and for the lanes past end.
HWY_INLINE V RibScale(D d, const DoubleRibColumns& r, std::size_t i, std::size_t end, V cx, V cy,
                      V cz, V s1, V s2, V dot01, V dot02) {
    const V tiny = hn::Set(d, 1e-10);
    const V den = hn::NegMulAdd(dot01, dot01, hn::Mul(hn::LoadU(d, r.sq + i), s1));
    const auto small = hn::And(hn::And(hn::Lt(hn::Abs(cx), tiny), hn::Lt(hn::Abs(cy), tiny)),
                               hn::Lt(hn::Abs(cz), tiny));
    V scale = hn::Mul(Scale(d, s1, s2, dot01, dot02, den), hn::LoadU(d, r.g + i));
    scale = hn::IfThenZeroElse(small, scale);
    if (end - i < hn::Lanes(d)) {
        scale = hn::IfThenElseZero(hn::FirstN(d, end - i), scale);
    }
    return scale;
}

void SumRibVelocitiesHere(const DoubleRibColumns& r, const std::uint32_t* ranges,
                          std::size_t rangeCount, const double* p, double* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V px = hn::Set(d, p[0]), py = hn::Set(d, p[1]), pz = hn::Set(d, p[2]);
    V vx = hn::Zero(d), vy = hn::Zero(d), vz = hn::Zero(d);
    for (std::size_t range = 0; range < rangeCount; ++range) {
        const std::size_t end = ranges[2 * range + 1];
        for (std::size_t i = ranges[2 * range]; i < end; i += lanes) {
            const V r0x = hn::LoadU(d, r.rx + i), r0y = hn::LoadU(d, r.ry + i),
                    r0z = hn::LoadU(d, r.rz + i);
            const V r1x = hn::Sub(px, hn::LoadU(d, r.ax + i));
            const V r1y = hn::Sub(py, hn::LoadU(d, r.ay + i));
            const V r1z = hn::Sub(pz, hn::LoadU(d, r.az + i));
            const V r2x = hn::Sub(px, hn::LoadU(d, r.bx + i));
            const V r2y = hn::Sub(py, hn::LoadU(d, r.by + i));
            const V r2z = hn::Sub(pz, hn::LoadU(d, r.bz + i));
            const V cx = hn::MulSub(r0y, r1z, hn::Mul(r0z, r1y));
            const V cy = hn::MulSub(r0z, r1x, hn::Mul(r0x, r1z));
            const V cz = hn::MulSub(r0x, r1y, hn::Mul(r0y, r1x));
            const V s1 = hn::MulAdd(r1z, r1z, hn::MulAdd(r1y, r1y, hn::Mul(r1x, r1x)));
            const V s2 = hn::MulAdd(r2z, r2z, hn::MulAdd(r2y, r2y, hn::Mul(r2x, r2x)));
            const V dot01 = hn::MulAdd(r0z, r1z, hn::MulAdd(r0y, r1y, hn::Mul(r0x, r1x)));
            const V dot02 = hn::MulAdd(r0z, r2z, hn::MulAdd(r0y, r2y, hn::Mul(r0x, r2x)));
            const V scale = RibScale(d, r, i, end, cx, cy, cz, s1, s2, dot01, dot02);
            vx = hn::MulAdd(cx, scale, vx);
            vy = hn::MulAdd(cy, scale, vy);
            vz = hn::MulAdd(cz, scale, vz);
        }
    }
    HWY_ALIGN double lx[hn::MaxLanes(d)], ly[hn::MaxLanes(d)], lz[hn::MaxLanes(d)];
    hn::Store(vx, d, lx);
    hn::Store(vy, d, ly);
    hn::Store(vz, d, lz);
    for (std::size_t k = 0; k < lanes; ++k) {
        out[0] += lx[k];
        out[1] += ly[k];
        out[2] += lz[k];
    }
}

// The same for ribs that lie in planes x = const (a ring's: a.x = b.x,
// r0.x = 0) at a target in the plane z = 0, where only x and y are wanted:
// the terms that are zero there are left out.
void SumRingRibsInPlaneHere(const DoubleRibColumns& r, const std::uint32_t* ranges,
                            std::size_t rangeCount, const double* p, double* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V px = hn::Set(d, p[0]), py = hn::Set(d, p[1]);
    V vx = hn::Zero(d), vy = hn::Zero(d);
    for (std::size_t range = 0; range < rangeCount; ++range) {
        const std::size_t end = ranges[2 * range + 1];
        for (std::size_t i = ranges[2 * range]; i < end; i += lanes) {
            const V r0y = hn::LoadU(d, r.ry + i), r0z = hn::LoadU(d, r.rz + i);
            const V az = hn::LoadU(d, r.az + i), bz = hn::LoadU(d, r.bz + i);
            // r1 = (r1x, r1y, -az), r2 = (r1x, r2y, -bz).
            const V r1x = hn::Sub(px, hn::LoadU(d, r.ax + i));
            const V r1y = hn::Sub(py, hn::LoadU(d, r.ay + i));
            const V r2y = hn::Sub(py, hn::LoadU(d, r.by + i));
            const V cx = hn::NegMulSub(r0y, az, hn::Mul(r0z, r1y));
            const V cy = hn::Mul(r0z, r1x);
            const V cz = hn::Mul(r0y, r1x);  // the opposite of c.z: only its size counts
            const V xx = hn::Mul(r1x, r1x);
            const V s1 = hn::MulAdd(az, az, hn::MulAdd(r1y, r1y, xx));
            const V s2 = hn::MulAdd(bz, bz, hn::MulAdd(r2y, r2y, xx));
            const V dot01 = hn::MulSub(r0y, r1y, hn::Mul(r0z, az));
            const V dot02 = hn::MulSub(r0y, r2y, hn::Mul(r0z, bz));
            const V scale = RibScale(d, r, i, end, cx, cy, cz, s1, s2, dot01, dot02);
            vx = hn::MulAdd(cx, scale, vx);
            vy = hn::MulAdd(cy, scale, vy);
        }
    }
    HWY_ALIGN double lx[hn::MaxLanes(d)], ly[hn::MaxLanes(d)];
    hn::Store(vx, d, lx);
    hn::Store(vy, d, ly);
    for (std::size_t k = 0; k < lanes; ++k) {
        out[0] += lx[k];
        out[1] += ly[k];
    }
}

const char* PathNameHere() {
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace HWY_NAMESPACE
}  // namespace tarvelon
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon {

HWY_EXPORT(SumRibVelocitiesHere);
HWY_EXPORT(SumRingRibsInPlaneHere);
HWY_EXPORT(PathNameHere);

void SumRibVelocities(const DoubleRibColumns& ribs, const std::uint32_t* ranges,
                      std::size_t rangeCount, const double p[3], double out[3]) {
    HWY_DYNAMIC_DISPATCH(SumRibVelocitiesHere)(ribs, ranges, rangeCount, p, out);
}

void SumRingRibsInPlane(const DoubleRibColumns& ribs, const std::uint32_t* ranges,
                        std::size_t rangeCount, const double p[3], double out[2]) {
    HWY_DYNAMIC_DISPATCH(SumRingRibsInPlaneHere)(ribs, ranges, rangeCount, p, out);
}

const char* VectorPathName() {
    return HWY_DYNAMIC_DISPATCH(PathNameHere)();
}

std::vector<std::string> VectorPaths() {
    std::vector<std::string> names;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        names.emplace_back(hwy::TargetName(target));
    }
    return names;
}

bool UseVectorPath(std::string_view name) {
    const std::int64_t chosen = hwy::SupportedTargets();
    // Every path again, to look the name up among them.
    hwy::SetSupportedTargetsForTest(0);
    if (name.empty()) {
        return true;
    }
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        if (name == hwy::TargetName(target)) {
            hwy::SetSupportedTargetsForTest(target);
            return true;
        }
    }
    hwy::SetSupportedTargetsForTest(chosen == hwy::SupportedTargets() ? 0 : chosen);
    return false;
}

}  // namespace tarvelon
#endif  // HWY_ONCE

#else  // no vector library: one portable loop

#include <cmath>

namespace tarvelon {

void SumRibVelocities(const DoubleRibColumns& r, const std::uint32_t* ranges,
                      std::size_t rangeCount, const double p[3], double out[3]) {
    double vx = 0, vy = 0, vz = 0;
    for (std::size_t range = 0; range < rangeCount; ++range) {
        for (std::size_t i = ranges[2 * range]; i < ranges[2 * range + 1]; ++i) {
            const double r1x = p[0] - r.ax[i], r1y = p[1] - r.ay[i], r1z = p[2] - r.az[i];
            const double r2x = p[0] - r.bx[i], r2y = p[1] - r.by[i], r2z = p[2] - r.bz[i];
            const double cx = r.ry[i] * r1z - r.rz[i] * r1y;
            const double cy = r.rz[i] * r1x - r.rx[i] * r1z;
            const double cz = r.rx[i] * r1y - r.ry[i] * r1x;
            if (std::fabs(cx) < 1e-10 && std::fabs(cy) < 1e-10 && std::fabs(cz) < 1e-10) {
                continue;
            }
            const double s1 = r1x * r1x + r1y * r1y + r1z * r1z;
            const double s2 = r2x * r2x + r2y * r2y + r2z * r2z;
            const double dot01 = r.rx[i] * r1x + r.ry[i] * r1y + r.rz[i] * r1z;
            const double dot02 = r.rx[i] * r2x + r.ry[i] * r2y + r.rz[i] * r2z;
            const double len1 = std::sqrt(s1), len2 = std::sqrt(s2);
            const double den = r.sq[i] * s1 - dot01 * dot01;
            const double scale = (dot01 * len2 - dot02 * len1) /
                                 (4 * 3.14159265358979323846 * den * len1 * len2) * r.g[i];
            vx += cx * scale;
            vy += cy * scale;
            vz += cz * scale;
        }
    }
    out[0] += vx;
    out[1] += vy;
    out[2] += vz;
}

void SumRingRibsInPlane(const DoubleRibColumns& r, const std::uint32_t* ranges,
                        std::size_t rangeCount, const double p[3], double out[2]) {
    const double q[3] = {p[0], p[1], 0};
    double v[3] = {0, 0, 0};
    SumRibVelocities(r, ranges, rangeCount, q, v);
    out[0] += v[0];
    out[1] += v[1];
}

const char* VectorPathName() {
    return "scalar";
}

std::vector<std::string> VectorPaths() {
    return {"scalar"};
}

bool UseVectorPath(std::string_view name) {
    return name.empty() || name == "scalar";
}

}  // namespace tarvelon

#endif
