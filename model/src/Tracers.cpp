// Passive tracers: their setup and its checks, the release pattern, the
// counter-based generator and the figures. Their step is in TimeStep.cpp.
#include "tarvelon/model/Tracers.h"

#include <cmath>
#include <string>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

// Handles passive tracer sources from text to results. ReadTracerSource and ReadCaptureDistances
// turn text into sources, and CheckTracerSetup tests a whole setup against the tube before use.
// TracerReleasePoint places each particle from its number and batch, while TracerUniform and
// TracerGaussians derive random numbers from seed, particle and step alone, with no stored
// generator state. TubeModel holds the accepted setup beside its per-source counts, which a new
// setup resets. Those counts become capture shares in MakeCaptureFigures, and FitCaptureDistance
// finds the distance at which half the decided particles are captured.
bool SameOptional(const std::optional<Real>& a, const std::optional<Real>& b) {
    // The has_value comparison comes first, so by the time both are dereferenced either both hold
    // a value or the test has already ended.
    return a.has_value() == b.has_value() && (!a || SameBits(*a, *b));
}

// The golden angle, pi (3 - sqrt 5).
const Real kGoldenAngle = Pi * (3 - std::sqrt(Real(5)));

// SplitMix64's finalizer: a bijection of 64-bit words whose every output bit
// depends on every input bit.
std::uint64_t Mix(std::uint64_t z) {
    // Zero would pass through the shifts and products below unchanged; the added constant makes a
    // zero word mix like the others. The sum and products wrap modulo 2^64.
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

bool Finite(Real v) {
    return std::isfinite(v);
}

}  // namespace

// Sources are compared in order, so the same sources listed differently make unequal setups. An
// unset optional also differs from one set to the very value its default would give.
bool TracerSetup::operator==(const TracerSetup& o) const {
    if (sources.size() != o.sources.size()) {
        return false;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const TracerSource& a = sources[i];
        const TracerSource& b = o.sources[i];
        if (a.kind != b.kind || !SameBits(a.distance, b.distance) ||
            !SameBits(a.radius, b.radius)) {
            return false;
        }
    }
    return count == o.count && atOnce == o.atOnce && SameBits(from, o.from) &&
           SameBits(diffusivity, o.diffusivity) && seed == o.seed &&
           SameOptional(captureDepth, o.captureDepth) &&
           SameOptional(escapeRadius, o.escapeRadius) && SameOptional(timeLimit, o.timeLimit);
}

// The default is worked out from the tube at each call, not stored. A tube of length 2 gives 0.5,
// inside the limit of 1 that CheckTracerSetup puts on an explicit depth.
Real TracerSetup::CaptureDepth(const TubeParams& p) const {
    return captureDepth ? *captureDepth : p.TubeLength / 4;
}

Real TracerSetup::EscapeRadius(const TubeParams& p) const {
    return escapeRadius ? *escapeRadius : kDefaultEscapeLengths * p.TubeLength;
}

TracerTotals SumTracerTotals(const std::vector<TracerTotals>& perSource) {
    TracerTotals sum;
    for (const TracerTotals& t : perSource) {
        sum.released += t.released;
        sum.captured += t.captured;
        sum.escaped += t.escaped;
    }
    return sum;
}

// Copies kind n times, replacing only the distance, with both ends included: 0 to 3 with n = 4
// gives 0, 1, 2, 3. An n of zero or less gives an empty list.
std::vector<TracerSource> SourcesAlong(const TracerSource& kind, Real x0, Real x1, std::int32_t n) {
    std::vector<TracerSource> out;
    for (std::int32_t i = 0; i < n; ++i) {
        TracerSource s = kind;
        // A single source sits at x0; the general formula would divide zero by zero there.
        s.distance = n == 1 ? x0 : x0 + (x1 - x0) * Real(i) / Real(n - 1);
        out.push_back(s);
    }
    return out;
}

// The capture share counts decided particles only, those captured or escaped. With 30 captured, 10
// escaped and 60 in flight, eta is 30/40 = 0.75 and its error sqrt(0.75 * 0.25 / 40), about 0.068.
CaptureFigures MakeCaptureFigures(const TracerTotals& t, std::size_t inFlight) {
    CaptureFigures f;
    f.released = t.released;
    f.captured = t.captured;
    f.escaped = t.escaped;
    f.inFlight = static_cast<std::int64_t>(inFlight);
    const std::int64_t done = t.captured + t.escaped;
    if (done > 0) {
        const Real eta = Real(t.captured) / Real(done);
        f.eta = eta;
        // The binomial standard error; it comes out as zero when all or none of the decided
        // particles were captured, however few they are.
        f.error = std::sqrt(eta * (1 - eta) / Real(done));
    }
    return f;
}

std::optional<CaptureDistanceFit> FitCaptureDistance(const std::vector<Real>& x,
                                                     const std::vector<CaptureFigures>& figures) {
    // The distances with counts, their captured and decided numbers.
    std::vector<Real> xs, c, n;
    for (std::size_t i = 0; i < x.size() && i < figures.size(); ++i) {
        const Real decided = Real(figures[i].captured + figures[i].escaped);
        if (decided > 0) {
            xs.push_back(x[i]);
            c.push_back(Real(figures[i].captured));
            n.push_back(decided);
        }
    }
    const std::size_t m = xs.size();
    if (m < 2) {
        return std::nullopt;
    }
    bool anyPartial = false, anyCaught = false, anyMissed = false;
    for (std::size_t i = 0; i < m; ++i) {
        anyPartial = anyPartial || (c[i] > 0 && c[i] < n[i]);
        anyCaught = anyCaught || c[i] > 0;
        anyMissed = anyMissed || c[i] < n[i];
    }
    if (!anyCaught || !anyMissed) {
        return std::nullopt;
    }
    if (!anyPartial) {
        // All or nothing at each distance: a step from 1 to 0 between two
        // neighbours gives their midpoint; any other pattern goes to the fit.
        std::size_t lastCaught = 0, firstMissed = m;
        for (std::size_t i = 0; i < m; ++i) {
            if (c[i] > 0) {
                lastCaught = i;
            }
            if (c[i] == 0 && firstMissed == m) {
                firstMissed = i;
            }
        }
        if (lastCaught + 1 == firstMissed) {
            CaptureDistanceFit f;
            f.midpoint = true;
            f.low = xs[lastCaught];
            f.high = xs[firstMissed];
            f.x50 = (f.low + f.high) / 2;
            return f;
        }
    }
    // Newton's method on the log-likelihood of logit(1 - eta) = a + b x,
    // from the straight line through the ends, halving the step while the
    // likelihood falls. x is centred and scaled for the conditioning.
    Real centre = 0;
    for (const Real v : xs) {
        centre += v;
    }
    centre /= Real(m);
    const Real scale = (xs.back() - xs.front()) > 0 ? (xs.back() - xs.front()) : Real(1);
    std::vector<Real> u(m);
    for (std::size_t i = 0; i < m; ++i) {
        u[i] = (xs[i] - centre) / scale;
    }
    const auto logLikelihood = [&](Real a, Real b) {
        Real sum = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const Real z = a + b * u[i];
            // log eta = -log(1 + e^z), log(1 - eta) = z - log(1 + e^z).
            const Real softplus = z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z));
            sum += -c[i] * softplus + (n[i] - c[i]) * (z - softplus);
        }
        return sum;
    };
    Real a = 0, b = 4;
    Real ll = logLikelihood(a, b);
    Real haa = 0, hab = 0, hbb = 0;
    bool converged = false;
    for (int iteration = 0; iteration < 100; ++iteration) {
        Real ga = 0, gb = 0;
        haa = hab = hbb = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const Real z = a + b * u[i];
            const Real missed = 1 / (1 + std::exp(-z));  // 1 - eta
            const Real r = (n[i] - c[i]) - n[i] * missed;
            const Real w = n[i] * missed * (1 - missed);
            ga += r;
            gb += r * u[i];
            haa += w;
            hab += w * u[i];
            hbb += w * u[i] * u[i];
        }
        const Real det = haa * hbb - hab * hab;
        if (!(det > 0)) {
            break;
        }
        Real da = (hbb * ga - hab * gb) / det;
        Real db = (haa * gb - hab * ga) / det;
        Real next = logLikelihood(a + da, b + db);
        for (int halving = 0; halving < 30 && !(next >= ll); ++halving) {
            da /= 2;
            db /= 2;
            next = logLikelihood(a + da, b + db);
        }
        if (!(next >= ll)) {
            break;
        }
        a += da;
        b += db;
        const Real gain = next - ll;
        ll = next;
        if (gain < 1e-12L * (1 + std::fabs(ll)) && std::fabs(da) + std::fabs(db) < 1e-9L) {
            converged = true;
            break;
        }
    }
    if (!converged || !(b != 0) || !std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    CaptureDistanceFit f;
    // Pearson's chi-square of the counts against the curve.
    f.dof = static_cast<std::int32_t>(m) - 2;
    if (f.dof > 0) {
        Real chi2 = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const Real missed = 1 / (1 + std::exp(-(a + b * u[i])));
            const Real expected = n[i] * (1 - missed);
            const Real var = n[i] * missed * (1 - missed);
            const Real d = c[i] - expected;
            if (var > 0) {
                chi2 += d * d / var;
            }
        }
        f.dispersion = chi2 / Real(f.dof);
        // The 95 % point of chi-square on k degrees of freedom, by Wilson and
        // Hilferty's cube (within 1 % from k = 1 on), over k.
        const Real k = Real(f.dof);
        const Real cube = 1 - 2 / (9 * k) + 1.6448536269514722L * std::sqrt(2 / (9 * k));
        f.poorFit = f.dispersion > cube * cube * cube;
    }
    const Real widen = f.dispersion > 1 ? std::sqrt(f.dispersion) : Real(1);
    // Back to x: z = a + b (x - centre) / scale.
    f.b = b / scale;
    f.a = a - f.b * centre;
    f.x50 = centre - scale * a / b;
    // Var(-a/b) in u by the delta method with the inverse of the information.
    const Real det = haa * hbb - hab * hab;
    f.low = f.high = f.x50;
    if (det > 0) {
        const Real vaa = hbb / det, vab = -hab / det, vbb = haa / det;
        const Real da = -1 / b, db = a / (b * b);
        const Real var = da * da * vaa + 2 * da * db * vab + db * db * vbb;
        if (var >= 0 && std::isfinite(var)) {
            const Real half = 1.96L * widen * scale * std::sqrt(var);
            f.low = f.x50 - half;
            f.high = f.x50 + half;
        }
    }
    return f;
}

Result<std::vector<TracerSource>> ReadCaptureDistances(std::string_view text,
                                                       const TracerSource& kind) {
    const std::string message =
        Format(Msg("Расстояния источника: X0,X1,N — два числа X0 < X1 и целое N от 2 до %zu"),
               kMaxTracerSources);
    const std::string_view::size_type first = text.find(',');
    // A missing first comma carries npos over to second, so the one test below covers both commas.
    const std::string_view::size_type second =
        first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos) {
        return Failure{message};
    }
    const std::optional<Real> x0 = ParseReal(text.substr(0, first));
    const std::optional<Real> x1 = ParseReal(text.substr(first + 1, second - first - 1));
    const std::optional<std::int32_t> n = ParseInt(text.substr(second + 1));
    // The empty results are ruled out before anything is dereferenced, and n < 2 before the cast,
    // which would turn a negative n into a huge size. A negative X0 passes here and is refused
    // later by CheckTracerSetup.
    if (!x0 || !x1 || !n || !(*x0 < *x1) || *n < 2 ||
        static_cast<std::size_t>(*n) > kMaxTracerSources) {
        return Failure{message};
    }
    return SourcesAlong(kind, *x0, *x1, *n);
}

// Checks only the form of the text, such as "disk:1,0.5"; whether the numbers suit the tube is
// left to CheckTracerSetup.
Result<TracerSource> ReadTracerSource(std::string_view text) {
    const std::string_view::size_type colon = text.find(':');
    const std::string message = Msg("Источник меченых частиц: point:X, disk:X,R или ring:X,R");
    if (colon == std::string_view::npos) {
        return Failure{message};
    }
    const std::string_view kind = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    TracerSource source;
    if (kind == "point") {
        source.kind = TracerSourceKind::Point;
        const std::optional<Real> x = ParseReal(rest);
        if (!x) {
            return Failure{message};
        }
        source.distance = *x;
        return source;
    }
    if (kind != "disk" && kind != "ring") {
        return Failure{message};
    }
    source.kind = kind == "disk" ? TracerSourceKind::Disk : TracerSourceKind::Ring;
    const std::string_view::size_type comma = rest.find(',');
    if (comma == std::string_view::npos) {
        return Failure{message};
    }
    const std::optional<Real> x = ParseReal(rest.substr(0, comma));
    const std::optional<Real> r = ParseReal(rest.substr(comma + 1));
    if (!x || !r) {
        return Failure{message};
    }
    source.distance = *x;
    source.radius = *r;
    return source;
}

// Writes the form ReadTracerSource reads; the two must change together.
std::string TracerSourceText(const TracerSource& s) {
    switch (s.kind) {
        case TracerSourceKind::Point:
            return "point:" + FormatShortest(s.distance);
        case TracerSourceKind::Disk:
            return "disk:" + FormatShortest(s.distance) + "," + FormatShortest(s.radius);
        case TracerSourceKind::Ring:
            break;
    }
    return "ring:" + FormatShortest(s.distance) + "," + FormatShortest(s.radius);
}

namespace {

// The checks of one source, the escape radius it must lie within.
std::optional<std::string> CheckTracerSource(const TracerSource& src, const TubeParams& p,
                                             Real escape) {
    if (!Finite(src.distance) || src.distance < 0) {
        return Msg("Расстояние источника от торца должно быть неотрицательным числом");
    }
    if (src.kind != TracerSourceKind::Point && (!Finite(src.radius) || !(src.radius > 0))) {
        return Msg("Радиус источника должен быть положительным числом");
    }
    // Closer to the face than the wall's margin, a source must not reach into
    // the wall zone round the end of the wall.
    const Real margin = p.H * 1.001L;
    const Real rhoIn = p.TubeRadius - margin;
    const Real rhoOut = p.TubeRadiusOuter + margin;
    // A disk fills every radius up to its own, so it reaches the wall once it exceeds rhoIn, while
    // a ring does so only between the two limits. With limits 0.99 and 1.11, a ring of radius 1.2
    // passes and a disk of 1.2 does not.
    const bool reaches = src.kind == TracerSourceKind::Disk ? src.radius > rhoIn
                         : src.kind == TracerSourceKind::Ring
                             ? rhoIn < src.radius && src.radius < rhoOut
                             : false;
    if (src.distance < margin && reaches) {
        return Msg("Источник меченых частиц лежит в стенке трубы");
    }
    // The distance from the face's centre to the source's farthest point: distance 3 and radius 4
    // give 5, and the escape radius must exceed that, or particles would start already outside.
    const Real reach = std::sqrt(src.distance * src.distance + src.radius * src.radius);
    if (!Finite(escape) || !(escape > reach)) {
        return Msg("Радиус ухода должен быть больше расстояния от центра торца до источника");
    }
    return std::nullopt;
}

}  // namespace

// Returns the setup unchanged, or the first fault found. Unset optionals pass, though a default
// escape radius is still tested against each source.
Result<TracerSetup> CheckTracerSetup(const TracerSetup& s, const TubeParams& p) {
    if (s.sources.empty() || s.sources.size() > kMaxTracerSources) {
        return Failure{
            Format(Msg("Источников меченых частиц должно быть от 1 до %zu"), kMaxTracerSources)};
    }
    const Real escape = s.EscapeRadius(p);
    for (const TracerSource& src : s.sources) {
        if (const std::optional<std::string> fault = CheckTracerSource(src, p, escape)) {
            return Failure{*fault};
        }
    }
    if (s.count < 1 || s.count > kMaxTracersPerRelease) {
        return Failure{
            Format(Msg("Число меченых частиц за выпуск должно быть целым числом от 1 до %lld"),
                   static_cast<long long>(kMaxTracersPerRelease))};
    }
    if (!Finite(s.from) || s.from < 0) {
        return Failure{Msg("Время начала выпуска должно быть неотрицательным числом")};
    }
    if (!Finite(s.diffusivity) || s.diffusivity < 0) {
        return Failure{Msg("Коэффициент диффузии должен быть неотрицательным числом")};
    }
    if (s.captureDepth && (!Finite(*s.captureDepth) || !(*s.captureDepth > 0) ||
                           !(*s.captureDepth < p.TubeLength / 2))) {
        return Failure{
            Msg("Глубина улавливания должна быть больше 0 и меньше половины длины трубы")};
    }
    if (s.timeLimit && (!Finite(*s.timeLimit) || !(*s.timeLimit > 0))) {
        return Failure{Msg("Предельный возраст меченой частицы должен быть положительным числом")};
    }
    return s;
}

// Expects j from 0 to n - 1. The face lies at x = TubeLength / 2, and distances are counted
// outwards from it along the axis.
T3dPoint TracerReleasePoint(const TracerSource& s, const TubeParams& p, std::int64_t j,
                            std::int64_t n, std::int64_t batch) {
    const Real x = p.TubeLength / 2 + s.distance;
    // Turns each batch by a further golden angle, so that successive batches do not retrace the
    // same points of a disk or ring.
    const Real turn = kGoldenAngle * Real(batch);
    switch (s.kind) {
        case TracerSourceKind::Point:
            return MakePoint(x, 0, 0);
        case TracerSourceKind::Disk: {
            // The square root gives each particle an equal share of the area. With n = 4 and
            // radius 1 the radii are about 0.35, 0.61, 0.79 and 0.94; without it they would crowd
            // at the centre.
            const Real r = s.radius * std::sqrt((Real(j) + 0.5L) / Real(n));
            const Real angle = turn + kGoldenAngle * Real(j);
            return MakePoint(x, r * std::cos(angle), r * std::sin(angle));
        }
        case TracerSourceKind::Ring:
            break;
    }
    const Real angle = turn + (2 * Pi) * Real(j) / Real(n);
    return MakePoint(x, s.radius * std::cos(angle), s.radius * std::sin(angle));
}

// Each word is mixed in before the next, so swapping particle and step gives another number. The
// result depends on the arguments alone, so threads may ask in any order.
Real TracerUniform(std::uint64_t seed, std::int64_t id, std::int64_t step, std::uint64_t k) {
    const std::uint64_t key = Mix(
        Mix(Mix(Mix(seed) ^ static_cast<std::uint64_t>(id)) ^ static_cast<std::uint64_t>(step)) ^
        k);
    // The top 53 bits, 1 added: a multiple of 2^-53 in (0, 1].
    return Real((key >> 11) + 1) * 0x1p-53L;
}

T3dVector TracerGaussians(std::uint64_t seed, std::int64_t id, std::int64_t step) {
    // Box-Muller on two pairs of uniforms; the fourth Gaussian goes unused.
    const Real u1 = TracerUniform(seed, id, step, 0);
    // The last argument separates the draws of one particle at one step; a further draw there
    // needs an index beyond 3 to avoid repeating these.
    const Real u2 = TracerUniform(seed, id, step, 1);
    const Real u3 = TracerUniform(seed, id, step, 2);
    const Real u4 = TracerUniform(seed, id, step, 3);
    // The uniforms exclude zero, so the logarithm is finite; the smallest, 2^-53, caps the radius
    // at about 8.6.
    const Real r1 = std::sqrt(-2 * std::log(u1));
    const Real r2 = std::sqrt(-2 * std::log(u3));
    const Real a1 = (2 * Pi) * u2;
    const Real a2 = (2 * Pi) * u4;
    return T3dVector{r1 * std::cos(a1), r1 * std::sin(a1), r2 * std::cos(a2)};
}

// The setup must be stored before the restart, which sizes the counts from it. Nothing is checked
// here, so an unchecked setup would be taken as it is.
void TubeModel::SetTracers(const std::optional<TracerSetup>& setup) {
    TracersSetup = setup;
    RestartTracers();
}

void TubeModel::RestartTracers() {
    Tracers.clear();
    TracersFinished.clear();
    // One fresh total per source, in the order of the sources; without a setup the list is empty.
    TracerCounts.assign(TracersSetup ? TracersSetup->sources.size() : 0, TracerTotals{});
}

// Counts the particles in flight by a pass over all of them at each call. A source index outside
// the counts throws from at(), as does any index when no setup is present.
CaptureFigures TubeModelState::CaptureFiguresOf(std::size_t source) const {
    std::size_t inFlight = 0;
    for (const Tracer& t : Tracers) {
        inFlight += static_cast<std::size_t>(t.source) == source ? 1 : 0;
    }
    return MakeCaptureFigures(TracerCounts.at(source), inFlight);
}

}  // namespace tarvelon
