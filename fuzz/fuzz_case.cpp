// The reader of case files and checkpoints: any text either gives a message
// or data that writes back to a text reading as the same data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tarvelon/io/CaseFile.h"

using namespace tarvelon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Result<CaseData> c = ReadCase(text);
    if (c.ok() != c.message().empty()) {
        std::abort();
    }
    if (c.ok()) {
        const std::string again = WriteCase(*c);
        const Result<CaseData> back = ReadCase(again);
        if (!back.ok() || !(*back == *c) || WriteCase(*back) != again) {
            std::abort();
        }
    }
    const Result<Checkpoint> k = ReadCheckpoint(text);
    if (k.ok() != k.message().empty()) {
        std::abort();
    }
    if (k.ok()) {
        const std::string again = WriteCheckpoint(k->caseData, k->state);
        const Result<Checkpoint> back = ReadCheckpoint(again);
        if (!back.ok() || WriteCheckpoint(back->caseData, back->state) != again) {
            std::abort();
        }
    }
    return 0;
}
