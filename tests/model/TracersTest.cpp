// Passive tracers: where a source releases them and how many, capture and
// escape in the frozen field of a run's start, the same bits for any number
// of threads, the random walk's generator and its spread, and the checks of
// a setup.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <set>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

constexpr Real kDt = 0.04L;

TracerSetup Source(TracerSourceKind kind, Real distance, Real radius, std::int64_t count) {
    TracerSetup s;
    s.sources = {TracerSource{kind, distance, radius}};
    s.count = count;
    return s;
}

TubeModel Built(const TubeParams& p, EvaluationMode mode = EvaluationMode::Packed) {
    std::optional<TubeModel> m = TubeModel::Build(p, mode);
    EXPECT_TRUE(m);
    return std::move(*m);
}

// A step in the field of the run's start: the frames moved and shed by the
// step are thrown away again and the circulations put back, so every step
// sees the same field.
void FrozenStep(TubeModel& m, const TFloatArray& gammas) {
    ASSERT_TRUE(m.MakeTimeStep(kDt));
    m.FreeFrames.clear();
    m.FreeFrameOrigins.clear();
    m.FreeFrameMoves.clear();
    m.Gammas = gammas;
}

bool SameTracers(const std::vector<Tracer>& a, const std::vector<Tracer>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].releaseStep != b[i].releaseStep ||
            !SameBits(a[i].releaseTime, b[i].releaseTime) || !SameBits(a[i].p.x, b[i].p.x) ||
            !SameBits(a[i].p.y, b[i].p.y) || !SameBits(a[i].p.z, b[i].p.z)) {
            return false;
        }
    }
    return true;
}

Real Radius(const T3dPoint& p) {
    return std::sqrt(p.y * p.y + p.z * p.z);
}

TEST(TracersTest, SourcesReleaseOnTheirPatterns) {
    const TubeParams p;
    const Real face = p.TubeLength / 2;
    constexpr std::int64_t n = 400;
    // A disk: every point on it, distinct, about half of them within the
    // radius that halves its area, and the next release turned.
    {
        const TracerSource disk{TracerSourceKind::Disk, 0.1L, 0.3L};
        std::set<std::pair<Real, Real>> seen;
        int inner = 0;
        for (std::int64_t j = 0; j < n; ++j) {
            const T3dPoint q = TracerReleasePoint(disk, p, j, n, 0);
            EXPECT_EQ(q.x, face + 0.1L);
            EXPECT_LT(Radius(q), 0.3L);
            inner += Radius(q) < 0.3L / std::sqrt(Real(2));
            seen.insert({q.y, q.z});
        }
        EXPECT_EQ(seen.size(), std::size_t{n});
        EXPECT_NEAR(inner, n / 2, 2);
        const T3dPoint first = TracerReleasePoint(disk, p, 0, n, 0);
        const T3dPoint turned = TracerReleasePoint(disk, p, 0, n, 1);
        EXPECT_NEAR(Radius(first), Radius(turned), 1e-15L);
        EXPECT_GT(std::fabs(first.y - turned.y), 1e-3L);
    }
    // A ring: every point at its radius, at even azimuths.
    {
        const TracerSource ring{TracerSourceKind::Ring, 0.2L, 0.25L};
        for (std::int64_t j = 0; j < 8; ++j) {
            const T3dPoint q = TracerReleasePoint(ring, p, j, 8, 0);
            EXPECT_EQ(q.x, face + 0.2L);
            EXPECT_NEAR(Radius(q), 0.25L, 1e-15L);
            const Real angle = Pi / 4 * Real(j);
            EXPECT_NEAR(q.y, 0.25L * std::cos(angle), 1e-15L) << j;
            EXPECT_NEAR(q.z, 0.25L * std::sin(angle), 1e-15L) << j;
        }
    }
    const T3dPoint point = TracerReleasePoint({TracerSourceKind::Point, 0.3L, 0}, p, 5, 9, 3);
    EXPECT_EQ(point.x, face + 0.3L);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(point.z, 0);
}

// How many are released: N at every step that starts at or after T, or N
// once; each with the next id and the step and time of its release.
TEST(TracersTest, ReleasesCountAsSetUp) {
    const struct {
        bool atOnce;
        Real from;
        std::int64_t released;  // after 6 steps of 0.04 s
    } cases[] = {{false, 0, 6 * 7}, {false, 0.1L, 3 * 7}, {true, 0, 7}, {true, 0.1L, 7}};
    TubeParams p;
    p.HasInflow = false;
    const TubeModel start = Built(p);
    for (const auto& c : cases) {
        TubeModel m = start;
        TracerSetup s = Source(TracerSourceKind::Disk, 2, 0.3L, 7);
        s.atOnce = c.atOnce;
        s.from = c.from;
        m.SetTracers(s);
        for (int i = 0; i < 6; ++i) {
            FrozenStep(m, start.Gammas);
        }
        const CaptureFigures f = m.CaptureFiguresNow();
        EXPECT_EQ(f.released, c.released) << c.atOnce << " " << c.from;
        EXPECT_EQ(f.inFlight, c.released);
        EXPECT_FALSE(f.eta.has_value());
        ASSERT_FALSE(m.Tracers.empty());
        for (std::size_t i = 0; i < m.Tracers.size(); ++i) {
            EXPECT_EQ(m.Tracers[i].id, std::int64_t(i));
        }
        const Tracer& first = m.Tracers.front();
        EXPECT_EQ(first.releaseStep, c.from > 0 ? 3 : 0);
        EXPECT_EQ(first.releaseTime, c.from > 0 ? 3 * kDt : Real(0));
    }
    // A run's start empties them; so does a new setup.
    TubeModel m = start;
    m.SetTracers(Source(TracerSourceKind::Point, 1, 0, 3));
    FrozenStep(m, start.Gammas);
    ASSERT_EQ(m.Tracers.size(), 3u);
    ASSERT_EQ(m.ResetRun(), SolveStatus::Solved);
    EXPECT_TRUE(m.Tracers.empty());
    EXPECT_EQ(SumTracerTotals(m.TracerCounts), TracerTotals{});
    EXPECT_TRUE(m.TracersSetup.has_value());
}

// In the field of the run's start without the supply ring: a tracer on the
// axis near the face is drawn in; against a stream, one beyond the axis's
// stagnation point is carried away; one across the wall's face, near its
// end, is never let into the wall.
TEST(TracersTest, CapturedNearTheFaceEscapedFarOutAgainstAStream) {
    const struct {
        Real stream, distance;
        bool captured;
    } cases[] = {
        {0, 0.05L, true}, {1, 0.05L, true}, {2, 0.02L, true}, {1, 0.8L, false}, {2, 0.5L, false}};
    for (const auto& c : cases) {
        TubeParams p;
        p.HasInflow = false;
        p.StreamSpeed = c.stream;
        TubeModel m = Built(p);
        const TFloatArray gammas = m.Gammas;
        TracerSetup s = Source(TracerSourceKind::Point, c.distance, 0, 1);
        s.atOnce = true;
        s.escapeRadius = 1.5L;
        ASSERT_TRUE(CheckTracerSetup(s, p).ok());
        m.SetTracers(s);
        int steps = 0;
        while (!m.Tracers.empty() || steps == 0) {
            FrozenStep(m, gammas);
            ASSERT_LT(++steps, 200) << c.stream << " " << c.distance;
        }
        const CaptureFigures f = m.CaptureFiguresNow();
        EXPECT_EQ(f.captured, c.captured ? 1 : 0) << c.stream << " " << c.distance;
        EXPECT_EQ(f.escaped, c.captured ? 0 : 1) << c.stream << " " << c.distance;
        ASSERT_TRUE(f.eta.has_value());
        EXPECT_EQ(*f.eta, c.captured ? 1 : 0);
        EXPECT_EQ(*f.error, 0);
    }
}

TEST(TracersTest, NoTracerEntersTheWall) {
    // A ring just off the wall's face, with a walk, in the suction's field:
    // after every step no tracer lies within the wall.
    TubeParams p;
    p.HasInflow = false;
    TubeModel m = Built(p, EvaluationMode::Double);
    const TFloatArray gammas = m.Gammas;
    TracerSetup s = Source(TracerSourceKind::Ring, 0.03L, 0.3L, 30);
    s.diffusivity = 1e-4L;
    ASSERT_TRUE(CheckTracerSetup(s, p).ok());
    m.SetTracers(s);
    for (int i = 0; i < 15; ++i) {
        FrozenStep(m, gammas);
        for (const Tracer& t : m.Tracers) {
            const Real r = Radius(t.p);
            const bool inWall =
                std::fabs(t.p.x) < p.TubeLength / 2 && p.TubeRadius < r && r < p.TubeRadiusOuter;
            ASSERT_FALSE(inWall) << i << " " << t.id << " " << t.p.x << " " << r;
        }
    }
    EXPECT_GT(SumTracerTotals(m.TracerCounts).captured, 0);
}

// A whole run with tracers: the same bits on one thread and two, in the
// exact mode and the fast one.
TEST(TracersTest, OneAndTwoThreadsGiveTheSameBits) {
    const int saved = omp_get_max_threads();
    for (const EvaluationMode mode : {EvaluationMode::Packed, EvaluationMode::Double}) {
        const auto run = [mode](int threads) {
            omp_set_num_threads(threads);
            TubeParams p;
            p.StreamSpeed = 1;
            TubeModel m = Built(p, mode);
            TracerSetup s = Source(TracerSourceKind::Disk, 0.1L, 0.4L, 20);
            s.diffusivity = 1e-3L;
            s.seed = 11;
            m.SetTracers(s);
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(m.RunStep(kDt), StepStatus::Done);
            }
            return m;
        };
        const TubeModel one = run(1);
        const TubeModel two = run(2);
        omp_set_num_threads(saved);
        EXPECT_EQ(one.TracerCounts, two.TracerCounts);
        EXPECT_GT(SumTracerTotals(one.TracerCounts).captured, 0);
        ASSERT_FALSE(one.Tracers.empty());
        EXPECT_TRUE(SameTracers(one.Tracers, two.Tracers)) << EvaluationModeName(mode);
    }
}

TEST(TracersTest, TheGeneratorIsKeyedBySeedIdAndStep) {
    const T3dVector a = TracerGaussians(7, 12, 3);
    const T3dVector b = TracerGaussians(7, 12, 3);
    EXPECT_TRUE(SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z));
    for (const T3dVector& other :
         {TracerGaussians(8, 12, 3), TracerGaussians(7, 13, 3), TracerGaussians(7, 12, 4)}) {
        EXPECT_NE(a.x, other.x);
        EXPECT_NE(a.z, other.z);
    }
    // Uniforms in (0, 1] with the mean and variance of a uniform (2 % on
    // 20 000 draws is some six of their standard errors).
    Real sum = 0, squares = 0;
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i) {
        const Real u = TracerUniform(1, i, 1, 0);
        ASSERT_GT(u, 0);
        ASSERT_LE(u, 1);
        sum += u;
        squares += u * u;
    }
    EXPECT_NEAR(sum / n, 0.5L, 0.01L);
    EXPECT_NEAR(squares / n - (sum / n) * (sum / n), 1.0L / 12, 0.002L);
}

// In a still tube (no suction, no ring, no stream: every circulation 0) the
// tracers only walk: after time t each component of the displacement has a
// variance near 2 D t (2000 tracers: the estimate's standard error is some
// 3.2 %, the tolerance 15 %); the same seed gives the same bits, another
// seed other places.
TEST(TracersTest, TheWalkSpreadsAsDiffusionAndRepeatsForItsSeed) {
    TubeParams p;
    p.HasInflow = false;
    p.TubeSpeed = 0;
    p.H = 0.05L;
    const TubeModel start = Built(p, EvaluationMode::Double);
    constexpr Real d = 0.01L;
    constexpr int steps = 10;
    constexpr std::size_t n = 2000;
    const auto walk = [&](std::uint64_t seed) {
        TubeModel m = start;
        TracerSetup s = Source(TracerSourceKind::Point, 2, 0, n);
        s.atOnce = true;
        s.diffusivity = d;
        s.seed = seed;
        s.escapeRadius = 100;
        m.SetTracers(s);
        for (int i = 0; i < steps; ++i) {
            FrozenStep(m, start.Gammas);
        }
        return m.Tracers;
    };
    const std::vector<Tracer> a = walk(5);
    ASSERT_EQ(a.size(), n);
    const Real x0 = p.TubeLength / 2 + 2;
    const Real expected = 2 * d * kDt * steps;
    Real mean[3] = {}, var[3] = {};
    for (const Tracer& t : a) {
        const Real dx[3] = {t.p.x - x0, t.p.y, t.p.z};
        for (int c = 0; c < 3; ++c) {
            mean[c] += dx[c] / n;
            var[c] += dx[c] * dx[c] / n;
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(var[c] / expected, 1, 0.15L) << c;
        // The mean within four of its standard errors.
        EXPECT_LT(std::fabs(mean[c]), 4 * std::sqrt(expected / n)) << c;
    }
    EXPECT_TRUE(SameTracers(a, walk(5)));
    const std::vector<Tracer> other = walk(6);
    ASSERT_EQ(other.size(), a.size());
    EXPECT_NE(a[0].p.x, other[0].p.x);
    EXPECT_NE(a[n - 1].p.y, other[n - 1].p.y);
}

TEST(TracersTest, ChecksRefuseBadSetups) {
    const TubeParams p;  // L = 1, bore 0.2, outer 0.5, H = 0.02
    const auto with = [](auto change) {
        TracerSetup s = Source(TracerSourceKind::Disk, 0.2L, 0.3L, 10);
        change(s);
        return s;
    };
    const struct {
        TracerSetup setup;
        const char* message;  // null: accepted
    } cases[] = {
        {with([](TracerSetup&) {}), nullptr},
        {with([](TracerSetup& s) { s.sources[0].distance = -0.1L; }), "Расстояние источника"},
        {with([](TracerSetup& s) { s.sources[0].distance = NAN; }), "Расстояние источника"},
        {with([](TracerSetup& s) { s.sources[0].radius = 0; }), "Радиус источника"},
        {with([](TracerSetup& s) {
             s.sources = {{TracerSourceKind::Point, 0.2L, 0}};
         }),
         nullptr},
        // On the face itself: a disk reaching the wall, a ring on it.
        {with([](TracerSetup& s) { s.sources[0].distance = 0.01L; }), "стенке трубы"},
        {with([](TracerSetup& s) {
             s.sources = {{TracerSourceKind::Ring, 0.01L, 0.35L}};
         }),
         "стенке трубы"},
        {with([](TracerSetup& s) {
             s.sources = {{TracerSourceKind::Ring, 0.01L, 0.1L}};
         }),
         nullptr},
        {with([](TracerSetup& s) {
             s.sources = {{TracerSourceKind::Disk, 0.01L, 0.1L}};
         }),
         nullptr},
        {with([](TracerSetup& s) { s.count = 0; }), "Число меченых частиц"},
        {with([](TracerSetup& s) { s.count = kMaxTracersPerRelease + 1; }), "Число меченых"},
        {with([](TracerSetup& s) { s.from = -1; }), "Время начала выпуска"},
        {with([](TracerSetup& s) { s.diffusivity = -1e-5L; }), "Коэффициент диффузии"},
        {with([](TracerSetup& s) { s.diffusivity = INFINITY; }), "Коэффициент диффузии"},
        {with([](TracerSetup& s) { s.captureDepth = 0; }), "Глубина улавливания"},
        {with([](TracerSetup& s) { s.captureDepth = 0.5L; }), "Глубина улавливания"},
        {with([](TracerSetup& s) { s.captureDepth = 0.49L; }), nullptr},
        // The control sphere must hold the source: sqrt(0.2^2 + 0.3^2) = 0.36.
        {with([](TracerSetup& s) { s.escapeRadius = 0.35L; }), "Радиус ухода"},
        {with([](TracerSetup& s) { s.escapeRadius = 0.37L; }), nullptr},
        {with([](TracerSetup& s) { s.timeLimit = 0; }), "Предельный возраст"},
    };
    for (const auto& c : cases) {
        const Result<TracerSetup> r = CheckTracerSetup(c.setup, p);
        if (c.message == nullptr) {
            EXPECT_TRUE(r.ok()) << r.message();
        } else {
            ASSERT_FALSE(r.ok()) << c.message;
            EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
        }
    }
}

TEST(TracersTest, SourcesReadFromText) {
    const struct {
        const char* text;
        bool ok;
        TracerSourceKind kind;
        Real distance, radius;
    } cases[] = {
        {"point:0.3", true, TracerSourceKind::Point, 0.3L, 0},
        {"disk:0.2,0.15", true, TracerSourceKind::Disk, 0.2L, 0.15L},
        {"ring:1,0.5", true, TracerSourceKind::Ring, 1, 0.5L},
        {"point", false, {}, 0, 0},
        {"point:x", false, {}, 0, 0},
        {"disk:0.2", false, {}, 0, 0},
        {"disk:0.2,", false, {}, 0, 0},
        {"cone:1,1", false, {}, 0, 0},
        {"", false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const Result<TracerSource> s = ReadTracerSource(c.text);
        ASSERT_EQ(s.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s->kind, c.kind);
            EXPECT_EQ(s->distance, c.distance);
            EXPECT_EQ(s->radius, c.radius);
            EXPECT_EQ(TracerSourceText(*s), c.text);
        }
    }
}

TEST(TracersTest, FiguresOfTheCounts) {
    const CaptureFigures none = MakeCaptureFigures({5, 0, 0}, 5);
    EXPECT_FALSE(none.eta.has_value());
    EXPECT_FALSE(none.error.has_value());
    const CaptureFigures f = MakeCaptureFigures({100, 30, 10}, 60);
    EXPECT_EQ(f.inFlight, 60);
    EXPECT_EQ(*f.eta, 0.75L);
    EXPECT_NEAR(*f.error, std::sqrt(0.75L * 0.25L / 40), 1e-18L);
}

// Tracers are passive: the sources of one run move exactly as each would
// alone (without the random walk, whose keys are the ids).
TEST(TracersTest, TheSourcesOfOneRunMoveAsEachAlone) {
    TubeParams p;
    p.HasInflow = false;
    const std::vector<TracerSource> sources = {{TracerSourceKind::Point, 0.03L, 0},
                                               {TracerSourceKind::Disk, 0.3L, 0.25L}};
    TracerSetup both = Source(TracerSourceKind::Point, 0, 0, 3);
    both.sources = sources;
    TubeModel together = Built(p);
    together.SetTracers(both);
    std::vector<TubeModel> alone;
    for (const TracerSource& s : sources) {
        TracerSetup one = both;
        one.sources = {s};
        alone.push_back(Built(p));
        alone.back().SetTracers(one);
    }
    for (int step = 0; step < 12; ++step) {
        ASSERT_EQ(together.RunStep(kDt), StepStatus::Done);
        for (TubeModel& m : alone) {
            ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
        }
    }
    std::int64_t lastId = -1;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        EXPECT_EQ(together.TracerCounts[s], alone[s].TracerCounts[0]) << s;
        EXPECT_EQ(together.CaptureFiguresOf(s).inFlight, alone[s].CaptureFiguresNow().inFlight);
        std::vector<Tracer> mine;
        for (const Tracer& t : together.Tracers) {
            if (t.source == static_cast<std::int32_t>(s)) {
                mine.push_back(t);
            }
        }
        ASSERT_EQ(mine.size(), alone[s].Tracers.size()) << s;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const T3dPoint &a = mine[i].p, &b = alone[s].Tracers[i].p;
            EXPECT_TRUE(SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z)) << s;
        }
    }
    for (const Tracer& t : together.Tracers) {
        EXPECT_GT(t.id, lastId);
        lastId = t.id;
    }
    // The near point's first tracers are captured by now.
    EXPECT_GT(together.TracerCounts[0].captured, 0);
    EXPECT_EQ(SumTracerTotals(together.TracerCounts).released, 2 * 3 * 12);
}

// Without diffusion, in the frozen field of a tube without the supply ring,
// a tracer released on the axis is captured exactly when the axial velocity
// points to the tube all the way to the end face, so X50 of a row of point
// sources lies within one spacing of the stagnation point on the axis.
TEST(TracersTest, FrozenFieldX50IsTheStagnationPointOnTheAxis) {
    for (const Real stream : {0.5L, 1.5L}) {
        TubeParams p;
        p.HasInflow = false;
        p.StreamSpeed = stream;
        const TubeModel m = Built(p);
        const Real face = p.TubeLength / 2;
        // The stagnation point: where the signed axial velocity turns from
        // towards the tube (negative) to along the stream, scanned finely.
        Real stagnation = -1;
        for (Real x = 0.005L; x < 2; x += 0.001L) {
            if (m.VelocityAt(MakePoint(face + x, 0, 0)).x > 0) {
                stagnation = x;
                break;
            }
        }
        ASSERT_GT(stagnation, 0) << stream;
        const Real spacing = 0.025L;
        TracerSetup s = Source(TracerSourceKind::Point, 0, 0, 1);
        s.sources = SourcesAlong(s.sources[0], spacing, 40 * spacing, 40);
        s.escapeRadius = 3;
        ASSERT_TRUE(CheckTracerSetup(s, p).ok());
        const std::vector<CaptureFigures> figures = m.FrozenCapture(s, kDt, 2000);
        ASSERT_EQ(figures.size(), s.sources.size());
        std::vector<Real> x;
        for (std::size_t i = 0; i < figures.size(); ++i) {
            const Real d = s.sources[i].distance;
            x.push_back(d);
            if (std::fabs(d - stagnation) > spacing) {
                EXPECT_EQ(figures[i].captured, d < stagnation ? 1 : 0) << stream << " " << d;
                EXPECT_EQ(figures[i].escaped, d < stagnation ? 0 : 1) << stream << " " << d;
            }
        }
        const std::optional<CaptureDistanceFit> fit = FitCaptureDistance(x, figures);
        ASSERT_TRUE(fit) << stream;
        EXPECT_TRUE(fit->midpoint);
        EXPECT_LE(std::fabs(fit->x50 - stagnation), spacing) << stream << " " << stagnation;
        EXPECT_LE(fit->low, stagnation + spacing / 2);
        EXPECT_GE(fit->high, stagnation - spacing / 2);
    }
}

CaptureFigures Counted(std::int64_t captured, std::int64_t escaped) {
    return MakeCaptureFigures({captured + escaped, captured, escaped}, 0);
}

TEST(TracersTest, CaptureDistanceFromTheFiguresAgainstDistance) {
    const std::vector<Real> x = {1, 2, 3, 4, 5};
    // All or nothing: the midpoint of the step, the step for its interval;
    // distances where nothing is decided yet do not count.
    {
        const std::optional<CaptureDistanceFit> f = FitCaptureDistance(
            x, {Counted(5, 0), Counted(0, 0), Counted(5, 0), Counted(0, 5), Counted(0, 5)});
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->midpoint);
        EXPECT_EQ(f->x50, 3.5L);
        EXPECT_EQ(f->low, 3);
        EXPECT_EQ(f->high, 4);
    }
    // No X50 within the distances, or too few figures.
    const std::vector<std::vector<CaptureFigures>> none = {
        {Counted(5, 0), Counted(5, 0), Counted(5, 0), Counted(5, 0), Counted(5, 0)},
        {Counted(0, 3), Counted(0, 3), Counted(0, 3), Counted(0, 3), Counted(0, 3)},
        {Counted(3, 1), Counted(0, 0), Counted(0, 0), Counted(0, 0), Counted(0, 0)},
    };
    for (const auto& figures : none) {
        EXPECT_FALSE(FitCaptureDistance(x, figures));
    }
    // Counts drawn exactly from a logistic curve give its X50 back, inside a
    // narrow interval.
    {
        const Real x50 = 2.7L, width = 0.6L;
        std::vector<CaptureFigures> figures;
        for (const Real d : x) {
            const Real eta = 1 / (1 + std::exp((d - x50) / width));
            const std::int64_t n = 100000;
            const auto c = static_cast<std::int64_t>(std::llround(eta * n));
            figures.push_back(Counted(c, n - c));
        }
        const std::optional<CaptureDistanceFit> f = FitCaptureDistance(x, figures);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->midpoint);
        EXPECT_NEAR(f->x50, x50, 1e-3L);
        EXPECT_NEAR(f->b, 1 / width, 1e-2L);
        EXPECT_LT(f->low, x50);
        EXPECT_GT(f->high, x50);
        EXPECT_LT(f->high - f->low, 0.02L);
        // The counts fit: a dispersion about 1 (rounding to whole counts
        // alone), nothing widened.
        EXPECT_EQ(f->dof, 3);
        EXPECT_FALSE(f->poorFit);
        EXPECT_LT(f->dispersion, 1);
    }
    // eta that levels off at about 0.24 beyond 0.4 m, as with a stream: no
    // logistic curve to 0 describes it. The fit says so, and its interval
    // widens by the square root of the dispersion, far beyond the width the
    // binomial counts alone would give (+-0.004 m).
    {
        const std::vector<Real> far{0.1L, 0.2L, 0.3L, 0.4L, 0.5L, 0.6L, 0.7L, 0.8L};
        const std::int64_t n = 2000;
        std::vector<CaptureFigures> figures;
        for (const Real eta : {0.97L, 0.8L, 0.45L, 0.26L, 0.24L, 0.24L, 0.23L, 0.24L}) {
            const auto c = static_cast<std::int64_t>(std::llround(eta * n));
            figures.push_back(Counted(c, n - c));
        }
        const std::optional<CaptureDistanceFit> f = FitCaptureDistance(far, figures);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->dof, 6);
        EXPECT_TRUE(f->poorFit);
        EXPECT_GT(f->dispersion, 10);
        EXPECT_GT(f->high - f->low, 0.05L) << f->low << " " << f->high;
        // Centred on X50 as before.
        EXPECT_NEAR((f->low + f->high) / 2, f->x50, 1e-12L);
    }
    // Few noisy counts: a wide interval about the crossing.
    {
        const std::optional<CaptureDistanceFit> f = FitCaptureDistance(
            x, {Counted(10, 0), Counted(8, 2), Counted(4, 6), Counted(5, 5), Counted(0, 10)});
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->midpoint);
        EXPECT_GT(f->x50, 2.5L);
        EXPECT_LT(f->x50, 4);
        EXPECT_LT(f->low, f->x50 - 0.1L);
        EXPECT_GT(f->high, f->x50 + 0.1L);
    }
}

TEST(TracersTest, ARowOfDistancesReadFromText) {
    const TracerSource ring{TracerSourceKind::Ring, 7, 0.3L};
    const Result<std::vector<TracerSource>> row = ReadCaptureDistances("0.1,0.5,5", ring);
    ASSERT_TRUE(row.ok()) << row.message();
    ASSERT_EQ(row->size(), 5U);
    EXPECT_EQ((*row)[0].distance, 0.1L);
    EXPECT_EQ((*row)[4].distance, 0.5L);
    EXPECT_NEAR((*row)[2].distance, 0.3L, 1e-18L);
    for (const TracerSource& s : *row) {
        EXPECT_EQ(s.kind, TracerSourceKind::Ring);
        EXPECT_EQ(s.radius, 0.3L);
    }
    for (const char* bad :
         {"0.5,0.1,5", "0.1,0.5,1", "0.1,0.5,1001", "0.1,0.5", "a,0.5,3", "0.1,0.5,2.5", ""}) {
        const Result<std::vector<TracerSource>> r = ReadCaptureDistances(bad, ring);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.message().find("X0,X1,N"), std::string::npos) << r.message();
    }
}

}  // namespace
}  // namespace tarvelon
