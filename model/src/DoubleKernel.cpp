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
#include <cmath>
#include <type_traits>
#include <vector>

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

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// 1 / sqrt(x) from the 14-bit estimate y by one step of third order: with
// e = 1 - x y^2, y (1 + e / 2 + 3 e^2 / 8), some 42 bits.
HWY_INLINE V InverseSqrt3(D d, V x) {
    const V y{_mm512_rsqrt14_pd(x.raw)};
    const V e = hn::NegMulAdd(hn::Mul(x, y), y, hn::Set(d, 1.0));
    const V p = hn::MulAdd(e, hn::Set(d, 0.375), hn::Set(d, 0.5));
    return hn::MulAdd(hn::Mul(y, e), p, y);
}
// 1 / x the same way: with e = 1 - x y, y (1 + e + e^2).
HWY_INLINE V Inverse3(D d, V x) {
    const V y{_mm512_rcp14_pd(x.raw)};
    const V e = hn::NegMulAdd(x, y, hn::Set(d, 1.0));
    return hn::MulAdd(y, hn::MulAdd(e, e, e), y);
}
// One Newton step from the 14-bit estimates (relative error at most
// 2^-14): twice 1 / sqrt(x) as y (3 - x y^2) and 1 / x as y (2 - x y). Their
// errors lie in [-1.5, 0] and [-1, 0] times 2^-28; kRoughScale, applied to
// the weight, halves the first (the bracket takes the vertices' terms alone)
// and centres the errors of the two.
HWY_INLINE V InverseSqrt1(D d, V x) {
    const V y{_mm512_rsqrt14_pd(x.raw)};
    return hn::Mul(y, hn::NegMulAdd(hn::Mul(x, y), y, hn::Set(d, 3.0)));
}
HWY_INLINE V Inverse1(D d, V x) {
    const V y{_mm512_rcp14_pd(x.raw)};
    return hn::Mul(y, hn::NegMulAdd(x, y, hn::Set(d, 2.0)));
}
constexpr double kRoughScale = 0.5 * (1 + 1.25 / 268435456.0);
// A vertex's inverse distance.
template <RingAccuracy A>
HWY_INLINE V VertexTerm(D d, V s) {
    return A == RingAccuracy::Rough    ? InverseSqrt1(d, s)
           : A == RingAccuracy::Coarse ? InverseSqrt3(d, s)
                                       : InverseSqrt(d, s);
}
// The bracket over the rib's d, from its ends' terms.
template <RingAccuracy A>
HWY_INLINE V RingRibScale(D d, V dot01, V dot02, V t0, V t1, V den) {
    return hn::Mul(hn::MulSub(dot01, t0, hn::Mul(dot02, t1)),
                   A == RingAccuracy::Rough    ? Inverse1(d, den)
                   : A == RingAccuracy::Coarse ? Inverse3(d, den)
                                               : Inverse(d, den));
}
template <RingAccuracy A>
constexpr double kWeightScale = A == RingAccuracy::Rough ? kRoughScale : 1.0;
#else
// A vertex's distance (to full accuracy, whatever the accuracy asked for).
template <RingAccuracy>
HWY_INLINE V VertexTerm(D, V s) {
    return hn::Sqrt(s);
}
template <RingAccuracy>
constexpr double kWeightScale = 1.0;
// One division over the common denominator.
template <RingAccuracy>
HWY_INLINE V RingRibScale(D, V dot01, V dot02, V t0, V t1, V den) {
    return hn::Div(hn::MulSub(dot01, t1, hn::Mul(dot02, t0)), hn::Mul(hn::Mul(den, t0), t1));
}
#endif

// The rings' sum at p, by the exact formulas with the ring's radius r taken
// out: the rib's vector is r e, so c = r (e x r1) and the velocity is
// (e x r1) (e.r1 / |r1| - e.r2 / |r2|) / |e x r1|^2 times g / 4 pi. For the
// vertex v (a unit vector) r1 = (dx, y - r vy, z - r vz), so
// |r1|^2 = dx^2 + y^2 + z^2 + r^2 - 2 r (y vy + z vz),
// e.r1 = (ey y + ez z) - r (e.v), e.r2 = e.r1 - r |e|^2 and
// e x r1 = (-((ez y - ey z) + r (ey vz - ez vy)), ez dx, -ey dx), whose
// squared length is its x squared plus dx^2 |e|^2.
// InPlane: z = 0 and only x and y are summed.
template <RingAccuracy A, bool InPlane>
void SumRings(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
              std::size_t runCount, const double* p, double* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const double z = InPlane ? 0.0 : p[2];
    const V px = hn::Set(d, p[0]);
    const V pp = hn::Set(d, p[1] * p[1] + z * z);
    const V tiny = hn::Set(d, 1e-10);
    V vx = hn::Zero(d), vy = hn::Zero(d), vz = hn::Zero(d);
    // y vy + z vz of each vertex, ey y + ez z and ez y - ey z of each rib, for
    // the shape of the last run.
    thread_local std::vector<double> along, dot, cross;
    const RingShape* s = nullptr;
    // One vector of count rings (x, r and weight at xs, rs, gs) of shape s.
    // Regular: the shape's ribs are of one length (sqAll), so dx^2 |e|^2,
    // the part of |e x r1|^2 from its y and z, is one for all the ribs of a
    // vector of rings.
    const auto sum = [&](auto regular, const double* xs, const double* rs, const double* gs,
                         std::size_t count) {
        const bool tail = count < lanes;
        const auto active = hn::FirstN(d, count);
        const V r = hn::LoadU(d, rs);
        const V dx = hn::Sub(px, hn::LoadU(d, xs));
        const V adx = hn::Abs(dx);
        const V dx2 = hn::Mul(dx, dx);
        const V a = hn::MulAdd(r, r, hn::MulAdd(dx, dx, pp));
        const V outOfPlane = hn::Mul(dx2, hn::Set(d, s->sqAll));
        const V r2 = hn::Add(r, r);
        // Every component of c below 1e-10: those of e x r1 below
        // 1e-10 / r. Its y and z are not both that small in any lane,
        // for any rib, unless |dx| times the least of the ribs' larger
        // components is: only then is the guard looked at.
        const V limit = hn::Div(tiny, r);
        const bool guard =
            !hn::AllFalse(d, hn::And(active, hn::Lt(hn::Mul(adx, hn::Set(d, s->least)), limit)));
        V sx = hn::Zero(d), sy = hn::Zero(d), sz = hn::Zero(d);
        V s0 = hn::NegMulAdd(r2, hn::Set(d, along[0]), a);
        V t0 = VertexTerm<A>(d, s0);
        for (std::int32_t k = 0; k < s->ribs; ++k) {
            const std::size_t at = static_cast<std::size_t>(k);
            const V s1 = hn::NegMulAdd(r2, hn::Set(d, along[at + 1]), a);
            const V t1 = VertexTerm<A>(d, s1);
            const V sq = hn::Set(d, s->sq[k]);
            // -(e x r1).x
            const V cxn = hn::MulAdd(r, hn::Set(d, s->cross[k]), hn::Set(d, cross[at]));
            const V dot01 = hn::NegMulAdd(r, hn::Set(d, s->dot[k]), hn::Set(d, dot[at]));
            const V dot02 = hn::NegMulAdd(r, sq, dot01);
            // |e x r1|^2 = (e x r1).x^2 + dx^2 |e|^2.
            V den;
            if constexpr (decltype(regular)::value) {
                den = hn::MulAdd(cxn, cxn, outOfPlane);
            } else {
                den = hn::MulAdd(cxn, cxn, hn::Mul(dx2, sq));
            }
            V q = RingRibScale<A>(d, dot01, dot02, t0, t1, den);
            if (guard) {
                const auto small = hn::And(hn::Lt(hn::Abs(cxn), limit),
                                           hn::Lt(hn::Mul(adx, hn::Set(d, s->big[k])), limit));
                q = hn::IfThenZeroElse(small, q);
            }
            sx = hn::NegMulAdd(cxn, q, sx);
            sy = hn::MulAdd(hn::Set(d, s->ez[k]), q, sy);
            if (!InPlane) {
                sz = hn::NegMulAdd(hn::Set(d, s->ey[k]), q, sz);
            }
            s0 = s1;
            t0 = t1;
        }
        if (tail) {
            sx = hn::IfThenElseZero(active, sx);
            sy = hn::IfThenElseZero(active, sy);
            sz = hn::IfThenElseZero(active, sz);
        }
        const V g = kWeightScale<A> == 1.0 ? hn::LoadU(d, gs)
                                           : hn::Mul(hn::LoadU(d, gs), hn::Set(d, kWeightScale<A>));
        const V gdx = hn::Mul(g, dx);
        vx = hn::MulAdd(g, sx, vx);
        vy = hn::MulAdd(gdx, sy, vy);
        if (!InPlane) {
            vz = hn::MulAdd(gdx, sz, vz);
        }
    };
    // The runs' last rings that do not fill a vector, gathered from run to
    // run of one shape and summed a full vector at a time: runs are short
    // (a cluster's rings), and their partial vectors would cost as much as
    // full ones.
    constexpr std::size_t kMost = hn::MaxLanes(d);
    HWY_ALIGN double bx[2 * kMost] = {}, br[2 * kMost] = {}, bg[2 * kMost] = {};
    std::size_t held = 0;
    const auto flush = [&] {
        if (held > 0) {
            s->sqAll > 0 ? sum(std::true_type{}, bx, br, bg, held)
                         : sum(std::false_type{}, bx, br, bg, held);
            held = 0;
        }
    };
    std::int32_t scaled = -1;
    for (std::size_t run = 0; run < runCount; ++run) {
        const RingShape& shape = shapes[runs[run].shape];
        if (shape.ribs == 0) {
            continue;
        }
        if (runs[run].shape != scaled) {
            flush();
            scaled = runs[run].shape;
            s = &shape;
            const std::size_t ribs = static_cast<std::size_t>(s->ribs);
            along.resize(ribs + 1);
            dot.resize(ribs);
            cross.resize(ribs);
            for (std::size_t k = 0; k <= ribs; ++k) {
                along[k] = p[1] * s->vy[k] + z * s->vz[k];
            }
            for (std::size_t k = 0; k < ribs; ++k) {
                dot[k] = s->ey[k] * p[1] + s->ez[k] * z;
                cross[k] = s->ez[k] * p[1] - s->ey[k] * z;
            }
        }
        const std::size_t end = runs[run].end;
        std::size_t i = runs[run].begin;
        for (; end - i >= lanes; i += lanes) {
            s->sqAll > 0 ? sum(std::true_type{}, c.x + i, c.r + i, c.g + i, lanes)
                         : sum(std::false_type{}, c.x + i, c.r + i, c.g + i, lanes);
        }
        for (; i < end; ++i) {
            bx[held] = c.x[i];
            br[held] = c.r[i];
            bg[held] = c.g[i];
            ++held;
        }
        if (held >= lanes) {
            s->sqAll > 0 ? sum(std::true_type{}, bx, br, bg, lanes)
                         : sum(std::false_type{}, bx, br, bg, lanes);
            held -= lanes;
            hn::Store(hn::LoadU(d, bx + lanes), d, bx);
            hn::Store(hn::LoadU(d, br + lanes), d, br);
            hn::Store(hn::LoadU(d, bg + lanes), d, bg);
        }
    }
    flush();
    HWY_ALIGN double lx[hn::MaxLanes(d)], ly[hn::MaxLanes(d)], lz[hn::MaxLanes(d)];
    hn::Store(vx, d, lx);
    hn::Store(vy, d, ly);
    hn::Store(vz, d, lz);
    for (std::size_t k = 0; k < lanes; ++k) {
        out[0] += lx[k];
        out[1] += ly[k];
        if (!InPlane) {
            out[2] += lz[k];
        }
    }
}

template <bool InPlane>
void SumRingsEither(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                    std::size_t runCount, const double* p, double* out, RingAccuracy accuracy) {
    (accuracy == RingAccuracy::Rough ? SumRings<RingAccuracy::Rough, InPlane>
     : accuracy == RingAccuracy::Coarse
         ? SumRings<RingAccuracy::Coarse, InPlane>
         : SumRings<RingAccuracy::Full, InPlane>)(c, shapes, runs, runCount, p, out);
}

void SumHalfRingsInPlaneHere(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                             std::size_t runCount, const double* p, double* out,
                             RingAccuracy accuracy) {
    SumRingsEither<true>(c, shapes, runs, runCount, p, out, accuracy);
}

void SumRingsAtHere(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                    std::size_t runCount, const double* p, double* out, RingAccuracy accuracy) {
    SumRingsEither<false>(c, shapes, runs, runCount, p, out, accuracy);
}

// The axisymmetric sums (SumAxialRings): for a circle of radius a at meridian
// offset dx from a target at distance rho from the axis, with A = (a + rho)^2
// + dx^2, B = (a - rho)^2 + dx^2 and m = 4 a rho / A, the velocity over
// 2 g is K / sqrt(A) + (a^2 - rho^2 - dx^2) E / (B sqrt(A)) along x and
// dx (2 a E / B - 4 a K T / A) / sqrt(A) along rho, where (K - E) / K = m T.
// The arithmetic-geometric mean gives K = pi / (2 a_N) and T = 1/2 +
// sum 2^(n-1) c_n^2 / m, each c_n from the last by c_n^2 / (4 a_n), so that
// no difference of near numbers is taken and m is never divided by. A lane
// stops once its c_n^2 is below 1e-17: a_n and b_n then differ by less than
// 1e-17 / a_n, and what T leaves out is below 1e-34 / m.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// On AVX-512 the reciprocals and roots to some 42 bits (InverseSqrt3,
// Inverse3), far more than the sum's own error needs.
HWY_INLINE V Reciprocal(D d, V x) {
    return Inverse3(d, x);
}
HWY_INLINE V RootOf(D d, V x) {
    return hn::Mul(x, InverseSqrt3(d, x));
}
HWY_INLINE V InverseRoot(D d, V x) {
    return InverseSqrt3(d, x);
}
#else
HWY_INLINE V Reciprocal(D d, V x) {
    return hn::Div(hn::Set(d, 1.0), x);
}
HWY_INLINE V RootOf(D, V x) {
    return hn::Sqrt(x);
}
HWY_INLINE V InverseRoot(D d, V x) {
    return hn::Div(hn::Set(d, 1.0), hn::Sqrt(x));
}
#endif
HWY_INLINE void AxialCircle(D d, V a, V dx, V rho, V& ux, V& ur) {
    const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
    const V sum = hn::Add(a, rho), dif = hn::Sub(a, rho);
    const V dx2 = hn::Mul(dx, dx);
    const V bigA = hn::MulAdd(sum, sum, dx2), bigB = hn::MulAdd(dif, dif, dx2);
    const V invA = Reciprocal(d, bigA), invB = Reciprocal(d, bigB);
    const V m = hn::Mul(hn::Mul(hn::Set(d, 4.0), hn::Mul(a, rho)), invA);
    const V b0 = RootOf(d, hn::Mul(bigB, invA));
    V an = hn::Mul(hn::Add(one, b0), half);
    V bn = RootOf(d, b0);
    const V sixteenth = hn::Set(d, 1.0 / 16);
    // c_1^2 = (m / (4 a_1))^2 and q = c_1^2 / m.
    V q = hn::Mul(hn::Mul(m, sixteenth), Reciprocal(d, hn::Mul(an, an)));
    V c2 = hn::Mul(q, m);
    V t = hn::Add(half, q);
    V power = one;
    const V small = hn::Set(d, 1e-17);
    auto going = hn::Gt(c2, small);
    while (!hn::AllFalse(d, going)) {
        const V next = hn::Mul(hn::Add(an, bn), half);
        const V nextB = RootOf(d, hn::Mul(an, bn));
        const V f = hn::Mul(hn::Mul(c2, sixteenth), Reciprocal(d, hn::Mul(next, next)));
        const V nextQ = hn::Mul(q, f);
        power = hn::Add(power, power);
        t = hn::IfThenElse(going, hn::MulAdd(power, nextQ, t), t);
        q = hn::IfThenElse(going, nextQ, q);
        c2 = hn::IfThenElse(going, hn::Mul(c2, f), c2);
        an = hn::IfThenElse(going, next, an);
        bn = hn::IfThenElse(going, nextB, bn);
        going = hn::And(going, hn::Gt(c2, small));
    }
    const V k = hn::Mul(hn::Set(d, 3.14159265358979323846 / 2), Reciprocal(d, an));
    const V e = hn::Mul(k, hn::NegMulAdd(m, t, one));
    const V invRootA = InverseRoot(d, bigA);
    const V a2 = hn::Mul(a, a);
    const V along = hn::Sub(hn::NegMulAdd(rho, rho, a2), dx2);
    ux = hn::Mul(hn::MulAdd(hn::Mul(along, invB), e, k), invRootA);
    const V twoA = hn::Add(a, a);
    const V radial = hn::MulSub(hn::Mul(twoA, invB), e,
                                hn::Mul(hn::Mul(hn::Add(twoA, twoA), hn::Mul(k, t)), invA));
    ur = hn::Mul(hn::Mul(dx, radial), invRootA);
}

void SumAxialRingsHere(const RingColumns& c, const AxialShape* shapes, const RingRun* runs,
                       std::size_t runCount, const double* p, double* out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    const V px = hn::Set(d, p[0]), vrho = hn::Set(d, rho), one = hn::Set(d, 1.0);
    V vx = hn::Zero(d), vr = hn::Zero(d);
    for (std::size_t run = 0; run < runCount; ++run) {
        const AxialShape& s = shapes[runs[run].shape];
        const std::size_t end = runs[run].end;
        for (std::size_t i = runs[run].begin; i < end && s.nodes > 0; i += lanes) {
            const auto active = hn::FirstN(d, end - i);
            // Lanes past the run's end are given a harmless ring.
            const V r = hn::IfThenElse(active, hn::LoadU(d, c.r + i), one);
            const V dx = hn::IfThenElse(active, hn::Sub(px, hn::LoadU(d, c.x + i)), one);
            const V g = hn::IfThenElseZero(active, hn::LoadU(d, c.g + i));
            for (std::int32_t j = 0; j < s.nodes; ++j) {
                V ux, ur;
                AxialCircle(d, hn::Mul(r, hn::Set(d, s.factor[j])), dx, vrho, ux, ur);
                const V w = hn::Mul(g, hn::Set(d, 2 * s.weight[j]));
                vx = hn::MulAdd(w, ux, vx);
                vr = hn::MulAdd(w, ur, vr);
            }
        }
    }
    HWY_ALIGN double lx[hn::MaxLanes(d)], lr[hn::MaxLanes(d)];
    hn::Store(vx, d, lx);
    hn::Store(vr, d, lr);
    double sx = 0, sr = 0;
    for (std::size_t k = 0; k < lanes; ++k) {
        sx += lx[k];
        sr += lr[k];
    }
    out[0] += sx;
    if (rho > 0) {
        out[1] += sr * (p[1] / rho);
        out[2] += sr * (p[2] / rho);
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
HWY_EXPORT(SumHalfRingsInPlaneHere);
HWY_EXPORT(SumRingsAtHere);
HWY_EXPORT(SumAxialRingsHere);
HWY_EXPORT(PathNameHere);

void SumRibVelocities(const DoubleRibColumns& ribs, const std::uint32_t* ranges,
                      std::size_t rangeCount, const double p[3], double out[3]) {
    HWY_DYNAMIC_DISPATCH(SumRibVelocitiesHere)(ribs, ranges, rangeCount, p, out);
}

void SumHalfRingsInPlane(const RingColumns& rings, const RingShape* shapes, const RingRun* runs,
                         std::size_t runCount, const double p[2], double out[2],
                         RingAccuracy accuracy) {
    HWY_DYNAMIC_DISPATCH(SumHalfRingsInPlaneHere)(rings, shapes, runs, runCount, p, out, accuracy);
}

void SumRingsAt(const RingColumns& rings, const RingShape* shapes, const RingRun* runs,
                std::size_t runCount, const double p[3], double out[3], RingAccuracy accuracy) {
    HWY_DYNAMIC_DISPATCH(SumRingsAtHere)(rings, shapes, runs, runCount, p, out, accuracy);
}

void SumAxialRings(const RingColumns& rings, const AxialShape* shapes, const RingRun* runs,
                   std::size_t runCount, const double p[3], double out[3]) {
    HWY_DYNAMIC_DISPATCH(SumAxialRingsHere)(rings, shapes, runs, runCount, p, out);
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

namespace {

// One loop for both, as the vector paths work it out.
void SumRingsScalar(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                    std::size_t runCount, const double p[3], bool inPlane, double out[3]) {
    const double z = inPlane ? 0.0 : p[2];
    double vx = 0, vy = 0, vz = 0;
    for (std::size_t run = 0; run < runCount; ++run) {
        const RingShape& s = shapes[runs[run].shape];
        for (std::size_t i = runs[run].begin; i < runs[run].end && s.ribs > 0; ++i) {
            const double r = c.r[i], dx = p[0] - c.x[i], limit = 1e-10 / r;
            const double a = dx * dx + (p[1] * p[1] + z * z) + r * r;
            double s0 = a - 2 * r * (p[1] * s.vy[0] + z * s.vz[0]);
            double sx = 0, sy = 0, sz = 0;
            for (std::int32_t k = 0; k < s.ribs; ++k) {
                const double s1 = a - 2 * r * (p[1] * s.vy[k + 1] + z * s.vz[k + 1]);
                const double cxn = (s.ez[k] * p[1] - s.ey[k] * z) + r * s.cross[k];
                if (!(std::fabs(cxn) < limit && std::fabs(dx) * s.big[k] < limit)) {
                    const double dot01 = (s.ey[k] * p[1] + s.ez[k] * z) - r * s.dot[k];
                    const double dot02 = dot01 - r * s.sq[k];
                    const double den = cxn * cxn + dx * dx * (s.sqAll > 0 ? s.sqAll : s.sq[k]);
                    const double len0 = std::sqrt(s0), len1 = std::sqrt(s1);
                    const double q = (dot01 * len1 - dot02 * len0) / (den * len0 * len1);
                    sx -= cxn * q;
                    sy += s.ez[k] * q;
                    sz -= s.ey[k] * q;
                }
                s0 = s1;
            }
            vx += c.g[i] * sx;
            vy += c.g[i] * dx * sy;
            vz += c.g[i] * dx * sz;
        }
    }
    out[0] += vx;
    out[1] += vy;
    if (!inPlane) {
        out[2] += vz;
    }
}

}  // namespace

void SumHalfRingsInPlane(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                         std::size_t runCount, const double p[2], double out[2], RingAccuracy) {
    const double q[3] = {p[0], p[1], 0};
    SumRingsScalar(c, shapes, runs, runCount, q, true, out);
}

void SumRingsAt(const RingColumns& c, const RingShape* shapes, const RingRun* runs,
                std::size_t runCount, const double p[3], double out[3], RingAccuracy) {
    SumRingsScalar(c, shapes, runs, runCount, p, false, out);
}

void SumAxialRings(const RingColumns& c, const AxialShape* shapes, const RingRun* runs,
                   std::size_t runCount, const double p[3], double out[3]) {
    // As the vector paths work it out, one ring at a time.
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    double vx = 0, vr = 0;
    for (std::size_t run = 0; run < runCount; ++run) {
        const AxialShape& s = shapes[runs[run].shape];
        for (std::size_t i = runs[run].begin; i < runs[run].end; ++i) {
            const double dx = p[0] - c.x[i], dx2 = dx * dx;
            for (std::int32_t j = 0; j < s.nodes; ++j) {
                const double a = c.r[i] * s.factor[j];
                const double bigA = (a + rho) * (a + rho) + dx2;
                const double bigB = (a - rho) * (a - rho) + dx2;
                const double invA = 1 / bigA, invB = 1 / bigB;
                const double m = 4 * (a * rho) * invA;
                const double b0 = std::sqrt(bigB * invA);
                double an = (1 + b0) * 0.5, bn = std::sqrt(b0);
                double q = m / 16 / (an * an), c2 = q * m, t = 0.5 + q, power = 1;
                while (c2 > 1e-17) {
                    const double next = (an + bn) * 0.5, nextB = std::sqrt(an * bn);
                    const double f = c2 / 16 / (next * next);
                    q *= f;
                    power += power;
                    t += power * q;
                    c2 *= f;
                    an = next;
                    bn = nextB;
                }
                const double k = 3.14159265358979323846 / 2 / an, e = k * (1 - m * t);
                const double invRootA = 1 / std::sqrt(bigA);
                const double w = c.g[i] * 2 * s.weight[j];
                vx += w * ((a * a - rho * rho - dx2) * invB * e + k) * invRootA;
                vr += w * dx * (2 * a * invB * e - 4 * a * (k * t) * invA) * invRootA;
            }
        }
    }
    out[0] += vx;
    if (rho > 0) {
        out[1] += vr * (p[1] / rho);
        out[2] += vr * (p[2] / rho);
    }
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
