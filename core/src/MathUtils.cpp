#include "tarvelon/core/MathUtils.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

#include "tarvelon/core/Threads.h"

namespace tarvelon {

Real VectorLength(const T3dVector& v) {
    return std::sqrt(SqrLength(v));
}

Real PointDistance(const T3dPoint& p, const T3dPoint& q) {
    return VectorLength(VectorBetween(p, q));
}

Real DistanceToLine(const T3dPoint& p, const T3dPoint& a, const T3dPoint& b) {
    const T3dVector u{b.x - a.x, b.y - a.y, b.z - a.z};
    const T3dVector w{p.x - a.x, p.y - a.y, p.z - a.z};
    // The cross product is the area of the parallelogram on u and w; divided by its base u it
    // gives the height. The points a and b must differ.
    return VectorLength(CrossProduct(u, w)) / VectorLength(u);
}

// Returns the number of roots and writes only that many outputs. For 1, -3, 2 the discriminant is
// 1, giving x1 = 2 and x2 = 1. The coefficient a must not be 0.
std::int32_t QuadraticRoots(Real a, Real b, Real c, Real& x1, Real& x2) {
    const Real d = b * b - (a * 4) * c;
    // Written so that a not-a-number discriminant takes the "no roots" path.
    if (!(d >= 0)) {
        return 0;
    }
    if (d < 1e-10L) {
        x1 = -b / (a * 2);
        return 1;
    }
    const Real s = std::sqrt(d);
    x1 = (-b + s) / (a * 2);
    x2 = (-b - s) / (a * 2);
    return 2;
}

T3dVector SegmentVelocity(const T3dPoint& a, const T3dPoint& b, const T3dPoint& p) {
    const T3dVector r0 = VectorBetween(a, b);
    const T3dVector r1 = VectorBetween(a, p);
    const T3dVector r2 = VectorBetween(b, p);
    const T3dVector c = CrossProduct(r0, r1);
    // On the segment's line, or for a segment of no length, the cross product vanishes and d below
    // would be 0.
    if (std::fabs(c.x) < 1e-10L && std::fabs(c.y) < 1e-10L && std::fabs(c.z) < 1e-10L) {
        return T3dVector{};
    }
    const Real t1 = -DotProduct(r0, r2) / VectorLength(r2);
    const Real t2 = DotProduct(r0, r1) / std::sqrt(SqrLength(r1));
    const Real k = (t2 + t1) / FourPi;
    const Real dot01 = DotProduct(r0, r1);
    // Equals the squared length of c (Lagrange's identity), so the result falls off with the
    // distance from the line.
    const Real d = SqrLength(r0) * SqrLength(r1) - dot01 * dot01;
    return ScaleVector(c, k / d);
}

T3dVector FrameVelocity(const TVortexFrame& frame, const T3dPoint& p) {
    T3dVector v{};
    for (const TRib& rib : frame.Ribs) {
        v = AddVectors(v, SegmentVelocity(rib.a, rib.b, p));
    }
    return v;
}

namespace {

// The pivot of step k: the row from k down with the largest magnitude in
// column k, the upper one of equal magnitudes; -1 when that magnitude is below
// 1e-10. A not-a-number pivot fails this test and is eliminated as it is; the
// masked arithmetic then carries it into the solution.
std::int32_t PivotRow(const TFloatMatr& M, std::int32_t n, std::int32_t k) {
    std::int32_t best = k;
    Real bestAbs = std::fabs(M[k][k]);
    for (std::int32_t i = k + 1; i < n; ++i) {
        const Real v = std::fabs(M[i][k]);
        if (v > bestAbs) {
            best = i;
            bestAbs = v;
        }
    }
    return bestAbs < 1e-10L ? -1 : best;
}

// Step k in the columns [k + 1, end) of every row below the pivot, the
// multiplier kept in column k. Rows are independent: each is updated by one
// thread in the order of its columns.
void EliminatePanelColumns(TFloatMatr& M, std::int32_t n, std::int32_t k, std::int32_t end) {
    const TFloatArray& pivotRow = M[k];
#pragma omp for schedule(static)
    for (std::int32_t i = k + 1; i < n; ++i) {
        TFloatArray& row = M[i];
        const Real f = -row[k] / pivotRow[k];
        row[k] = f;
        for (std::int32_t j = k + 1; j < end; ++j) {
            row[j] = pivotRow[j] * f + row[j];
        }
    }
}

// Steps [from, to) of row `row`'s columns [first, end), in the order of the
// steps, with the multipliers the row keeps.
void ApplySteps(const TFloatMatr& M, TFloatArray& row, std::int32_t from, std::int32_t to,
                std::int32_t first, std::int32_t end) {
    for (std::int32_t k = from; k < to; ++k) {
        const TFloatArray& pivotRow = M[k];
        const Real f = row[k];
        for (std::int32_t j = first; j < end; ++j) {
            row[j] = pivotRow[j] * f + row[j];
        }
    }
}

// The cache lines of count values from p on, asked of the memory ahead of
// their use.
void Prefetch(const Real* p, std::int32_t count) {
    const char* begin = reinterpret_cast<const char*>(p);
    const char* end = reinterpret_cast<const char*>(p + count);
    for (const char* line = begin; line < end; line += 64) {
        __builtin_prefetch(line);
    }
}

// The forward substitution of rows [first, end) over the columns [from, to)
// of b, four rows at a time, each row's sum in its own order (k rising) on
// from its value in b, so that four chains of additions run side by side.
void ForwardRows(const TFloatMatr& rows, Real* b, std::int32_t first, std::int32_t end,
                 std::int32_t from, std::int32_t to) {
    std::int32_t i = first;
    for (; i + 3 < end; i += 4) {
        // The next four rows asked of the memory meanwhile.
        for (std::int32_t r = i + 4; r < std::min(end, i + 8); ++r) {
            Prefetch(rows[r].data() + from, to - from + 4);
        }
        const Real* r0 = rows[i].data();
        const Real* r1 = rows[i + 1].data();
        const Real* r2 = rows[i + 2].data();
        const Real* r3 = rows[i + 3].data();
        Real v0 = b[i], v1 = b[i + 1], v2 = b[i + 2], v3 = b[i + 3];
        for (std::int32_t k = from; k < to; ++k) {
            const Real bk = b[k];
            v0 = bk * r0[k] + v0;
            v1 = bk * r1[k] + v1;
            v2 = bk * r2[k] + v2;
            v3 = bk * r3[k] + v3;
        }
        b[i] = v0;
        b[i + 1] = v1;
        b[i + 2] = v2;
        b[i + 3] = v3;
    }
    for (; i < end; ++i) {
        const Real* row = rows[i].data();
        Real v = b[i];
        for (std::int32_t k = from; k < to; ++k) {
            v = b[k] * row[k] + v;
        }
        b[i] = v;
    }
}

// The rows [first, end) whose columns left of first are summed: their
// columns from first on, four rows at a time (their common part together,
// then each row's last terms on the values just found).
void ForwardTriangle(const TFloatMatr& rows, Real* b, std::int32_t first, std::int32_t end) {
    std::int32_t i = first;
    for (; i + 3 < end; i += 4) {
        ForwardRows(rows, b, i, i + 4, first, i);
        const Real* r1 = rows[i + 1].data();
        const Real* r2 = rows[i + 2].data();
        const Real* r3 = rows[i + 3].data();
        Real v1 = b[i + 1], v2 = b[i + 2], v3 = b[i + 3];
        v1 = b[i] * r1[i] + v1;
        b[i + 1] = v1;
        v2 = b[i] * r2[i] + v2;
        v2 = b[i + 1] * r2[i + 1] + v2;
        b[i + 2] = v2;
        v3 = b[i] * r3[i] + v3;
        v3 = b[i + 1] * r3[i + 1] + v3;
        v3 = b[i + 2] * r3[i + 2] + v3;
        b[i + 3] = v3;
    }
    for (; i < end; ++i) {
        ForwardRows(rows, b, i, i + 1, first, i);
    }
}

// Until another thread of the team has set flag: a short spin (the blocks
// take microseconds), then the core offered to others while waiting.
void WaitFor(const std::atomic<bool>& flag) {
    for (int spin = 0; !flag.load(std::memory_order_acquire); ++spin) {
        if (spin < 4096) {
            __builtin_ia32_pause();
        } else {
            std::this_thread::yield();
        }
    }
}

// Rows a block of the forward substitution holds; the multiply-adds a
// thread of it takes at least (some tenths of a millisecond: below that the
// hand-over costs more than it saves).
constexpr std::int32_t kForwardBlock = 64;
constexpr double kForwardPerThread = 1e5;
// Two threads at most: past them the blocks' own triangles, one after
// another, bound the time, and on a busy machine a thread that has lost its
// core holds up the blocks below its own.
constexpr std::int32_t kForwardThreads = 2;

// b := L^-1 b for the unit lower triangle of the multipliers. Every row's
// sum runs over k rising from its own value, whatever the threads: a thread
// takes the next block of rows and each block above it as soon as that one
// is done (blocks taken in order, so a block waits only for blocks already
// under way).
void ForwardSubstitute(const TFloatMatr& rows, Real* b, std::int32_t n) {
    const std::int32_t blocks = (n + kForwardBlock - 1) / kForwardBlock;
    const std::int32_t threads =
        std::min({blocks, kForwardThreads,
                  ThreadsForWork(static_cast<double>(n) * n / 2, kForwardPerThread)});
    const auto begin = [n](std::int32_t block) { return std::min(n, block * kForwardBlock); };
    if (threads <= 1) {
        ForwardTriangle(rows, b, 0, n);
        return;
    }
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(blocks));
    for (std::atomic<bool>& d : done) {
        d.store(false, std::memory_order_relaxed);
    }
    std::atomic<std::int32_t> next{0};
#pragma omp parallel num_threads(threads)
    for (std::int32_t J = next.fetch_add(1); J < blocks; J = next.fetch_add(1)) {
        for (std::int32_t K = 0; K < J; ++K) {
            WaitFor(done[static_cast<std::size_t>(K)]);
            ForwardRows(rows, b, begin(J), begin(J + 1), begin(K), begin(K + 1));
        }
        ForwardTriangle(rows, b, begin(J), begin(J + 1));
        done[static_cast<std::size_t>(J)].store(true, std::memory_order_release);
    }
}

// Columns a panel of steps eliminates before the columns right of it follow
// (so that the rows of its pivots stay in the cache while each row below
// takes all of its steps at once).
constexpr std::int32_t kPanel = 32;
// The row updates a thread of the factoring takes at least (some
// milliseconds), so that a small system is factored on one thread.
constexpr double kUpdatesPerThread = 2e6;

}  // namespace

std::int16_t GaussSolve(std::int32_t n, TFloatMatr& M, TFloatArray& X) {
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t best = PivotRow(M, n, k);
        if (best < 0) {
            return -1;
        }
        if (best != k) {
            std::swap(M[best], M[k]);
        }
        const TFloatArray& pivotRow = M[k];
        for (std::int32_t i = k + 1; i < n; ++i) {
            TFloatArray& row = M[i];
            const Real f = -row[k] / pivotRow[k];
            for (std::int32_t j = k; j <= n; ++j) {
                row[j] = pivotRow[j] * f + row[j];
            }
        }
    }
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const TFloatArray& row = M[k];
        Real s = 0;
        for (std::int32_t j = k + 1; j < n; ++j) {
            s = row[j] * X[j] + s;
        }
        X[k] = (row[n] - s) / row[k];
    }
    return 0;
}

std::int16_t GaussFactor(std::int32_t n, const TFloatMatr& M, GaussFactors& F) {
    GaussFactors made;
    made.rows.resize(static_cast<std::size_t>(n));
    made.pivots.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        made.rows[i].assign(M[i].begin(), M[i].begin() + n);
    }
    TFloatMatr& A = made.rows;
    // Each element of A takes the steps of GaussSolve in their order; a
    // panel only changes when the columns right of it take theirs. Column k
    // is up to date below the diagonal when step k chooses its pivot.
    // Set by the step that meets a tiny pivot; each thread reads it once
    // after that step's choice, before any later step can set it.
    bool singular = false;
    const double updates = static_cast<double>(n) * n * n / 3;
    const std::int32_t threads = ThreadsForWork(updates, kUpdatesPerThread);
#pragma omp parallel num_threads(threads) if (threads > 1)
    for (std::int32_t k0 = 0; k0 < n; k0 += kPanel) {
        const std::int32_t k1 = std::min(n, k0 + kPanel);
        bool stop = false;
        for (std::int32_t k = k0; k < k1; ++k) {
#pragma omp single
            {
                const std::int32_t best = PivotRow(A, n, k);
                if (best < 0) {
                    singular = true;
                } else {
                    made.pivots[k] = best;
                    if (best != k) {
                        std::swap(A[best], A[k]);
                    }
                }
            }
            stop = singular;
            if (stop) {
                break;
            }
            EliminatePanelColumns(A, n, k, k1);
        }
        if (stop) {
            break;
        }
        // The panel's own pivot rows right of it, each after the rows above
        // it, in slices of columns.
        constexpr std::int32_t kSlice = 256;
#pragma omp for schedule(static)
        for (std::int32_t first = k1; first < n; first += kSlice) {
            const std::int32_t end = std::min(n, first + kSlice);
            for (std::int32_t r = k0 + 1; r < k1; ++r) {
                ApplySteps(A, A[r], k0, r, first, end);
            }
        }
        // Then every row below the panel, all its steps at once.
#pragma omp for schedule(static)
        for (std::int32_t i = k1; i < n; ++i) {
            ApplySteps(A, A[i], k0, k1, k1, n);
        }
    }
    if (singular) {
        return -1;
    }
    F = std::move(made);
    return 0;
}

void GaussSubstitute(const GaussFactors& F, TFloatArray b, TFloatArray& X) {
    const std::int32_t n = static_cast<std::int32_t>(F.rows.size());
    // The exchanges first: a multiplier moved with its row, and the rows
    // above step k no longer move after it.
    for (std::int32_t k = 0; k < n; ++k) {
        std::swap(b[k], b[F.pivots[k]]);
    }
    ForwardSubstitute(F.rows, b.data(), n);
    // One chain of additions a row, each on the unknown just found: the
    // next row is asked of the memory while this one is summed (the factors
    // are read once a step, far from any cache).
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const TFloatArray& row = F.rows[k];
        if (k > 0) {
            Prefetch(F.rows[k - 1].data() + k - 1, n - k + 1);
        }
        Real s = 0;
        for (std::int32_t j = k + 1; j < n; ++j) {
            s = row[j] * X[j] + s;
        }
        X[k] = (b[k] - s) / row[k];
    }
}

}  // namespace tarvelon
