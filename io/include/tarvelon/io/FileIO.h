// Reading and writing the program's files. Every write is atomic: the text
// goes to a temporary file in the same folder, is flushed to the disk and
// then renamed over the old file, so a crash or a full disk never leaves a
// half-written file in place of a good one. Every message names the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tarvelon/core/Result.h"

namespace tarvelon {

// Larger files are refused before they are read: a parsed JSON file takes
// several times its size in memory. A checkpoint of 10 000 free frames takes
// about 40 MB.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// "Файл "<path>": <what>".
std::string FileMessage(std::string_view path, std::string_view what);

// The whole file, or the message naming it.
Result<std::string> ReadTextFile(const std::string& path);

// True when written; false with message set otherwise (the old file, if
// any, is left as it was). With durable, the text reaches the disk before
// the rename (fsync), so that even a power cut leaves the old file or the
// new one; without, only a crash of the program is covered (for the many
// files of an export, where a sync per file would cost more than the step).
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& message,
                         bool durable = true);

// Whether a file (or, with folder, a folder that is made if missing) could
// be written at path, without writing anything: the message naming it when
// its folder is missing or not writable, or the path is of the other kind.
// (A disk that fills up is only found by writing.)
std::optional<std::string> CheckWritable(const std::string& path, bool folder = false);

}  // namespace tarvelon
