#include "tarvelon/analysis/Flux.h"

#include <algorithm>
#include <cmath>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

// The integral of v_x over the disk of radius R at x: nr Gauss-Legendre
// nodes in r (weight r dr), na azimuths evenly, offset by half a spacing.
Real Integrate(const TubeModel& m, Real x, int nr, int na) {
    std::vector<Real> r, w;
    GaussLegendre(nr, 0, m.Params().TubeRadius, r, w);
    std::vector<T3dPoint> points;
    points.reserve(static_cast<std::size_t>(nr) * static_cast<std::size_t>(na));
    for (int i = 0; i < nr; ++i) {
        for (int k = 0; k < na; ++k) {
            const Real a = (2 * Pi) * (k + 0.5L) / na;
            points.push_back(MakePoint(x, r[static_cast<std::size_t>(i)] * std::cos(a),
                                       r[static_cast<std::size_t>(i)] * std::sin(a)));
        }
    }
    std::vector<T3dVector> v(points.size());
    m.VelocitiesAt(points, v);
    Real sum = 0;
    for (int i = 0; i < nr; ++i) {
        Real ring = 0;
        for (int k = 0; k < na; ++k) {
            ring += v[static_cast<std::size_t>(i) * static_cast<std::size_t>(na) +
                      static_cast<std::size_t>(k)]
                        .x;
        }
        sum += w[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(i)] * ring;
    }
    return sum * (2 * Pi) / na;
}

}  // namespace

void GaussLegendre(int n, Real a, Real b, std::vector<Real>& nodes, std::vector<Real>& weights) {
    nodes.assign(static_cast<std::size_t>(n), 0);
    weights.assign(static_cast<std::size_t>(n), 0);
    const Real mid = (a + b) / 2, half = (b - a) / 2;
    for (int i = 0; i < (n + 1) / 2; ++i) {
        // Newton's method on P_n from the Chebyshev-like first guess.
        Real z = std::cos(Pi * (i + 0.75L) / (n + 0.5L));
        Real dp = 0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            Real p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const Real p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const Real step = p1 / dp;
            z -= step;
            if (std::fabs(step) < 1e-19L) {
                break;
            }
        }
        const Real weight = 2 / ((1 - z * z) * dp * dp);
        nodes[static_cast<std::size_t>(i)] = mid - half * z;
        nodes[static_cast<std::size_t>(n - 1 - i)] = mid + half * z;
        weights[static_cast<std::size_t>(i)] = half * weight;
        weights[static_cast<std::size_t>(n - 1 - i)] = half * weight;
    }
}

std::vector<Real> BoreSections(const TubeModel& m) {
    std::vector<Real> x;
    const Real R = m.Params().TubeRadius;
    for (std::int32_t i = 0; i < m.WallCalcPointsCount; ++i) {
        const TCalcPoint& c = m.CalcPoints[static_cast<std::size_t>(i)];
        // The bore's points: on r = R, normal pointing into the wall (0, 1, 0).
        if (c.p.y == R && c.n.y == 1) {
            x.push_back(c.p.x);
        }
    }
    std::sort(x.begin(), x.end());
    return x;
}

namespace {
constexpr int kRadialNodes = 32;
int AzimuthNodes(const TubeParams& p) {
    return 4 * std::max<std::int32_t>(p.CircleRibsCount, 8);
}
}  // namespace

Real FluxIntegral(const TubeModel& m, Real x) {
    return Integrate(m, x, kRadialNodes, AzimuthNodes(m.Params()));
}

FluxSection FluxThrough(const TubeModel& m, Real x) {
    const TubeParams& p = m.Params();
    const int nr = kRadialNodes;
    const int na = AzimuthNodes(p);
    FluxSection s;
    s.x = x;
    s.flux = Integrate(m, x, nr, na);
    s.error = std::fabs(s.flux - Integrate(m, x, 2 * nr, 2 * na));
    if (p.TubeSpeed != 0) {
        s.ratio = s.flux / (Pi * p.TubeRadius * p.TubeRadius * p.TubeSpeed);
    }
    return s;
}

namespace {
// A section through a ring of the wall (or too near one) has the ribs'
// singular speeds at its rim: twice the nodes then change Q by much, and
// the line says so.
std::string SectionLine(const FluxSection& s) {
    std::string line = FormatGeneral(s.x) + "; " + FormatGeneral(s.flux) + "; " +
                       (s.ratio ? FormatGeneral(*s.ratio) : std::string("-")) + "; " +
                       FormatGeneral(s.error);
    if (!(s.error <= kFluxUnsettled * std::fabs(s.flux))) {
        line += Msg("; не сходится: сечение у рамки стенки");
    }
    return line;
}
}  // namespace

FramesDipole DipoleOfFrames(const TubeModel& m) {
    Real moment = 0, weighted = 0;
    const auto add = [&](const TVortexFrame& f, Real gamma) {
        Real area = 0, x = 0;
        for (const TRib& rib : f.Ribs) {
            area += (rib.a.y * rib.b.z - rib.a.z * rib.b.y) / 2;
            x += rib.a.x;
        }
        if (!f.Ribs.empty()) {
            x /= static_cast<Real>(f.Ribs.size());
        }
        moment += gamma * area;
        weighted += x * gamma * area;
    };
    for (std::size_t i = 0; i < m.VortexFrames.size(); ++i) {
        add(m.VortexFrames[i], m.Gammas[i]);
    }
    for (const TVortexFrame& f : m.FreeFrames) {
        add(f, f.Gamma);
    }
    return FramesDipole{moment, moment != 0 ? weighted / moment : 0};
}

ReportLines FluxReport(const TubeModel& m, const std::vector<Real>& planes) {
    const TubeParams& p = m.Params();
    ReportLines lines;
    lines.push_back(
        Format(Msg("Расход через сечения трубы (номинальный pi R^2 |V0| = %s м3/с)"),
               FormatGeneral(Pi * p.TubeRadius * p.TubeRadius * std::fabs(p.TubeSpeed)).c_str()));
    lines.push_back(Msg("x, м; Q, м3/с; Q/Qном; оценка погрешности Q"));
    Real sum = 0, lo = 0, hi = 0;
    int front = 0;
    for (const Real x : BoreSections(m)) {
        const FluxSection s = FluxThrough(m, x);
        lines.push_back(SectionLine(s));
        if (s.ratio && x > 0 && x < p.TubeLength / 2) {
            lo = front == 0 ? *s.ratio : std::min(lo, *s.ratio);
            hi = front == 0 ? *s.ratio : std::max(hi, *s.ratio);
            sum += *s.ratio;
            ++front;
        }
    }
    if (front > 0) {
        lines.push_back(Format(Msg("Между диском и торцом: Q/Qном = %s (от %s до %s)"),
                               FormatGeneral(sum / front).c_str(), FormatGeneral(lo).c_str(),
                               FormatGeneral(hi).c_str()));
    }
    for (const Real x : planes) {
        lines.push_back(SectionLine(FluxThrough(m, x)));
    }
    const FramesDipole dipole = DipoleOfFrames(m);
    lines.push_back(Format(Msg("Диполь рамок: m = %s м4/с, центр x_c = %s м"),
                           FormatGeneral(dipole.moment).c_str(),
                           FormatGeneral(dipole.centre).c_str()));
    return lines;
}

}  // namespace tarvelon
