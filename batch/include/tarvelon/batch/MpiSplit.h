// The step split of tarvelon-mpi: the processes of a communicator, the
// slices gathered with MPI_Allgatherv as raw bytes (long doubles travel as
// their bytes, never converted).
#pragma once

#include <mpi.h>

#include "tarvelon/model/StepSplit.h"

namespace tarvelon {

class MpiSplit final : public StepSplit {
  public:
    explicit MpiSplit(MPI_Comm comm);
    int Rank() const override { return rank_; }
    int Ranks() const override { return ranks_; }
    void AllGather(void* data, std::size_t bytesPerItem, std::size_t items) const override;

  private:
    MPI_Comm comm_;
    int rank_ = 0;
    int ranks_ = 1;
};

}  // namespace tarvelon
