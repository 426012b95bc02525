// tarvelon-mpi --sweep (and --convergence): the runs of a sweep file handed out by rank 0 to the
// other ranks as they come free (a rank asks, rank 0 answers with the next run
// or "done"); rank 0 only coordinates when there are other ranks, and runs
// everything itself when it is alone. Before a rank starts a run it writes the
// marker DIR/<id>/running ("rank R"), removed when the run finishes; a rerun
// names the runs whose markers were left ("not finished last time").
#pragma once

#include <mpi.h>

#include <ostream>

namespace tarvelon {

// The exit status of tarvelon-batch --sweep, on rank 0; every rank calls it.
int RunMpiSweep(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                MPI_Comm comm);

// tarvelon-mpi --convergence: the study's runs handed out as a sweep's are
// (the finest level first), into --out DIR with its markers and resume; each
// run on one thread unless --threads says otherwise. Rank 0 prints the
// study's table as tarvelon-batch does. The exit status as RunBatch's, on
// rank 0; every rank calls it.
int RunMpiConvergence(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                      MPI_Comm comm);

}  // namespace tarvelon
