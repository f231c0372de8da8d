// The finder's only way to a file's contents and facts. Every file is opened
// without waiting (a FIFO, a device or a terminal named like a terminal's file
// never blocks the search) and is used only when it is a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

struct NamedRegularFile {
  std::filesystem::path path;
  RegularFileFacts facts;
};

// Each folder below `history` (a link to a folder only when `enterLink`
// agrees) and in it each regular file whose name is `name` (ASCII) but for the
// case of its letters, given to `found`. The folders and files are opened from
// their listing's own folder where the platform can, so that no path is looked
// up again. `skip` gets each folder that could not be listed, and why.
void ForEachServerFile(const std::filesystem::path& history, std::string_view name,
                       const std::function<bool(const std::filesystem::path& link)>& enterLink,
                       const std::function<void(const std::filesystem::path& server, NamedRegularFile file)>& found,
                       const std::function<void(const std::filesystem::path& folder, std::error_code ec)>& skip);

// Whether a path's last component is `wanted` (ASCII) but for the case of ASCII letters.
bool SameNameIgnoringCase(const std::filesystem::path& name, std::string_view wanted);

}  // namespace qvx
