// The time step: motion of the free frames, their wall handling, break-away
// of new frames at the edges of the end face, and the drop of frames that
// have passed the middle of the bore (or, with a stream, gone far downstream).
#include <algorithm>
#include <cmath>

#include "Evaluation.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

namespace {

// A moved frame's new point 0 and the velocity it moved with: what the
// processes of a split step exchange, as the values' bytes.
struct FrameMove {
    T3dPoint P;
    T3dVector V;
};

T3dPoint MoveAlong(const T3dPoint& a, const T3dVector& v, Real dt) {
    return MakePoint(a.x + dt * v.x, a.y + dt * v.y, a.z + dt * v.z);
}

}  // namespace

std::optional<TFoldedPoint> PickFirstCrossing(const TFoldedPoint& q1, const TFoldedPoint& q2,
                                              const TFoldedPoint& n, const TFoldedPoint& o) {
    Real t1, t2;
    if (std::fabs(q2.rho - q1.rho) > std::fabs(q2.xi - q1.xi)) {
        t1 = (q1.rho - o.rho) / (n.rho - o.rho);
        t2 = (q2.rho - o.rho) / (n.rho - o.rho);
    } else {
        t1 = (q1.xi - o.xi) / (n.xi - o.xi);
        t2 = (q2.xi - o.xi) / (n.xi - o.xi);
    }
    const auto onMove = [](Real t) { return -1e-6L < t && t < 1.000001L; };
    if (t1 < t2) {
        return onMove(t1) ? std::optional<TFoldedPoint>(q1) : std::nullopt;
    }
    if (t2 < t1) {
        return onMove(t2) ? std::optional<TFoldedPoint>(q2) : std::nullopt;
    }
    return std::nullopt;
}

// Five tube lengths (docs/explanation/method.md gives the measured effect of
// doubling it).
const Real kStreamDropLengths = 5;

StepConstants TubeModel::MakeStepConstants(Real dt) const {
    StepConstants k;
    k.halfLength = params_.TubeLength / 2;
    k.xiEnd = k.halfLength + HMargin;
    k.rhoIn = params_.TubeRadius - HMargin;
    k.rhoOut = params_.TubeRadiusOuter + HMargin;
    k.eps = params_.H / 100;
    k.dt = dt;
    k.tubeRadius = params_.TubeRadius;
    k.tubeRadiusOuter = params_.TubeRadiusOuter;
    k.hMargin = HMargin;
    return k;
}

void TubeModel::AdjustForWall(const T3dPoint& A, T3dPoint& P, const StepConstants& k) const {
    AdjustForWallWith(A, P, k, [this](const T3dPoint& p) { return VelocityAt(p); });
}

template <class Velocity>
void TubeModel::AdjustForWallWith(const T3dPoint& A, T3dPoint& P, const StepConstants& k,
                                  const Velocity& velocity) const {
    const TFoldedPoint o{std::fabs(A.x), std::fabs(A.y)};
    const TFoldedPoint n{std::fabs(P.x), std::fabs(P.y)};

    // Only a move near the wall in both directions can enter the zone.
    const bool nearX = o.xi < k.xiEnd || n.xi < k.xiEnd;
    const bool nearR =
        (k.rhoIn < o.rho && o.rho < k.rhoOut) || (k.rhoIn < n.rho && n.rho < k.rhoOut);
    if (!(nearX && nearR)) {
        return;
    }
    if (n.xi == o.xi && n.rho == o.rho) {
        return;
    }

    const auto between = [](Real a, Real v, Real b) {
        return (a < v && v < b) || (b < v && v < a);
    };
    const Real radii[2] = {k.rhoIn, k.rhoOut};
    const Real corners[2] = {k.tubeRadius, k.tubeRadiusOuter};
    TFoldedPoint crossings[7];
    int count = 0;
    const auto addCorner = [&](const TFoldedPoint& q1, const TFoldedPoint& q2) {
        if (const auto chosen = PickFirstCrossing(q1, q2, n, o)) {
            crossings[count++] = *chosen;
        }
    };

    if (n.xi == o.xi) {
        // A vertical line of motion: the slope is infinite, so the crossings
        // are taken on the line xi = ox itself. It never meets the end line.
        for (const Real rho : radii) {
            if (o.xi < k.halfLength && between(o.rho, rho, n.rho)) {
                crossings[count++] = TFoldedPoint{o.xi, rho};
            }
        }
        for (const Real rc : corners) {
            const Real dxi = o.xi - k.halfLength;
            const Real w = k.hMargin * k.hMargin - dxi * dxi;
            if (w >= 2.5e-11L) {
                const Real s = std::sqrt(w);
                addCorner(TFoldedPoint{o.xi, rc + s}, TFoldedPoint{o.xi, rc - s});
            }
        }
    } else {
        const Real slope = (n.rho - o.rho) / (n.xi - o.xi);
        const Real m = n.rho - slope * n.xi;
        for (const Real rho : radii) {
            if (between(o.rho, rho, n.rho)) {
                const Real xi = (rho - m) / slope;
                if (xi < k.halfLength) {
                    crossings[count++] = TFoldedPoint{xi, rho};
                }
            }
        }
        if (between(o.xi, k.xiEnd, n.xi)) {
            const Real rho = slope * k.xiEnd + m;
            if (k.tubeRadius < rho && rho < k.tubeRadiusOuter) {
                crossings[count++] = TFoldedPoint{k.xiEnd, rho};
            }
        }
        for (const Real rc : corners) {
            const Real a = slope * slope + 1;
            const Real b = ((m - rc) * slope - k.halfLength) * 2;
            const Real c =
                m * m - 2 * m * rc + rc * rc + k.halfLength * k.halfLength - k.hMargin * k.hMargin;
            Real x1 = 0, x2 = 0;
            if (QuadraticRoots(a, b, c, x1, x2) == 2) {
                addCorner(TFoldedPoint{x1, slope * x1 + m}, TFoldedPoint{x2, slope * x2 + m});
            }
        }
    }
    if (count == 0) {
        return;
    }

    TFoldedPoint first = crossings[0];
    for (int i = 1; i < count; ++i) {
        if (const auto chosen = PickFirstCrossing(first, crossings[i], n, o)) {
            first = *chosen;
        }
    }

    // Stop at 99.9 % of the way to the first crossing, in folded coordinates.
    Real px = o.xi + 0.999L * (first.xi - o.xi);
    Real py = o.rho + 0.999L * (first.rho - o.rho);

    // The folded point is carried back to the side of the tube and of the axis
    // the frame came from, and the slide velocity is taken there.
    const Real sx = A.x < 0 ? -1 : 1;
    const Real sy = A.y < 0 ? -1 : 1;
    const auto velocityHere = [&] { return velocity(MakePoint(sx * px, sy * py, 0)); };
    if (std::fabs(py - k.rhoIn) < k.eps) {
        py = py - 0.001L;
        const T3dVector v = velocityHere();
        px = px + 0.3L * (v.x * sx) * k.dt;
    } else if (std::fabs(py - k.rhoOut) < k.eps) {
        py = py + 0.001L;
        const T3dVector v = velocityHere();
        px = px + 0.3L * (v.x * sx) * k.dt;
    } else if (std::fabs(px - k.xiEnd) < k.eps) {
        px = px + 0.001L;
        const T3dVector v = velocityHere();
        py = py + 0.3L * (v.y * sy) * k.dt;
    }
    P.x = sx * px;
    P.y = sy * py;
}

namespace {

Real Radius(const T3dPoint& p) {
    return std::sqrt(p.y * p.y + p.z * p.z);
}

}  // namespace

// The free frames' wall rule in a tracer's meridian plane: the move from
// `from` to `to` folded to (x, r), adjusted, and carried back at the azimuth
// of `to` (of `from` when `to` lies on the axis). The slide along a boundary
// takes the velocity in the plane z = 0, as the frames do.
void TubeModel::KeepTracerOffWall(const FieldView& field, const T3dPoint& from, T3dPoint& to,
                                  const StepConstants& k) const {
    const auto velocity = [&field](const T3dPoint& p) { return field.VelocityAt(p); };
    const Real rFrom = Radius(from);
    const Real rTo = Radius(to);
    const T3dPoint A = MakePoint(from.x, rFrom, 0);
    T3dPoint P = MakePoint(to.x, rTo, 0);
    AdjustForWallWith(A, P, k, velocity);
    if (P.x == to.x && P.y == rTo) {
        return;
    }
    to.x = P.x;
    if (rTo > 0) {
        const Real scale = P.y / rTo;
        to.y = to.y * scale;
        to.z = to.z * scale;
    } else if (rFrom > 0) {
        const Real scale = P.y / rFrom;
        to.y = from.y * scale;
        to.z = from.z * scale;
    } else {
        to.y = P.y;
        to.z = 0;
    }
}

// Each sub-step takes as many equal parts of the time left as keep one under
// H/2 at the speed where it starts, so the sub-steps shorten where the flow
// speeds up; after kMaxTracerSubsteps - 1 the rest is one.
T3dPoint TubeModel::AdvanceTracer(const FieldView& field, const StepConstants& k,
                                  const T3dPoint& start) const {
    const Real reach = params_.H / 2;
    T3dPoint p = start;
    Real left = k.dt;
    for (int used = 0;; ++used) {
        const T3dVector v1 = field.VelocityAt(p);
        const Real speed = std::sqrt(v1.x * v1.x + v1.y * v1.y + v1.z * v1.z);
        const Real wanted = std::ceil(speed * left / reach);
        const int remaining = kMaxTracerSubsteps - used;
        const int parts =
            !(wanted < remaining) ? remaining : (wanted < 1 ? 1 : static_cast<int>(wanted));
        const Real h = left / parts;
        StepConstants sub = k;
        sub.dt = h;
        const T3dVector v2 = field.VelocityAt(MoveAlong(p, v1, h));
        T3dPoint next = MakePoint(p.x + h * (v1.x + v2.x) / 2, p.y + h * (v1.y + v2.y) / 2,
                                  p.z + h * (v1.z + v2.z) / 2);
        KeepTracerOffWall(field, p, next, sub);
        p = next;
        if (parts == 1) {
            return p;
        }
        left = left - h;
    }
}

TracerState TubeModel::TracerFate(const TracerSetup& setup, const T3dPoint& p, Real age) const {
    const Real halfLength = params_.TubeLength / 2;
    const Real dx = p.x - halfLength;
    const Real fromFace = std::sqrt(dx * dx + p.y * p.y + p.z * p.z);
    if (p.x < halfLength - setup.CaptureDepth(params_) && Radius(p) < params_.TubeRadius) {
        return TracerState::Captured;
    }
    if (!(fromFace <= setup.EscapeRadius(params_)) || (setup.timeLimit && age > *setup.timeLimit)) {
        return TracerState::Escaped;
    }
    return TracerState::InFlight;
}

// The tracers of a step. A tracer's move is worked out from its own position,
// id and the step alone, so the moves can be made in any order, on any
// thread or process, with the same bits.
void TubeModel::MoveTracers(const FieldView& field, const StepConstants& k) {
    const TracerSetup& setup = *TracersSetup;
    const Real dt = k.dt;
    const std::int64_t stepNumber = std::int64_t{ModelStep} + 1;
    TracersFinished.clear();

    // Release at the step's start, source by source; the ids count on
    // across the sources.
    const std::int64_t releasedSoFar = TracerCounts.empty() ? 0 : TracerCounts[0].released;
    if (ModelTime >= setup.from && (!setup.atOnce || releasedSoFar == 0)) {
        const std::int64_t batch = releasedSoFar / setup.count;
        std::int64_t id = SumTracerTotals(TracerCounts).released;
        Tracers.reserve(Tracers.size() +
                        setup.sources.size() * static_cast<std::size_t>(setup.count));
        for (std::size_t s = 0; s < setup.sources.size(); ++s) {
            for (std::int64_t j = 0; j < setup.count; ++j) {
                Tracer t;
                t.p = TracerReleasePoint(setup.sources[s], params_, j, setup.count, batch);
                t.id = id++;
                t.source = static_cast<std::int32_t>(s);
                t.releaseStep = ModelStep;
                t.releaseTime = ModelTime;
                Tracers.push_back(t);
            }
            TracerCounts[s].released += setup.count;
        }
    }

    const Real walk = setup.diffusivity > 0 ? std::sqrt(2 * setup.diffusivity * dt) : Real(0);
    const auto advance = [&](const Tracer& t) {
        T3dPoint p = AdvanceTracer(field, k, t.p);
        if (walk > 0) {
            const T3dVector g = TracerGaussians(setup.seed, t.id, stepNumber);
            T3dPoint next = MakePoint(p.x + walk * g.x, p.y + walk * g.y, p.z + walk * g.z);
            KeepTracerOffWall(field, p, next, k);
            p = next;
        }
        return p;
    };

    const std::size_t total = Tracers.size();
    std::vector<T3dPoint> moved(total);
    if (split_ == nullptr) {
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(total);
#pragma omp parallel for schedule(dynamic, 16)
        for (std::ptrdiff_t t = 0; t < count; ++t) {
            moved[static_cast<std::size_t>(t)] = advance(Tracers[static_cast<std::size_t>(t)]);
        }
    } else {
        const SliceRange mine = split_->Slice(total);
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(mine.begin);
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 16)
        for (std::ptrdiff_t t = first; t < last; ++t) {
            moved[static_cast<std::size_t>(t)] = advance(Tracers[static_cast<std::size_t>(t)]);
        }
        split_->AllGather(moved.data(), sizeof(T3dPoint), total);
    }

    // Classified after the step, in the order of the ids; the finished ones
    // are counted and set aside for the pictures.
    const Real timeAfter = ModelTime + dt;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < total; ++i) {
        Tracer t = Tracers[i];
        t.p = moved[i];
        t.state = TracerFate(setup, t.p, timeAfter - t.releaseTime);
        TracerTotals& counts = TracerCounts[static_cast<std::size_t>(t.source)];
        if (t.state == TracerState::Captured) {
            ++counts.captured;
            TracersFinished.push_back(t);
        } else if (t.state == TracerState::Escaped) {
            ++counts.escaped;
            TracersFinished.push_back(t);
        } else {
            Tracers[kept++] = t;
        }
    }
    Tracers.resize(kept);
}

std::vector<CaptureFigures> TubeModel::FrozenCapture(const TracerSetup& setup, Real dt,
                                                     std::int32_t steps) const {
    const FieldView& field = Field();
    const StepConstants k = MakeStepConstants(dt);
    const std::size_t perSource = static_cast<std::size_t>(setup.count);
    const std::size_t total = setup.sources.size() * perSource;
    std::vector<TracerState> fate(total, TracerState::InFlight);
    const auto follow = [&](std::size_t i) {
        const TracerSource& source = setup.sources[i / perSource];
        T3dPoint p = TracerReleasePoint(source, params_, static_cast<std::int64_t>(i % perSource),
                                        setup.count, 0);
        for (std::int32_t step = 1; step <= steps; ++step) {
            p = AdvanceTracer(field, k, p);
            const TracerState state = TracerFate(setup, p, dt * Real(step));
            if (state != TracerState::InFlight) {
                return state;
            }
        }
        return TracerState::InFlight;
    };
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(total);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        fate[static_cast<std::size_t>(i)] = follow(static_cast<std::size_t>(i));
    }
    std::vector<CaptureFigures> out;
    for (std::size_t s = 0; s < setup.sources.size(); ++s) {
        TracerTotals totals;
        std::size_t inFlight = 0;
        for (std::size_t j = 0; j < perSource; ++j) {
            const TracerState state = fate[s * perSource + j];
            totals.released += 1;
            totals.captured += state == TracerState::Captured ? 1 : 0;
            totals.escaped += state == TracerState::Escaped ? 1 : 0;
            inFlight += state == TracerState::InFlight ? 1 : 0;
        }
        out.push_back(MakeCaptureFigures(totals, inFlight));
    }
    return out;
}

bool TubeModel::MakeTimeStep(Real dt) {
    return StepFrames(dt, nullptr, nullptr, nullptr);
}

bool TubeModel::StepFrames(Real dt, const T3dVectorArray* given, T3dPointArray* movedTo,
                           T3dVectorArray* movedWith) {
    if (!CheckStepSize(dt).ok()) {
        return false;
    }
    const StepConstants k = MakeStepConstants(dt);
    const std::size_t moved = FreeFrames.size();
    const std::size_t shed = SheddingFrames.size();

    // Every new frame is computed from the configuration at the start of the
    // step and written only to this list, so all of them can be made at once.
    const FieldView& field = EvaluationFor(mode_).Freeze(*this);
    const auto velocity = [&field](const T3dPoint& p) { return field.VelocityAt(p); };
    TVortexFrameArray next(moved + shed);
    // Where each frame's point 0 goes and the velocity it moves with (at its
    // point 0, from the configuration at the step's start); a frame without
    // ribs keeps a zero velocity.
    std::vector<FrameMove> moves(moved + shed);
    // The velocities at the points 0 of the targets [first, last), all at
    // once (a mode may share work among them); a frame without ribs keeps
    // a zero.
    std::vector<T3dVector> starts(moved + shed);
    // Every frame's point 0 is given, so that a mode that shares work among
    // the points gives each the same bits in any slice.
    const auto startVelocities = [&](std::size_t first, std::size_t last) {
        std::vector<T3dPoint> points;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < moved + shed; ++i) {
            const TVortexFrame& frame =
                i < moved ? FreeFrames[i] : VortexFrames[SheddingFrames[i - moved].VortexIndex];
            if (!frame.Ribs.empty()) {
                points.push_back(frame.Ribs[0].a);
                which.push_back(i);
            }
        }
        const auto from = std::lower_bound(which.begin(), which.end(), first);
        const auto to = std::lower_bound(which.begin(), which.end(), last);
        const SliceRange mine{static_cast<std::size_t>(from - which.begin()),
                              static_cast<std::size_t>(to - which.begin())};
        std::vector<T3dVector> v(points.size());
        field.VelocitiesAt(points, v, mine);
        for (std::size_t j = mine.begin; j < mine.end; ++j) {
            starts[which[j]] = v[j];
        }
    };
    const auto move = [&](std::size_t i) {
        FrameMove& out = moves[i];
        if (i < moved) {
            const TVortexFrame& frame = FreeFrames[i];
            if (frame.Ribs.empty()) {
                return;
            }
            const T3dPoint A = frame.Ribs[0].a;
            const T3dVector V = starts[i];
            out.V = V;
            T3dPoint P = MoveAlong(A, V, dt);
            P.z = 0;
            AdjustForWallWith(A, P, k, velocity);
            out.P = P;
        } else {
            const TSheddingFrame& entry = SheddingFrames[i - moved];
            const TVortexFrame& source = VortexFrames[entry.VortexIndex];
            const T3dPoint A = source.Ribs[0].a;
            const T3dVector V = starts[i];
            out.V = V;
            T3dPoint P = MoveAlong(A, V, dt);
            if (entry.atInnerTube) {
                if (P.x < k.xiEnd && P.y > k.rhoIn) {
                    if (P.y > k.tubeRadius) {
                        P.x = 1.001L * k.xiEnd;
                    } else if (P.x < k.halfLength) {
                        P.y = 0.999L * k.rhoIn;
                    } else {
                        const Real d =
                            std::sqrt((P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y));
                        if (d <= HMargin) {
                            const Real tau = (HMargin / d) * 1.001L * dt;
                            P = MoveAlong(A, V, tau);
                        }
                    }
                }
            } else if (P.x < k.xiEnd) {
                P.x = 1.001L * k.xiEnd;
            }
            out.P = P;
        }
    };
    // The ring is built from the moved point 0 alone, so every process of a
    // split step builds the same bits from the gathered points. Whether all
    // of a moved frame's vertices lie behind the middle of the bore
    // (DropDistance in front of it when that is set) is noted here for the
    // drop.
    std::vector<char> behind(moved + shed, 0);
    const auto ring = [&](std::size_t i) {
        TVortexFrame& out = next[i];
        if (i < moved) {
            const TVortexFrame& frame = FreeFrames[i];
            const std::int32_t n = static_cast<std::int32_t>(frame.Ribs.size());
            out.Gamma = frame.Gamma;
            if (n == 0) {
                out.RibsCount = 0;
                return;
            }
            BuildRing(out, n, moves[i].P);
            bool allBehind = true;
            for (const TRib& rib : out.Ribs) {
                allBehind = allBehind && rib.a.x <= params_.DropDistance;
            }
            behind[i] = allBehind ? 1 : 0;
        } else {
            const TSheddingFrame& entry = SheddingFrames[i - moved];
            out.Gamma = Gammas[entry.VortexIndex];
            BuildRing(out, VortexFrames[entry.VortexIndex].RibsCount, moves[i].P);
        }
    };
    const std::size_t total = moved + shed;
    if (given != nullptr) {
        // The velocities are the caller's, one a target (a second-order move).
        std::copy(given->begin(), given->end(), starts.begin());
    }
    if (split_ == nullptr) {
        if (given == nullptr) {
            startVelocities(0, total);
        }
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(total);
#pragma omp parallel for schedule(dynamic, 1)
        for (std::ptrdiff_t t = 0; t < count; ++t) {
            move(static_cast<std::size_t>(t));
            ring(static_cast<std::size_t>(t));
        }
    } else {
        const SliceRange mine = split_->Slice(total);
        if (given == nullptr) {
            startVelocities(mine.begin, mine.end);
        }
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(mine.begin);
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
        for (std::ptrdiff_t t = first; t < last; ++t) {
            move(static_cast<std::size_t>(t));
        }
        split_->AllGather(moves.data(), sizeof(FrameMove), total);
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(total);
#pragma omp parallel for schedule(static)
        for (std::ptrdiff_t t = 0; t < count; ++t) {
            ring(static_cast<std::size_t>(t));
        }
    }

    if (movedTo != nullptr) {
        movedTo->resize(total);
        movedWith->resize(total);
        for (std::size_t i = 0; i < total; ++i) {
            (*movedTo)[i] = moves[i].P;
            (*movedWith)[i] = moves[i].V;
        }
    }

    if (TracersSetup) {
        MoveTracers(field, k);
    }

    // Frames past the middle of the bore go (DropDistance in front of it
    // when that is set), and with a stream those farther downstream of the
    // end face than kStreamDropLengths tube lengths; the new frames follow
    // the kept ones in the order of their edges.
    // Where each frame came from goes along with it.
    std::vector<TFreeFrameOrigin> origins(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i >= moved) {
            origins[i] = TFreeFrameOrigin{ModelStep + 1, SheddingFrames[i - moved].VortexIndex};
        } else if (i < FreeFrameOrigins.size()) {
            origins[i] = FreeFrameOrigins[i];
        }
    }
    const Real stream = params_.StreamSpeed;
    const Real dropBeyond = kStreamDropLengths * params_.TubeLength;
    // How far downstream of the end face a point is, along the stream.
    const auto downstream = [&](const T3dPoint& p) {
        return stream > 0 ? p.x - k.halfLength : k.halfLength - p.x;
    };
    TVortexFrameArray kept;
    kept.reserve(next.size());
    std::vector<TFreeFrameOrigin> keptOrigins;
    keptOrigins.reserve(next.size());
    std::vector<T3dVector> keptMoves;
    keptMoves.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) {
        TVortexFrame& frame = next[i];
        if (i < moved && !frame.Ribs.empty()) {
            const T3dPoint& p0 = frame.Ribs[0].a;
            if (behind[i] != 0 && std::sqrt(p0.y * p0.y + p0.z * p0.z) <= params_.TubeRadiusOuter) {
                continue;
            }
            if (stream != 0 && downstream(p0) > dropBeyond) {
                continue;
            }
        }
        kept.push_back(std::move(frame));
        keptOrigins.push_back(origins[i]);
        keptMoves.push_back(moves[i].V);
    }
    // The moved frames' old ribs (a block each) released on the threads;
    // nothing reads them after the tracers' moves.
    const std::ptrdiff_t old = static_cast<std::ptrdiff_t>(moved);
#pragma omp parallel for schedule(static) if (old > 256)
    for (std::ptrdiff_t i = 0; i < old; ++i) {
        std::vector<TRib>().swap(FreeFrames[static_cast<std::size_t>(i)].Ribs);
    }
    FreeFrames = std::move(kept);
    FreeFrameOrigins = std::move(keptOrigins);
    FreeFrameMoves = std::move(keptMoves);
    ModelStep = ModelStep + 1;
    ModelTime = ModelTime + dt;
    return true;
}

// Heun's scheme for the free frames: a trial step of the first order (frames
// moved with the wall rule, new ones broken away, the circulations solved
// again) on a copy, the velocity at every target's trial point in that
// configuration, and the step made again from the start with the mean of the
// two velocities, under the same wall and break-away rules. The tracers move
// in the final step only.
bool TubeModel::MakeSecondOrderStep(Real dt, StepStatus& status) {
    if (!CheckStepSize(dt).ok()) {
        status = StepStatus::StepSizeRefused;
        return false;
    }
    TubeModel trial = CopyForStep();
    trial.TracersSetup.reset();
    trial.Tracers.clear();
    T3dPointArray trialPoints;
    T3dVectorArray firstVelocities;
    trial.StepFrames(dt, nullptr, &trialPoints, &firstVelocities);
    trial.UpdateSystemMatrix();
    if (trial.SolveSystem() != SolveStatus::Solved) {
        status = StepStatus::Singular;
        return false;
    }
    // A target without ribs moved with a zero velocity and keeps it.
    const std::size_t moved = FreeFrames.size();
    std::vector<T3dPoint> points;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < trialPoints.size(); ++i) {
        const TVortexFrame& frame =
            i < moved ? FreeFrames[i] : VortexFrames[SheddingFrames[i - moved].VortexIndex];
        if (!frame.Ribs.empty()) {
            points.push_back(trialPoints[i]);
            which.push_back(i);
        }
    }
    std::vector<T3dVector> second(points.size());
    trial.SampleVelocities(points, second);
    T3dVectorArray mean(trialPoints.size(), MakeVector(0, 0, 0));
    for (std::size_t j = 0; j < which.size(); ++j) {
        const T3dVector& a = firstVelocities[which[j]];
        const T3dVector& b = second[j];
        mean[which[j]] = MakeVector((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
    }
    StepFrames(dt, &mean, nullptr, nullptr);
    return true;
}

}  // namespace tarvelon
