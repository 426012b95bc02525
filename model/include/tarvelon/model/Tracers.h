// Passive tracers and the capture efficiency of the hood.
//
// Sources in front of the end face (a point on the axis, a disk facing the
// hood or a ring, each at its distance X from the face) release tracers, N
// each at the start of every step from a start time on, or N each at once at
// the first step that starts at or after it. Tracers are passive, so one run
// carries a row of sources at several distances (the capture efficiency
// against distance) at no cost to the flow. Each step moves every tracer in flight with the
// field of the configuration at the step's start (the frozen field the free
// frames move in, stream included) by Heun's scheme in sub-steps, each no
// longer than carries the tracer H/2 at the speed where it starts (at most
// kMaxTracerSubsteps),
// keeps it off the wall by the free frames' wall rule applied in its own
// meridian plane, and, with a diffusivity D > 0, adds a random walk of
// sqrt(2 D dt) per component. After the step a tracer is captured once it is
// inside the bore (r < TubeRadius) deeper than the capture depth behind the
// end face; escaped once it is outside the control sphere (the escape radius
// about the end face's centre) or older than the time limit. Captured and
// escaped tracers stop and are only counted.
//
// The random numbers come from a counter-based generator: each tracer's
// Gaussians of a step are a hash of (seed, tracer id, step) through SplitMix64
// and the Box-Muller transform, so a run is the same on any machine, for any
// number of threads and processes, and across a checkpoint. Independent
// repeats of one case take seeds seed + repeat index (a sweep's repeats).
//
// Each tracer's arithmetic depends only on its own inputs, and no sum runs
// across tracers, so the exact mode's tracers are the same bits for any
// number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"
#include "tarvelon/model/Params.h"

namespace tarvelon {

enum class TracerSourceKind : std::uint8_t { Point, Disk, Ring };

// Where the tracers are released: at x = L/2 + distance, centred on the axis.
struct TracerSource {
    TracerSourceKind kind = TracerSourceKind::Point;
    Real distance = 0;  // X, in front of the end face
    Real radius = 0;    // R of a disk or ring (0 for a point)
};

enum class TracerState : std::uint8_t { InFlight, Captured, Escaped };

struct Tracer {
    T3dPoint p;
    std::int64_t id = 0;           // the release counter: 0 for the first released
    std::int32_t source = 0;       // its source's index in TracerSetup::sources
    std::int32_t releaseStep = 0;  // ModelStep when released (it first moves in the next step)
    Real releaseTime = 0;          // ModelTime when released
    TracerState state = TracerState::InFlight;
};

inline constexpr std::int64_t kMaxTracersPerRelease = 1000000;
// The tracers a step of a source releases when the setup names no count:
// the batch tool's, a sweep's, the module's and the window's default.
inline constexpr std::int64_t kDefaultTracerRate = 10;
// The most sources of one run.
inline constexpr std::size_t kMaxTracerSources = 1000;
// The most tracers in flight a checkpoint may hold.
inline constexpr std::size_t kMaxTracersInFile = 20000000;
// The most sub-steps of one tracer in one step.
inline constexpr int kMaxTracerSubsteps = 64;
// The default escape radius, in tube lengths.
inline constexpr Real kDefaultEscapeLengths = 5;

struct TracerSetup {
    std::vector<TracerSource> sources;  // at least one; each releases `count` at a time
    std::int64_t count = 1;             // tracers a release of each source
    bool atOnce = false;                // one release of `count` instead of `count` a step
    Real from = 0;         // releases start at the first step starting at or after this time
    Real diffusivity = 0;  // D, m^2/s; 0: no random walk
    std::uint64_t seed = 0;
    // Distance behind the end face of the cross-section that counts as
    // captured (none: L/4); radius of the control sphere about the end face's
    // centre (none: kDefaultEscapeLengths tube lengths); the age at which a
    // tracer still out counts as escaped (none: no limit).
    std::optional<Real> captureDepth, escapeRadius, timeLimit;
    // Every real with the same bits.
    bool operator==(const TracerSetup& other) const;

    Real CaptureDepth(const TubeParams& p) const;
    Real EscapeRadius(const TubeParams& p) const;
};

// What has become of the released tracers of one source (those in flight
// are the model's list).
struct TracerTotals {
    std::int64_t released = 0, captured = 0, escaped = 0;
    bool operator==(const TracerTotals&) const = default;
};
// The totals of all sources.
TracerTotals SumTracerTotals(const std::vector<TracerTotals>& perSource);

// The figures of a run: eta = captured / (captured + escaped) and its
// binomial standard error sqrt(eta (1 - eta) / (captured + escaped)); both
// none while no tracer has been captured or escaped.
struct CaptureFigures {
    std::int64_t released = 0, captured = 0, escaped = 0, inFlight = 0;
    std::optional<Real> eta, error;
};
CaptureFigures MakeCaptureFigures(const TracerTotals& totals, std::size_t inFlight);

// The source of X50 and the like: `kind`'s shape at each of n distances
// evenly from x0 to x1 (x0 alone when n is 1).
std::vector<TracerSource> SourcesAlong(const TracerSource& kind, Real x0, Real x1, std::int32_t n);

// The 50 % capture distance X50 of figures at release distances x (one
// figure a distance, in increasing x). The figures fitted by a logistic curve
// in x, eta(x) = 1 / (1 + exp(a + b x)), by maximum likelihood on the
// binomial counts (each distance's captured of captured + escaped); X50 =
// -a / b, its 95 % interval X50 -+ 1.96 sd from the inverse of the Fisher
// information (the delta method). Where no distance has 0 < eta < 1 and eta
// falls from 1 to 0 between two neighbouring distances (the fit does not
// converge then), X50 is their midpoint and the interval those two.
// The fit is checked by Pearson's chi-square X2 of the counts against the
// curve, on m - 2 degrees of freedom (m distances with figures): the
// dispersion X2 / (m - 2) is about 1 when the curve describes the counts
// and the counts are binomial. Above 1 the interval is widened by its square
// root (the quasi-binomial interval); above the 95 % point of X2 / (m - 2)
// the fit is poor (poorFit), and the outputs say so. With two distances
// there is nothing to check (dof 0).
// Nothing when every eta is 1, or every one 0, or fewer than two distances
// have figures.
struct CaptureDistanceFit {
    Real x50 = 0;
    Real low = 0, high = 0;  // the interval; low = high = x50 when none could be had
    bool midpoint = false;   // the midpoint rule, not the fit
    Real a = 0, b = 0;       // the fitted curve (with the fit)
    std::int32_t dof = 0;    // m - 2 (with the fit)
    Real dispersion = 1;     // X2 / dof (1 without degrees of freedom)
    bool poorFit = false;    // dispersion above the 95 % point of X2 / dof
};
std::optional<CaptureDistanceFit> FitCaptureDistance(const std::vector<Real>& x,
                                                     const std::vector<CaptureFigures>& figures);

// "X0,X1,N" read as SourcesAlong(kind, X0, X1, N): two numbers X0 < X1 and
// a whole N from 2 to kMaxTracerSources (where they lie is CheckTracerSetup's).
Result<std::vector<TracerSource>> ReadCaptureDistances(std::string_view text,
                                                       const TracerSource& kind);

// The checks of a setup against the parameters it runs with, the first fault's message.
Result<TracerSetup> CheckTracerSetup(const TracerSetup& setup, const TubeParams& params);
// A source typed as "point:X", "disk:X,R" or "ring:X,R" (the form only; CheckTracerSetup
// checks where it lies).
Result<TracerSource> ReadTracerSource(std::string_view text);
// "point:X", "disk:X,R", "ring:X,R" (shortest numbers).
std::string TracerSourceText(const TracerSource& source);

// The place of tracer j of a release of n (the release's number `batch`,
// counted from 0): the point itself; on a disk a sunflower (Vogel) spiral of
// n points, r = R sqrt((j + 1/2) / n), at j golden angles; on a ring n even
// azimuths. Each release turns its pattern by the golden angle.
T3dPoint TracerReleasePoint(const TracerSource& source, const TubeParams& params, std::int64_t j,
                            std::int64_t n, std::int64_t batch);

// The generator: three standard Gaussians keyed by (seed, id, step).
T3dVector TracerGaussians(std::uint64_t seed, std::int64_t id, std::int64_t step);
// The uniform real in (0, 1] keyed by (seed, id, step, k), as the Gaussians use it.
Real TracerUniform(std::uint64_t seed, std::int64_t id, std::int64_t step, std::uint64_t k);

}  // namespace tarvelon
