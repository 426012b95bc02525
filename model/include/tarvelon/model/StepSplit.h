// How the targets of a step are shared among processes that each hold the
// whole model (tarvelon-mpi). Every list of targets of a step (the free
// frames' moves and break-aways, the rows of the right-hand side, the points
// of the average speed) is cut into contiguous slices, one a process; each
// process evaluates its slice, the slices are gathered to every process as
// the raw values, and every process assembles the step in the stated order.
// So the bits are those of one process, whatever the number of processes.
#pragma once

#include <cstddef>

namespace tarvelon {

// The part [begin, end) of a list of targets.
struct SliceRange {
    std::size_t begin = 0, end = 0;
};

// Part `rank` of `ranks` of `total` targets: [total·rank/ranks,
// total·(rank+1)/ranks).
inline SliceRange SliceOf(std::size_t total, int rank, int ranks) {
    const std::size_t r = static_cast<std::size_t>(rank);
    const std::size_t k = static_cast<std::size_t>(ranks);
    return SliceRange{total * r / k, total * (r + 1) / k};
}

class StepSplit {
  public:
    virtual ~StepSplit() = default;
    // This process's place among Ranks() processes (0 <= Rank() < Ranks()).
    virtual int Rank() const = 0;
    virtual int Ranks() const = 0;
    // data holds `items` items of bytesPerItem bytes each, of which this
    // process has filled its slice SliceOf(items, Rank(), Ranks()); on return
    // every item holds the bytes its owner wrote. Every process calls it with
    // the same sizes at the same point of the step.
    virtual void AllGather(void* data, std::size_t bytesPerItem, std::size_t items) const = 0;

    SliceRange Slice(std::size_t total) const { return SliceOf(total, Rank(), Ranks()); }
};

}  // namespace tarvelon
