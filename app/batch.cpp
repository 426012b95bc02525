/*
 * Passes the arguments and standard streams to RunBatch, whose result becomes the exit status.
 */
#include <iostream>

#include "BatchMain.h"

int main(int argc, char** argv) {
    return tarvelon::RunBatch(argc, argv, std::cout, std::cerr);
}
