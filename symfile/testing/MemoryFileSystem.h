// An in-memory FileSystem for tests and fuzz targets: files are byte vectors
// kept by path. It behaves as the platform's file system does where the core
// could go wrong: it never creates a file, a file opened for reading refuses
// writes, a read past the end fails, and a write past the end makes the file
// longer (so a test sees it when the core does that).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "symfile/FileAccess.h"

namespace qvx::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::set<std::string> folders;   // paths that name a folder rather than a file
  std::set<std::string> readOnly;  // files that refuse to open for writing

  OpenedFile Open(const std::string& path, OpenMode mode) override {
    if (folders.count(path) != 0) return {nullptr, OpenFailure::kNotAFile, "'" + path + "' is a folder"};
    const auto it = files.find(path);
    if (it == files.end()) return {nullptr, OpenFailure::kMissing, "no file '" + path + "'"};
    if (mode == OpenMode::kReadWrite && readOnly.count(path) != 0) {
      return {nullptr, OpenFailure::kRefused, "'" + path + "' is read-only"};
    }
    return {std::make_unique<File>(it->second, mode), OpenFailure::kNone, {}};
  }

 private:
  class File final : public RandomAccessFile {
   public:
    File(std::vector<std::uint8_t>& bytes, OpenMode mode) : bytes_(bytes), mode_(mode) {}

    Result<std::uint64_t> Size() override { return static_cast<std::uint64_t>(bytes_.size()); }

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
      if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return Error{"read past the end"};
      if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
      return {};
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      if (mode_ != OpenMode::kReadWrite) return Error{"file opened for reading only"};
      if (offset + bytes.size() > bytes_.size()) bytes_.resize(static_cast<std::size_t>(offset + bytes.size()));
      std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
      return {};
    }

    Status Flush() override { return {}; }

   private:
    std::vector<std::uint8_t>& bytes_;
    OpenMode mode_;
  };
};

}  // namespace qvx::testing
