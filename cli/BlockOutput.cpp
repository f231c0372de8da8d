// Block-buffered standard output for qvx.
#include "cli/BlockOutput.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include <cerrno>
#endif

namespace qvx {

// The block is not zeroed: only the bytes put into it are ever read.
BlockOutput::BlockOutput(Sink sink)
    : sink_(std::move(sink)), buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {
  // The stream writes straight into the block until it is full and then calls overflow.
  setp(buffer_.get(), buffer_.get() + kBlockSize);
}

BlockOutput::~BlockOutput() { Drain(); }

// Takes the size before setp, which moves the write position back to the start. The block is
// emptied even after a failure, so later text is dropped and the buffer never grows.
bool BlockOutput::Drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.get(), buffer_.get() + kBlockSize);
  if (failed_) return false;
  if (size > 0 && !sink_(buffer_.get(), size)) failed_ = true;
  return !failed_;
}

// Called with the block full, so draining makes room for `c`. An end-of-file argument asks for the
// drain alone.
BlockOutput::int_type BlockOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int BlockOutput::sync() { return Drain() ? 0 : -1; }

BlockOutput::Sink StandardOutputSink() {
#ifdef _WIN32
  return [](const char* bytes, std::size_t size) {
    std::string block;
    block.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n') block += '\r';
      block += bytes[i];
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < block.size()) {
      DWORD wrote = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(block.size() - done, 1u << 30));
      // A write of zero bytes counts as failure, or the loop would never end.
      if (!WriteFile(out, block.data() + done, piece, &wrote, nullptr) || wrote == 0) return false;
      done += wrote;
    }
    return true;
  };
#else
  return [](const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t wrote = write(STDOUT_FILENO, bytes, size);
      // An interrupted call wrote nothing, so the same bytes are tried again.
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      bytes += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
    return true;
  };
#endif
}

}  // namespace qvx
