// The batch tool's request: its options read and checked into a RunRequest,
// with what only the batch tool has (the threads, the picture's component and
// seeds).
#pragma once

#include "tarvelon/batch/BatchOptions.h"
#include "tarvelon/batch/BatchPicture.h"
#include "tarvelon/run/RunRequest.h"

namespace tarvelon {

struct BatchRequest {
    RunRequest run;
    int threads = 0;              // 0: OpenMP's default
    FieldPictureRequest picture;  // drawn when run.fieldPng is given
};

// Every option read and checked before anything is computed or opened (the
// files' paths with checkPaths; the processes that write nothing skip that).
// The message of the first fault otherwise.
Result<BatchRequest> MakeBatchRequest(const Options& options, bool checkPaths);

}  // namespace tarvelon
