// The batch tool's entry run in the test process, with its exit status and
// what it wrote on stdout and stderr; shared by the batch tool's tests.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tarvelon/batch/BatchMain.h"

namespace tarvelon::test {

struct BatchRun {
    int status;
    std::string out, err;
};

inline BatchRun Batch(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvelon-batch");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out, err;
    const int status = RunBatch(static_cast<int>(argv.size()), argv.data(), out, err);
    return BatchRun{status, out.str(), err.str()};
}

// JSON whose reals are read as extended values.
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, long double>;

}  // namespace tarvelon::test
