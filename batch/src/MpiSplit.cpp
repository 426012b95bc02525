#include "tarvelon/batch/MpiSplit.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace tarvelon {

MpiSplit::MpiSplit(MPI_Comm comm) : comm_(comm) {
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &ranks_);
}

void MpiSplit::AllGather(void* data, std::size_t bytesPerItem, std::size_t items) const {
    if (items == 0) {
        return;
    }
    if (items > static_cast<std::size_t>(INT_MAX) ||
        bytesPerItem > static_cast<std::size_t>(INT_MAX)) {
        if (rank_ == 0) {
            std::fprintf(stderr, "tarvelon-mpi: %zu items of %zu bytes are too many to gather\n",
                         items, bytesPerItem);
        }
        MPI_Abort(comm_, 1);
    }
    // One item is one element, so the counts are items, not bytes.
    MPI_Datatype item;
    MPI_Type_contiguous(static_cast<int>(bytesPerItem), MPI_BYTE, &item);
    MPI_Type_commit(&item);
    std::vector<int> counts(static_cast<std::size_t>(ranks_));
    std::vector<int> starts(static_cast<std::size_t>(ranks_));
    for (int r = 0; r < ranks_; ++r) {
        const SliceRange s = SliceOf(items, r, ranks_);
        counts[static_cast<std::size_t>(r)] = static_cast<int>(s.end - s.begin);
        starts[static_cast<std::size_t>(r)] = static_cast<int>(s.begin);
    }
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, data, counts.data(), starts.data(), item,
                   comm_);
    MPI_Type_free(&item);
}

}  // namespace tarvelon
