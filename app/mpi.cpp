// tarvelon-mpi: tarvelon-batch on many processes (mpirun -np K, srun). One run
// split step by step among the processes, to the same bits as one process;
// or a sweep (or a convergence study) whose runs rank 0 hands to the other
// ranks as they come free.
#include <mpi.h>

#include <cstring>
#include <iostream>

#include "tarvelon/batch/BatchConvergence.h"
#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/batch/MpiSplit.h"
#include "tarvelon/batch/MpiSweep.h"
#include "tarvelon/core/Threads.h"

namespace {

// --help and --version are answered by one process without MPI (so that they
// work outside mpirun, and under help2man): the batch tool's parse prints
// them and runs nothing.
bool AsksHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--version") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before MPI starts: the process may start itself again.
    tarvelon::PreferPassiveWaits(argv);
    if (AsksHelpOrVersion(argc, argv)) {
        tarvelon::SetProgramName("tarvelon-mpi");
        return tarvelon::RunBatch(argc, argv, std::cout, std::cerr);
    }
    // Only the thread that called MPI_Init calls MPI; OpenMP threads compute.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    tarvelon::SetProgramName("tarvelon-mpi");
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // Rank 0 alone prints: the others write into a stream that drops it all.
    std::ostream none(nullptr);
    std::ostream& out = rank == 0 ? std::cout : none;
    std::ostream& err = rank == 0 ? std::cerr : none;
    int status = 0;
    if (tarvelon::IsSweepCommand(argc, argv)) {
        status = tarvelon::RunMpiSweep(argc, argv, out, err, MPI_COMM_WORLD);
    } else if (tarvelon::IsConvergenceCommand(argc, argv)) {
        status = tarvelon::RunMpiConvergence(argc, argv, out, err, MPI_COMM_WORLD);
    } else {
        const tarvelon::MpiSplit split(MPI_COMM_WORLD);
        tarvelon::BatchProcesses processes;
        processes.writer = rank == 0;
        if (ranks > 1) {
            processes.split = &split;
            processes.anyStop = [](bool stop) {
                int mine = stop ? 1 : 0, any = 0;
                MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
                return any != 0;
            };
            processes.anyRefused = [](bool refused) {
                int mine = refused ? 1 : 0, any = 0;
                MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
                return any != 0;
            };
            processes.abort = [](int code) {
                std::cout.flush();
                std::cerr.flush();
                MPI_Abort(MPI_COMM_WORLD, code);
            };
        }
        status = tarvelon::RunBatch(argc, argv, out, err, &processes);
    }
    MPI_Finalize();
    return status;
}
