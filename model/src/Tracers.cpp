// Passive tracers: their setup and its checks, the release pattern, the
// counter-based generator and the figures. Their step is in TimeStep.cpp.
#include "tarvelon/model/Tracers.h"

#include <cmath>
#include <string>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

bool SameOptional(const std::optional<Real>& a, const std::optional<Real>& b) {
    return a.has_value() == b.has_value() && (!a || SameBits(*a, *b));
}

// The golden angle, pi (3 - sqrt 5).
const Real kGoldenAngle = Pi * (3 - std::sqrt(Real(5)));

// SplitMix64's finalizer: a bijection of 64-bit words whose every output bit
// depends on every input bit.
std::uint64_t Mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

bool Finite(Real v) {
    return std::isfinite(v);
}

}  // namespace

bool TracerSetup::operator==(const TracerSetup& o) const {
    return source.kind == o.source.kind && SameBits(source.distance, o.source.distance) &&
           SameBits(source.radius, o.source.radius) && count == o.count && atOnce == o.atOnce &&
           SameBits(from, o.from) && SameBits(diffusivity, o.diffusivity) && seed == o.seed &&
           SameOptional(captureDepth, o.captureDepth) &&
           SameOptional(escapeRadius, o.escapeRadius) && SameOptional(timeLimit, o.timeLimit);
}

Real TracerSetup::CaptureDepth(const TubeParams& p) const {
    return captureDepth ? *captureDepth : p.TubeLength / 4;
}

Real TracerSetup::EscapeRadius(const TubeParams& p) const {
    return escapeRadius ? *escapeRadius : kDefaultEscapeLengths * p.TubeLength;
}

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
        f.error = std::sqrt(eta * (1 - eta) / Real(done));
    }
    return f;
}

Result<TracerSource> ReadTracerSource(std::string_view text) {
    const std::string_view::size_type colon = text.find(':');
    const std::string message = "Источник меченых частиц: point:X, disk:X,R или ring:X,R";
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

Result<TracerSetup> CheckTracerSetup(const TracerSetup& s, const TubeParams& p) {
    const TracerSource& src = s.source;
    if (!Finite(src.distance) || src.distance < 0) {
        return Failure{"Расстояние источника от торца должно быть неотрицательным числом"};
    }
    if (src.kind != TracerSourceKind::Point && (!Finite(src.radius) || !(src.radius > 0))) {
        return Failure{"Радиус источника должен быть положительным числом"};
    }
    // Closer to the face than the wall's margin, a source must not reach into
    // the wall zone round the end of the wall.
    const Real margin = p.H * 1.001L;
    const Real rhoIn = p.TubeRadius - margin;
    const Real rhoOut = p.TubeRadiusOuter + margin;
    const bool reaches = src.kind == TracerSourceKind::Disk ? src.radius > rhoIn
                         : src.kind == TracerSourceKind::Ring
                             ? rhoIn < src.radius && src.radius < rhoOut
                             : false;
    if (src.distance < margin && reaches) {
        return Failure{"Источник меченых частиц лежит в стенке трубы"};
    }
    if (s.count < 1 || s.count > kMaxTracersPerRelease) {
        return Failure{
            Format("Число меченых частиц за выпуск должно быть целым числом от 1 до %lld",
                   static_cast<long long>(kMaxTracersPerRelease))};
    }
    if (!Finite(s.from) || s.from < 0) {
        return Failure{"Время начала выпуска должно быть неотрицательным числом"};
    }
    if (!Finite(s.diffusivity) || s.diffusivity < 0) {
        return Failure{"Коэффициент диффузии должен быть неотрицательным числом"};
    }
    if (s.captureDepth && (!Finite(*s.captureDepth) || !(*s.captureDepth > 0) ||
                           !(*s.captureDepth < p.TubeLength / 2))) {
        return Failure{"Глубина улавливания должна быть больше 0 и меньше половины длины трубы"};
    }
    const Real escape = s.EscapeRadius(p);
    const Real reach = std::sqrt(src.distance * src.distance + src.radius * src.radius);
    if (!Finite(escape) || !(escape > reach)) {
        return Failure{"Радиус ухода должен быть больше расстояния от центра торца до источника"};
    }
    if (s.timeLimit && (!Finite(*s.timeLimit) || !(*s.timeLimit > 0))) {
        return Failure{"Предельный возраст меченой частицы должен быть положительным числом"};
    }
    return s;
}

T3dPoint TracerReleasePoint(const TracerSource& s, const TubeParams& p, std::int64_t j,
                            std::int64_t n, std::int64_t batch) {
    const Real x = p.TubeLength / 2 + s.distance;
    const Real turn = kGoldenAngle * Real(batch);
    switch (s.kind) {
        case TracerSourceKind::Point:
            return MakePoint(x, 0, 0);
        case TracerSourceKind::Disk: {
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
    const Real u2 = TracerUniform(seed, id, step, 1);
    const Real u3 = TracerUniform(seed, id, step, 2);
    const Real u4 = TracerUniform(seed, id, step, 3);
    const Real r1 = std::sqrt(-2 * std::log(u1));
    const Real r2 = std::sqrt(-2 * std::log(u3));
    const Real a1 = (2 * Pi) * u2;
    const Real a2 = (2 * Pi) * u4;
    return T3dVector{r1 * std::cos(a1), r1 * std::sin(a1), r2 * std::cos(a2)};
}

void TubeModel::SetTracers(const std::optional<TracerSetup>& setup) {
    TracersSetup = setup;
    RestartTracers();
}

void TubeModel::RestartTracers() {
    Tracers.clear();
    TracerCounts = TracerTotals{};
}

}  // namespace tarvelon
