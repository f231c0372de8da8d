// qvx's standard output in large blocks: text is collected in a 64 KiB buffer
// and handed on a whole block at a time, so that a console, a pipe or the NUL
// device sees one write per block instead of one per piece of text (the C
// runtime leaves a character device unbuffered or line-buffered). A sink that
// fails once is given nothing more: the stream goes bad and the rest is dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <streambuf>

namespace qvx {

class BlockOutput : public std::streambuf {
 public:
  // Takes a block of bytes; false when they could not all be written.
  using Sink = std::function<bool(const char* bytes, std::size_t size)>;
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;

  explicit BlockOutput(Sink sink);
  ~BlockOutput() override;
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
};

// The process's standard output: write() on POSIX; on Windows WriteFile, with
// each LF sent as CR LF as the C runtime's text mode did before.
BlockOutput::Sink StandardOutputSink();

}  // namespace qvx
