// The attached frames and calculation points of the bore surface, the end
// face, the outer surface and the through-flow disk.
#include <array>
#include <cmath>

#include "DiscretizeRules.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

Real SegmentRingCount(Real a, Real b, Real dx) {
    Real count = std::ceil((b - a) / dx);
    // A band of zero width (a equal to b) still gets one ring, which also keeps the caller's
    // division by the count defined.
    if (count == 0) {
        count = 1;
    }
    return count;
}

// The angle phi is what a chord of length s spans at radius r, and the whole chords in a quarter
// turn are counted and multiplied by 4. With s = r, phi is 60 degrees, 90 / 60 = 1.5 is cut to 1,
// and the ring gets 4 ribs. The arcsine needs s <= 2r, and a chord spanning more than 90 degrees
// gives 0 ribs.
Real RingRibCount(Real s, Real r) {
    const Real phi = 2 * std::asin(s / (2 * r));
    return 4 * std::trunc((Pi / 2) / phi);
}

// RingRibCount truncates, so a difference in the last bit of s could change a ring by 4 ribs. The
// expressions therefore match those of MakeRing, and the estimate and Discretize work from the
// same length.
Real ReferenceRibLength(Real tubeRadius, std::int32_t circleRibsCount) {
    // The first rib of a bore ring, computed as the ring itself computes it.
    const T3dPoint a = MakePoint(0, tubeRadius * std::cos(0 * (2 * Pi) / circleRibsCount),
                                 tubeRadius * std::sin(0 * (2 * Pi) / circleRibsCount));
    const T3dPoint b = MakePoint(0, tubeRadius * std::cos(1 * (2 * Pi) / circleRibsCount),
                                 tubeRadius * std::sin(1 * (2 * Pi) / circleRibsCount));
    return PointDistance(a, b);
}

namespace {

TVortexFrame MakeRing(Real r, Real x, std::int32_t m) {
    TVortexFrame frame;
    frame.Ribs.resize(static_cast<std::size_t>(m));
    frame.RibsCount = m;
    for (std::int32_t k = 0; k < m; ++k) {
        // A rib's end angle is the same expression as the next rib's start angle, so neighbouring
        // ribs share their vertex exactly. Only the last rib's end, at 2 * Pi, meets the first
        // vertex to within rounding.
        const Real a0 = k * (2 * Pi) / m;
        const Real a1 = (k + 1) * (2 * Pi) / m;
        frame.Ribs[k].a = MakePoint(x, r * std::cos(a0), r * std::sin(a0));
        frame.Ribs[k].b = MakePoint(x, r * std::cos(a1), r * std::sin(a1));
    }
    return frame;
}

TVortexFrame MakePolygon(std::initializer_list<T3dPoint> vertices) {
    TVortexFrame frame;
    const std::vector<T3dPoint> v(vertices);
    const std::size_t count = v.size();
    frame.Ribs.resize(count);
    frame.RibsCount = static_cast<std::int32_t>(count);
    for (std::size_t k = 0; k < count; ++k) {
        frame.Ribs[k].a = v[k];
        // The modulo closes the polygon: with 4 vertices, rib 3 runs from v[3] back to v[0].
        frame.Ribs[k].b = v[(k + 1) % count];
    }
    return frame;
}

// Averages the start points of the ribs. In a closed frame each vertex is the start of one rib, so
// none counts twice. The result is the mean of the vertices, not the centre of the area.
T3dPoint Centroid(const TVortexFrame& frame) {
    Real x = 0, y = 0, z = 0;
    for (const TRib& rib : frame.Ribs) {
        x = x + rib.a.x;
        y = y + rib.a.y;
        z = z + rib.a.z;
    }
    const Real n = static_cast<Real>(frame.Ribs.size());
    return MakePoint(x / n, y / n, z / n);
}

T3dPoint Midpoint(const T3dPoint& p, const T3dPoint& q) {
    return MakePoint((p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2);
}

// The end face's radial band, split at the inflow slot when there is one.
struct Band {
    Real a, b;
};

// Bands run outwards and share their edges. Discretize takes index 1 to be the slot, which holds
// because a second band exists only with inflow.
std::vector<Band> EndFaceBands(const TubeParams& p) {
    if (p.HasInflow) {
        return {
            {p.TubeRadius, p.InflowR1}, {p.InflowR1, p.InflowR2}, {p.InflowR2, p.TubeRadiusOuter}};
    }
    return {{p.TubeRadius, p.TubeRadiusOuter}};
}

}  // namespace

std::int32_t DiskSectorCount(const TubeParams& p) {
    return p.DiskSectors > 0 ? p.DiskSectors : p.CircleRibsCount / 2;
}

std::vector<Real> DiskBandRadii(Real tubeRadius, std::int32_t split) {
    const Real edges[4] = {0, 0.45L * tubeRadius, 0.77L * tubeRadius, tubeRadius};
    std::vector<Real> radii;
    for (int band = 0; band < 3; ++band) {
        const Real a = edges[band], b = edges[band + 1];
        for (std::int32_t i = 1; i < split; ++i) {
            radii.push_back(a + (b - a) * i / split);
        }
        radii.push_back(b);
    }
    return radii;
}

ModelSize EstimateModelSize(const TubeParams& p) {
    const Real dx = p.TubeLength / p.CircleCount;
    const Real s = ReferenceRibLength(p.TubeRadius, p.CircleRibsCount);
    ModelSize size;
    size.frames = 2 * static_cast<Real>(p.CircleCount);
    size.ribs = static_cast<Real>(p.CircleCount) * p.CircleRibsCount;
    for (const Band& band : EndFaceBands(p)) {
        const Real count = SegmentRingCount(band.a, band.b, dx);
        size.frames += count;
        // The ring nearest the axis has the fewest ribs and the outermost the
        // most; bound the band by its outermost ring.
        size.ribs += count * RingRibCount(s, band.b);
    }
    size.ribs += static_cast<Real>(p.CircleCount) * RingRibCount(s, p.TubeRadiusOuter);
    // A sector: a triangle at the axis, then two quadrilaterals in every
    // further band.
    const Real sectors = static_cast<Real>(DiskSectorCount(p));
    const Real bands = 3 * static_cast<Real>(p.DiskBandSplit);
    size.frames += sectors * (2 * bands - 1);
    size.ribs += sectors * (8 * bands - 5);
    return size;
}

void TubeModel::Discretize() {
    const Real L = params_.TubeLength;
    const Real R = params_.TubeRadius;
    const Real Ro = params_.TubeRadiusOuter;
    const std::int32_t C = params_.CircleCount;
    const std::int32_t N = params_.CircleRibsCount;
    const Real dx = L / C;

    // Bore surface rings, none at the middle abscissa.
    VortexFrames.clear();
    Real x = -L / 2;
    for (std::int32_t i = 0; i < C; ++i) {
        if (i == C / 2) {
            x = x + dx;
        }
        VortexFrames.push_back(MakeRing(R, x, N));
        x = x + dx;
    }

    const Real s = PointDistance(VortexFrames[0].Ribs[0].a, VortexFrames[0].Ribs[0].b);

    SheddingFrames.assign(1, TSheddingFrame{C - 1, true});

    // Bore surface points, midway between consecutive ring abscissae.
    CalcPoints.clear();
    x = -L / 2 + dx / 2;
    for (std::int32_t i = 0; i < C; ++i) {
        CalcPoints.push_back(TCalcPoint{MakePoint(x, R, 0), MakeVector(0, 1, 0)});
        x = x + dx;
    }

    // End face at x = +L/2, band by band.
    const std::vector<Band> bands = EndFaceBands(Params());
    for (std::size_t segment = 0; segment < bands.size(); ++segment) {
        const Real a = bands[segment].a;
        const Real b = bands[segment].b;
        const Real countReal = SegmentRingCount(a, b, dx);
        const std::int32_t count = static_cast<std::int32_t>(countReal);
        const Real dr = (b - a) / countReal;
        Real r = a + dr;
        if (segment == 1) {
            InflowFirstPoint = static_cast<std::int32_t>(CalcPoints.size());
            InflowLastPoint = InflowFirstPoint + count - 1;
            const std::int32_t lastFrame = static_cast<std::int32_t>(VortexFrames.size()) - 1;
            SheddingFrames.push_back(TSheddingFrame{lastFrame, false});
            SheddingFrames.push_back(TSheddingFrame{lastFrame + count, false});
        }
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t m = static_cast<std::int32_t>(RingRibCount(s, r));
            VortexFrames.push_back(MakeRing(r, L / 2, m));
            CalcPoints.push_back(TCalcPoint{MakePoint(L / 2, r - dr / 2, 0), MakeVector(-1, 0, 0)});
            r = r + dr;
        }
    }

    // Outer surface, from the end face towards x = -L/2.
    OuterRibsCount = static_cast<std::int32_t>(RingRibCount(s, Ro));
    x = L / 2 - dx;
    for (std::int32_t i = 0; i < C; ++i) {
        VortexFrames.push_back(MakeRing(Ro, x, OuterRibsCount));
        CalcPoints.push_back(TCalcPoint{MakePoint(x + dx / 2, Ro, 0), MakeVector(0, -1, 0)});
        x = x - dx;
    }

    WallCalcPointsCount = static_cast<std::int32_t>(CalcPoints.size());
    MinCalcPointRibDistance = dx / 2;

    // Through-flow disk at x = 0, sector by sector: a triangle at the axis,
    // then in every further band two quadrilaterals that halve the sector.
    const std::int32_t M = DiskSectorCount(params_);
    const Real psi = 2 * Pi / M;
    const std::vector<Real> radii = DiskBandRadii(R, params_.DiskBandSplit);
    const auto polar = [](Real rho, Real theta) {
        return MakePoint(0, rho * std::cos(theta), rho * std::sin(theta));
    };
    const auto addDiskFrame = [this](TVortexFrame frame) {
        const T3dPoint point = Centroid(frame);
        for (const TRib& rib : frame.Ribs) {
            const Real d = DistanceToLine(point, rib.a, rib.b);
            if (d < MinCalcPointRibDistance) {
                MinCalcPointRibDistance = d;
            }
        }
        VortexFrames.push_back(std::move(frame));
        CalcPoints.push_back(TCalcPoint{point, MakeVector(-1, 0, 0)});
    };
    for (std::int32_t i = 0; i < M; ++i) {
        const Real theta0 = (i - 1) * psi;
        const Real thetaH = (i - 0.5L) * psi;
        const Real theta1 = i * psi;
        T3dPoint inner0 = polar(radii[0], theta0);
        T3dPoint inner1 = polar(radii[0], theta1);
        addDiskFrame(MakePolygon({MakePoint(0, 0, 0), inner0, inner1}));
        // The inner side's middle: the chord's at the triangle, the arc's
        // further out.
        T3dPoint innerMiddle = Midpoint(inner0, inner1);
        for (std::size_t b = 1; b < radii.size(); ++b) {
            const T3dPoint outer0 = polar(radii[b], theta0);
            const T3dPoint outerMiddle = polar(radii[b], thetaH);
            const T3dPoint outer1 = polar(radii[b], theta1);
            addDiskFrame(MakePolygon({inner0, outer0, outerMiddle, innerMiddle}));
            addDiskFrame(MakePolygon({innerMiddle, outerMiddle, outer1, inner1}));
            inner0 = outer0;
            innerMiddle = outerMiddle;
            inner1 = outer1;
        }
    }
}

}  // namespace tarvelon
