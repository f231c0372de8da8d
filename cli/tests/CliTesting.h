// Shared pieces of the command line's tests: the real terminal's file, and
// running the command line in-process with captured streams.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"

namespace qvx::testing {

// The Symbols.sel a real terminal wrote: 13 records, header 90 01 00 00.
inline std::vector<std::uint8_t> RealTerminalFile() { return ReadBytes(QVX_FIXTURE_DIR "/terminal-13.sel"); }

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline RunResult RunQvx(const std::vector<std::string>& args, FileSystem& files = RealFileSystem()) {
  std::ostringstream out, err;
  const int code = RunCommandLine(args, out, err, files);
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
