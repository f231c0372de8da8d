// Peer of the load in a fresh process: the whole file read in 1 MiB chunks
// with pread into one page-aligned buffer, and nothing done with the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: raw_read_peer FILE\n");
    return 2;
  }
  constexpr size_t kChunk = 1 << 20;
  void* buffer = std::aligned_alloc(4096, kChunk);
  if (buffer == nullptr) return 1;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::free(buffer);
    return 1;
  }
  unsigned long long total = 0;
  for (ssize_t got; (got = pread(fd, buffer, kChunk, static_cast<off_t>(total))) > 0;) {
    total += static_cast<unsigned long long>(got);
  }
  close(fd);
  std::free(buffer);
  return total > 0 ? 0 : 1;
}
