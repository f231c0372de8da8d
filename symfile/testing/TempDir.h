// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. Tests write their files here and nowhere else.
// Paths in and out are UTF-8, as everywhere in the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "symfile/testing/Utf8Paths.h"

namespace qvx::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("qvx-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary folder under " + Utf8FromPath(base));
  }
  ~TempDir() {
    std::error_code ec;
    // Files and folders a test made read-only must become writable again to go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder's own UTF-8 path.
  std::string Utf8() const { return Utf8FromPath(path_); }
  // The UTF-8 path of `relative` (UTF-8, '/' between its parts) inside the
  // folder, with the platform's own separators, as the Shell would give it.
  std::string File(const std::string& relative) const {
    return Utf8FromPath((path_ / PathFromUtf8(relative)).make_preferred());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qvx::testing
