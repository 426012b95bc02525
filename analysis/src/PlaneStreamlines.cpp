#include "tarvelon/analysis/PlaneStreamlines.h"

#include <algorithm>
#include <cmath>

namespace tarvelon {
namespace {

double CellSide(Real a, Real b, std::int32_t n) {
    return static_cast<double>((b - a) / (n - 1));
}

}  // namespace

std::optional<GridCell> LocateInGrid(const FieldGrid& g, double x, double r) {
    const double x0 = static_cast<double>(g.x0), x1 = static_cast<double>(g.x1);
    const double r0 = static_cast<double>(g.r0), r1 = static_cast<double>(g.r1);
    // Written so that a NaN falls outside.
    if (!(x >= x0 && x <= x1 && r >= r0 && r <= r1) || g.nx < 2 || g.nr < 2) {
        return std::nullopt;
    }
    const double u = (x - x0) / (x1 - x0) * (g.nx - 1);
    const double w = (r - r0) / (r1 - r0) * (g.nr - 1);
    GridCell c;
    c.i = std::min(static_cast<std::size_t>(u), static_cast<std::size_t>(g.nx - 2));
    c.j = std::min(static_cast<std::size_t>(w), static_cast<std::size_t>(g.nr - 2));
    c.fx = u - static_cast<double>(c.i);
    c.fr = w - static_cast<double>(c.j);
    return c;
}

namespace {

template <class Value>
double Bilinear(const FieldGrid& g, const GridCell& c, const Value& value) {
    const std::size_t nx = static_cast<std::size_t>(g.nx);
    const std::size_t k = c.j * nx + c.i;
    const double a = value(k), b = value(k + 1), d = value(k + nx), e = value(k + nx + 1);
    const double low = a + (b - a) * c.fx;
    const double high = d + (e - d) * c.fx;
    return low + (high - low) * c.fr;
}

}  // namespace

std::optional<double> InterpolateOnGrid(const FieldGrid& g, const std::vector<double>& values,
                                        double x, double r) {
    const std::optional<GridCell> c = LocateInGrid(g, x, r);
    if (!c || values.size() != static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.nr)) {
        return std::nullopt;
    }
    return Bilinear(g, *c, [&values](std::size_t k) { return values[k]; });
}

std::optional<PlanePoint> PlaneVelocityAt(const FieldSample& f, double x, double r) {
    const std::optional<GridCell> c = LocateInGrid(f.grid, x, r);
    if (!c || f.velocity.size() !=
                  static_cast<std::size_t>(f.grid.nx) * static_cast<std::size_t>(f.grid.nr)) {
        return std::nullopt;
    }
    const auto vx = [&f](std::size_t k) { return static_cast<double>(f.velocity[k].x); };
    const auto vr = [&f](std::size_t k) { return static_cast<double>(f.velocity[k].y); };
    return PlanePoint{Bilinear(f.grid, *c, vx), Bilinear(f.grid, *c, vr)};
}

std::vector<PlanePoint> TraceStreamline(const FieldSample& f, PlanePoint seed,
                                        const StreamlineLimits& limits) {
    const FieldGrid& g = f.grid;
    if (!LocateInGrid(g, seed.x, seed.r) ||
        f.velocity.size() != static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.nr)) {
        return {};
    }
    double largest = 0;
    for (const T3dVector& v : f.velocity) {
        const double s = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y));
        if (std::isfinite(s)) {
            largest = std::max(largest, s);
        }
    }
    if (!(largest > 0)) {
        return {};
    }
    const double threshold = limits.stagnation * largest;
    const double dx = CellSide(g.x0, g.x1, g.nx), dr = CellSide(g.r0, g.r1, g.nr);
    const double h = limits.step > 0 ? limits.step : std::min(dx, dr) / 3;
    const double length = limits.maxLength > 0 ? limits.maxLength
                                               : 4 * std::hypot(static_cast<double>(g.x1 - g.x0),
                                                                static_cast<double>(g.r1 - g.r0));

    // The unit direction of the flow (or against it) at p; nothing outside the
    // grid or where the flow nearly stands.
    const auto direction = [&](PlanePoint p, double sign) -> std::optional<PlanePoint> {
        const std::optional<PlanePoint> v = PlaneVelocityAt(f, p.x, p.r);
        if (!v) {
            return std::nullopt;
        }
        const double s = std::hypot(v->x, v->r);
        if (!(s > threshold) || !std::isfinite(s)) {
            return std::nullopt;
        }
        return PlanePoint{sign * v->x / s, sign * v->r / s};
    };
    const auto along = [](PlanePoint p, PlanePoint d, double t) {
        return PlanePoint{p.x + d.x * t, p.r + d.r * t};
    };

    bool closed = false;
    const auto trace = [&](double sign) {
        std::vector<PlanePoint> points;
        PlanePoint p = seed;
        double travelled = 0;
        for (int k = 0; k < limits.maxSteps && travelled + h <= length; ++k) {
            const std::optional<PlanePoint> k1 = direction(p, sign);
            if (!k1) {
                break;
            }
            const std::optional<PlanePoint> k2 = direction(along(p, *k1, h / 2), sign);
            if (!k2) {
                break;
            }
            const std::optional<PlanePoint> k3 = direction(along(p, *k2, h / 2), sign);
            if (!k3) {
                break;
            }
            const std::optional<PlanePoint> k4 = direction(along(p, *k3, h), sign);
            // A direction turned round within the step: a stagnation point
            // lies in it, and stepping on would only go back and forth.
            if (!k4 || k1->x * k4->x + k1->r * k4->r < 0) {
                break;
            }
            const PlanePoint q{p.x + h / 6 * (k1->x + 2 * k2->x + 2 * k3->x + k4->x),
                               p.r + h / 6 * (k1->r + 2 * k2->r + 2 * k3->r + k4->r)};
            if (!LocateInGrid(g, q.x, q.r)) {
                break;
            }
            points.push_back(q);
            travelled += h;
            p = q;
            if (travelled > 4 * h && std::hypot(q.x - seed.x, q.r - seed.r) < h) {
                points.push_back(seed);
                closed = true;
                break;
            }
        }
        return points;
    };

    const std::vector<PlanePoint> forward = trace(1);
    std::vector<PlanePoint> line;
    if (!closed) {
        line = trace(-1);
        std::reverse(line.begin(), line.end());
    }
    line.push_back(seed);
    line.insert(line.end(), forward.begin(), forward.end());
    if (line.size() < 2) {
        return {};
    }
    return line;
}

std::vector<PlanePoint> SeedsAlong(PlanePoint a, PlanePoint b, int count) {
    std::vector<PlanePoint> seeds;
    if (count == 1) {
        seeds.push_back(PlanePoint{(a.x + b.x) / 2, (a.r + b.r) / 2});
    }
    for (int k = 0; count > 1 && k < count; ++k) {
        const double t = static_cast<double>(k) / (count - 1);
        seeds.push_back(PlanePoint{a.x + (b.x - a.x) * t, a.r + (b.r - a.r) * t});
    }
    return seeds;
}

std::vector<PlanePoint> DefaultFieldSeeds(const TubeParams& p) {
    const double x = static_cast<double>(p.TubeLength / 2 + p.TubeRadius / 4);
    const double radius = static_cast<double>(p.TubeRadius);
    return SeedsAlong(PlanePoint{x, 0.1 * radius}, PlanePoint{x, 0.9 * radius}, 5);
}

}  // namespace tarvelon
