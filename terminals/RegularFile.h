// The finder's only way to a file's contents and facts. Every file is opened
// without waiting (a FIFO, a device or a terminal named like a terminal's file
// never blocks the search) and is used only when it is a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "symfile/FileAccess.h"

namespace qvx {

struct RegularFileFacts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970-01-01 UTC
  FileIdentity identity;
};

// The facts of the regular file at `path`; nothing when there is none or it is
// anything else.
std::optional<RegularFileFacts> ProbeRegularFile(const std::filesystem::path& path);

// At most `limit` bytes from the start of the regular file at `path`; nothing
// when there is none, it is anything else or it cannot be read.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace qvx
