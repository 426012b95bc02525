// The tree mode against the double mode: one evaluation of the field at every
// free frame's point 0 and the fill of the system with the free frames'
// right-hand side, at 300 to 100 000 free frames of the synthetic spread, on
// 2 threads. BM_Tree reports the largest error at the frames' points 0
// against the double mode, over their largest speed (max_rel_error), where
// the double mode is measured too (up to 30 000 frames), unless
// TARVELON_BENCH_NO_ERROR is set (the double mode's sums then are not worked
// out: for timing the tree mode alone).
//
// `tarvelon_bench_tree --sweep N|CHECKPOINT [THETA [POINT_THETA [TOLERANCE]]]`
// prints instead, for a state of N frames of the spread (or a run's), that
// error for a table of degrees and opening ratios (or THETA alone), and the
// error of the same points evaluated one by one at the opening POINT_THETA
// (default 0.5), the far rings summed as at TOLERANCE (default 1e-6: how
// accurately, RingAccuracy): how TreeSettingsFor was chosen.
//
// `tarvelon_bench_tree --step CHECKPOINT [REPEATS [double|tree]]` times one
// step from a run's state in the double and tree modes (or the one named)
// on 1, 2 and 4 threads (Step).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SyntheticModel.h"
#include "TreeField.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

using bench::ModelWithFreeFrames;

std::vector<T3dPoint> PointsZero(const TubeModel& m) {
    std::vector<T3dPoint> points;
    for (const TVortexFrame& f : m.FreeFrames) {
        points.push_back(f.Ribs[0].a);
    }
    return points;
}

// The double mode's velocities at the frames' points 0, by frame count (worked
// out once; they are what the tree mode is measured against).
const std::vector<T3dVector>& DoubleVelocities(const TubeModel& m) {
    static std::map<std::size_t, std::vector<T3dVector>> known;
    auto found = known.find(m.FreeFrames.size());
    if (found == known.end()) {
        const std::vector<T3dPoint> points = PointsZero(m);
        std::vector<T3dVector> v(points.size());
        TubeModel fast = m;
        fast.SetEvaluationMode(EvaluationMode::Double);
        fast.VelocitiesAt(points, v);
        found = known.emplace(m.FreeFrames.size(), std::move(v)).first;
    }
    return found->second;
}

double WorstRelative(const std::vector<T3dVector>& reference, const std::vector<T3dVector>& v) {
    double scale = 0, worst = 0;
    for (const T3dVector& r : reference) {
        scale = std::max(scale, static_cast<double>(VectorLength(r)));
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const T3dVector d =
            MakeVector(v[i].x - reference[i].x, v[i].y - reference[i].y, v[i].z - reference[i].z);
        worst = std::max(worst, static_cast<double>(VectorLength(d)));
    }
    return worst / scale;
}

const TubeModel& Synthetic(int frames) {
    static std::map<int, TubeModel> models;
    auto found = models.find(frames);
    if (found == models.end()) {
        found = models.emplace(frames, ModelWithFreeFrames(frames, EvaluationMode::Double)).first;
    }
    return found->second;
}

// The third argument: 0 double, 1 tree (default tolerance).
void BM_Tree(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const bool tree = state.range(1) == 1;
    omp_set_num_threads(2);
    TubeModel m = Synthetic(frames);
    m.SetEvaluationMode(tree ? EvaluationMode::Tree : EvaluationMode::Double);
    const std::vector<T3dPoint> points = PointsZero(m);
    std::vector<T3dVector> v(points.size());
    for (auto _ : state) {
        m.VelocitiesAt(points, v);
        m.UpdateSystemMatrix();
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["free_frames"] = frames;
    if (tree) {
        const TreeSettings& s = m.GetTreeSettings();
        state.counters["degree"] = s.degree;
        state.counters["theta"] = s.theta;
        if (frames <= 30000 && !std::getenv("TARVELON_BENCH_NO_ERROR")) {
            state.counters["max_rel_error"] = WorstRelative(DoubleVelocities(m), v);
        }
    }
}
BENCHMARK(BM_Tree)
    ->ArgNames({"frames", "tree"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The double mode takes tens of seconds at 30 000 frames and some minutes at
// 100 000: one iteration each (BM_TreeLarge/frames:100000/tree:0 only when
// asked for by name).
BENCHMARK(BM_Tree)
    ->Name("BM_TreeLarge")
    ->ArgNames({"frames", "tree"})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A checkpoint's model in the double mode and its step size, or nothing (the
// message printed).
std::optional<std::pair<TubeModel, Real>> LoadState(const char* path) {
    const Result<std::string> text = ReadTextFile(path);
    const Result<Checkpoint> c = text.ok() ? ReadCheckpoint(*text) : Failure{text.message()};
    Result<TubeModel> m =
        c.ok() ? RestoreModel(*c, EvaluationMode::Double) : Result<TubeModel>(Failure{c.message()});
    if (!m.ok()) {
        std::fprintf(stderr, "%s\n", m.message().c_str());
        return std::nullopt;
    }
    return std::pair{std::move(*m), c->caseData.run.dt};
}

// The kernels over rings, per ring: 64 rings of 128 ribs at a target in the
// plane z = 0, by halves (0), whole (1) and by their axisymmetric part (2):
// what the tree reckons a ring summed the last way costs (kAxialCost, in
// ribs) comes from these.
void BM_RingKernel(benchmark::State& state) {
    const int n = 128, rings = 64;
    const double pi = 3.14159265358979323846;
    std::vector<double> unitY, unitZ;
    for (int k = 0; k < n; ++k) {
        unitY.push_back(std::cos(2 * pi * k / n));
        unitZ.push_back(std::sin(2 * pi * k / n));
    }
    std::vector<double> halfColumns[8], wholeColumns[8];
    const RingShape half = MakeRingShape(unitY, unitZ, n / 2, halfColumns);
    const RingShape whole = MakeRingShape(unitY, unitZ, n, wholeColumns);
    const AxialShape axial = MakeAxialShape(n, 1);
    std::vector<double> x(rings + 16, 0.0), r(rings + 16, 0.0), g(rings + 16, 0.0);
    for (int i = 0; i < rings; ++i) {
        x[static_cast<std::size_t>(i)] = 0.01 * i;
        r[static_cast<std::size_t>(i)] = 0.2 + 0.002 * i;
        g[static_cast<std::size_t>(i)] = 0.01;
    }
    const RingColumns c{x.data(), r.data(), g.data()};
    const RingRun run{0, static_cast<std::uint32_t>(rings), 0};
    const double p[3] = {1.5, 0.35, 0};
    for (auto _ : state) {
        double v[3] = {0, 0, 0};
        if (state.range(0) == 0) {
            SumHalfRingsInPlane(c, &half, &run, 1, p, v);
        } else if (state.range(0) == 1) {
            SumRingsAt(c, &whole, &run, 1, p, v);
        } else {
            SumAxialRings(c, &axial, &run, 1, p, v);
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * rings);
}
BENCHMARK(BM_RingKernel)->ArgNames({"way"})->Arg(0)->Arg(1)->Arg(2);

// The error and time of one evaluation at the frames' points 0 for a table of
// settings, on a state of the spread or a checkpoint's.
int Sweep(const char* what, double onlyTheta, double pointTheta, double tolerance) {
    const bool file = std::atoi(what) == 0;
    std::optional<std::pair<TubeModel, Real>> state;
    if (file && !(state = LoadState(what))) {
        return 2;
    }
    const TubeModel& m = file ? state->first : Synthetic(std::atoi(what));
    const int frames = static_cast<int>(m.FreeFrames.size());
    const std::vector<T3dPoint> points = PointsZero(m);
    const std::vector<T3dVector>& reference = DoubleVelocities(m);
    std::printf(
        "frames %d, %zu points of the system; one by one: the error of the same points "
        "evaluated alone, opening %.2f; far rings as at a tolerance of %g\n"
        "%6s %6s %12s %10s %10s %10s %10s %10s %10s %12s\n",
        frames, m.CalcPoints.size(), pointTheta, tolerance, "theta", "degree", "error", "ms",
        "exact", "proxies", "at points", "axial", "rhs ms", "one by one");
    for (const double theta : {0.4, 0.5, 0.6, 0.7, 0.8}) {
        if (onlyTheta > 0 && theta != onlyTheta) {
            continue;
        }
        for (int degree = 2; degree <= 12; degree += 1) {
            TreeSettings s{tolerance, degree, theta, pointTheta};
            TreeField field;
            std::vector<T3dVector> v(points.size());
            const double start = omp_get_wtime();
            field.Build(m, true, s);
            field.VelocitiesAt(points, m.HCutoff, v, SliceRange{0, points.size()});
            for (T3dVector& u : v) {
                u = WithStream(u, m.Params().StreamSpeed);
            }
            const double ms = (omp_get_wtime() - start) * 1e3;
            // The work counted on a second pass, outside the time taken.
            TreeField::PlaneWork w;
            field.VelocitiesAt(points, m.HCutoff, v, SliceRange{0, points.size()}, &w);
            // The right-hand side's targets, as the system's fill takes them
            // (no cut-off).
            const double rhsStart = omp_get_wtime();
            field.Build(m, false, s);
            std::vector<T3dPoint> rows;
            for (const TCalcPoint& cp : m.CalcPoints) {
                rows.push_back(cp.p);
            }
            std::vector<T3dVector> rhs(rows.size());
            field.VelocitiesAt(rows, 0, rhs, SliceRange{0, rows.size()});
            const double rhsMs = (omp_get_wtime() - rhsStart) * 1e3;
            const double per = w.targets > 0 ? 1.0 / static_cast<double>(w.targets) : 0;
            // The same points one by one, as targets off the plane go.
            field.Build(m, true, s);
            std::vector<T3dVector> alone(points.size());
            const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(points.size());
#pragma omp parallel for schedule(dynamic, 16)
            for (std::ptrdiff_t i = 0; i < count; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                alone[k] =
                    WithStream(field.VelocityAt(points[k], m.HCutoff), m.Params().StreamSpeed);
            }
            std::printf(
                "%6.2f %6d %12.3e %10.1f %10.0f %10.0f %10.0f %10.0f %10.1f %12.3e\n", theta,
                degree, WorstRelative(reference, v), ms, static_cast<double>(w.exactRibs) * per,
                static_cast<double>(w.proxyRibs) * per, static_cast<double>(w.gridRibs) * per,
                static_cast<double>(w.axialRings) * per, rhsMs, WorstRelative(reference, alone));
            std::fflush(stdout);
        }
    }
    return 0;
}

// One step from a checkpoint in the double and the tree mode (default
// tolerance) on 1, 2 and 4 threads: the field at the points 0 (the trees
// built), the system's fill with the free frames' share, and the whole step;
// the fastest of `repeats` each, the modes alternating.
int Step(const char* path, int repeats, const char* only) {
    const std::optional<std::pair<TubeModel, Real>> state = LoadState(path);
    if (!state) {
        return 2;
    }
    const TubeModel& m = state->first;
    const Real dt = state->second;
    std::size_t ribs = 0;
    for (const TVortexFrame& f : m.FreeFrames) {
        ribs += f.Ribs.size();
    }
    std::printf("%zu free frames (%zu ribs), %zu attached frames, step %g s\n", m.FreeFrames.size(),
                ribs, m.VortexFrames.size(), static_cast<double>(dt));
    std::printf("%8s %8s %12s %12s %12s\n", "threads", "mode", "field ms", "fill ms", "step ms");
    const std::vector<T3dPoint> points = PointsZero(m);
    for (const int threads : {1, 2, 4}) {
        omp_set_num_threads(threads);
        double best[2][3] = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}};
        for (int r = 0; r < repeats; ++r) {
            for (const int tree : {0, 1}) {
                if (only != nullptr && std::strcmp(only, tree ? "tree" : "double") != 0) {
                    continue;
                }
                TubeModel model = m;
                model.SetEvaluationMode(tree ? EvaluationMode::Tree : EvaluationMode::Double);
                std::vector<T3dVector> v(points.size());
                double t0 = omp_get_wtime();
                model.VelocitiesAt(points, v);
                double t1 = omp_get_wtime();
                model.UpdateSystemMatrix();
                double t2 = omp_get_wtime();
                if (model.RunStep(dt) != StepStatus::Done) {
                    std::fprintf(stderr, "the step failed\n");
                    return 1;
                }
                double t3 = omp_get_wtime();
                const double times[3] = {t1 - t0, t2 - t1, t3 - t2};
                for (int k = 0; k < 3; ++k) {
                    best[tree][k] = std::min(best[tree][k], times[k] * 1e3);
                }
            }
        }
        for (const int tree : {0, 1}) {
            if (best[tree][2] == HUGE_VAL) {
                continue;
            }
            std::printf("%8d %8s %12.1f %12.1f %12.1f\n", threads, tree ? "tree" : "double",
                        best[tree][0], best[tree][1], best[tree][2]);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace
}  // namespace tarvelon

int main(int argc, char** argv) {
    if (argc >= 3 && argc <= 6 && std::strcmp(argv[1], "--sweep") == 0) {
        omp_set_num_threads(2);
        return tarvelon::Sweep(argv[2], argc >= 4 ? std::atof(argv[3]) : 0,
                               argc >= 5 ? std::atof(argv[4]) : 0.5,
                               argc == 6 ? std::atof(argv[5]) : 1e-6);
    }
    if (argc >= 3 && argc <= 5 && std::strcmp(argv[1], "--step") == 0) {
        return tarvelon::Step(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3,
                              argc == 5 ? argv[4] : nullptr);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
