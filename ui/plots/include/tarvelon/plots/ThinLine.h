// One line of a chart as it is drawn, without Qt. While it has few points
// every point is drawn; past a limit the points go into buckets of `stride`
// consecutive points (a power of two), each bucket drawn by its lowest and
// highest point in their order, so spikes stay visible; the line's first and
// last points are always drawn. When the buckets
// reach the limit, neighbours merge and the stride doubles: a point added
// costs the same however long the line, and the drawn points never exceed
// twice the limit (plus the few that end the line).
//
// The window follows it without rebuilding its series: the points of the
// buckets filled since it last looked are appended, and the bucket being
// filled (its last points, which change) is drawn after them; only a merge
// asks for the whole line again (Merges()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelon::forms {

struct LinePoint {
    double x = 0, y = 0;
    bool operator==(const LinePoint&) const = default;
};

class ThinLine {
  public:
    // How many buckets a line keeps by default before neighbours merge.
    static constexpr std::size_t kDefaultBuckets = 400;

    explicit ThinLine(std::size_t maxBuckets = kDefaultBuckets);

    void Clear();
    // The next point of the line (x grows from point to point).
    void Add(double x, double y);

    // The points added in all, and how many of them each bucket holds now.
    std::size_t Added() const { return added_; }
    std::size_t Stride() const { return stride_; }
    // How many times buckets have merged since the line was cleared: drawn
    // points before the bucket being filled changed when this did.
    std::uint64_t Merges() const { return merges_; }

    // The filled buckets, and the points one of them is drawn with (one or
    // two, in the order of x).
    std::size_t Buckets() const { return full_.size(); }
    void AppendBucket(std::size_t i, std::vector<LinePoint>& out) const;
    // The points drawn after the filled buckets': the bucket being filled
    // (its lowest, highest and last), so the line ends at the last point
    // added; when that bucket is empty, the last point if its bucket's own
    // points leave it out.
    void AppendOpen(std::vector<LinePoint>& out) const;
    // Every drawn point: the filled buckets', then the open one's.
    std::vector<LinePoint> Points() const;

  private:
    struct Bucket {
        LinePoint first, last;
        LinePoint lo, hi;  // the lowest and the highest (the first of equals)
        std::size_t n = 0;
    };
    static void Put(Bucket& b, LinePoint p);
    static Bucket Merge(const Bucket& a, const Bucket& b);
    // The lowest and the highest, with the first and the last if asked.
    static void AppendPoints(const Bucket& b, bool withFirst, bool withLast,
                             std::vector<LinePoint>& out);

    std::size_t maxBuckets_;
    std::vector<Bucket> full_;
    Bucket open_;
    std::size_t stride_ = 1;
    std::size_t added_ = 0;
    std::uint64_t merges_ = 0;
};

}  // namespace tarvelon::forms
