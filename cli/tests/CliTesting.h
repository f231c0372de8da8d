// Shared pieces of the command line's tests: a temporary folder that is
// removed afterwards, the real terminal's file copied into it, and running the
// command line in-process with captured streams.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "symfile/testing/SelBuilder.h"

namespace qvx::testing {

class TempDir {
 public:
  TempDir() : path_(UniquePath()) { std::filesystem::create_directories(path_); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  static std::filesystem::path UniquePath() {
    std::random_device seed;
    return std::filesystem::temp_directory_path() / ("qvx-cli-" + std::to_string(seed()) + std::to_string(seed()));
  }

  std::filesystem::path path_;
};

// The Symbols.sel a real terminal wrote: 13 records, header 90 01 00 00.
inline std::vector<std::uint8_t> RealTerminalFile() { return ReadBytes(QVX_FIXTURE_DIR "/terminal-13.sel"); }

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline RunResult RunQvx(const std::vector<std::string>& args, FileSystem& fs = RealFileSystem()) {
  std::ostringstream out, err;
  const int code = RunCommandLine(args, out, err, fs);
  return {code, out.str(), err.str()};
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The blank-separated words of a line.
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace qvx::testing
