#include <iostream>

#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/core/Threads.h"

int main(int argc, char** argv) {
    tarvelon::PreferPassiveWaits(argv);
    return tarvelon::RunBatch(argc, argv, std::cout, std::cerr);
}
