// The step-0 flux through the bore at the convergence study's section
// (ConvergenceSection), Q / (pi R^2 TubeSpeed), at levels 0..LAST of the
// study's rule with the through-flow disk refined three ways: "sectors" (its
// sectors with the ribs, its bands fixed: the study's rule),
// "bands" (its bands with the level, its sectors level 0's) and "both" (4^k
// frames). One CSV row a level and rule; the polygon column is the area of
// the disk's outline (a 2M-gon, M sectors) over pi R^2.
// Usage: tarvelon_disk_flux [LAST=3]
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/analysis/Flux.h"

using namespace tarvelon;

int main(int argc, char** argv) {
    const int last = argc > 1 ? std::atoi(argv[1]) : 3;
    std::printf("level,rule,sectors,band_split,n,q_ratio_step0,disk_outline_area,time\n");
    for (int k = 0; k <= last; ++k) {
        for (const char* rule : {"sectors", "bands", "both"}) {
            const TubeParams base;
            TubeParams p = RefinedParams(base, k);
            const std::string r = rule;
            if (r != "sectors") {
                p.DiskBandSplit = base.DiskBandSplit << k;
            }
            if (r == "bands") {
                p.DiskSectors = base.CircleRibsCount / 2;
            }
            const auto start = std::chrono::steady_clock::now();
            std::optional<TubeModel> m = TubeModel::Build(p, EvaluationMode::Packed);
            if (!m) {
                std::printf("%d,%s,singular\n", k, rule);
                continue;
            }
            const Real q = FluxIntegral(*m, ConvergenceSection(*m)) /
                           (Pi * p.TubeRadius * p.TubeRadius * p.TubeSpeed);
            const int sectors = p.DiskSectors > 0 ? p.DiskSectors : p.CircleRibsCount / 2;
            const double outline = sectors * std::sin(Pi / sectors) / Pi;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%d,%s,%d,%d,%zu,%.6f,%.6f,%.1f s\n", k, rule, sectors, p.DiskBandSplit,
                        m->CalcPoints.size(), static_cast<double>(q), outline, seconds);
            std::fflush(stdout);
        }
    }
}
