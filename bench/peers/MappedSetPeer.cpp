// Peer of `qvx set FILE --all PIPS`: the least a program can do to set both
// asks of every record. Maps the file, writes ask = bid + pips / 10000 at
// record offsets 120 and 72, msyncs and fsyncs. No check, no lock, no codec.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mapped_set_peer FILE PIPS\n");
    return 2;
  }
  const double pips = std::atof(argv[2]);
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 4) {
    close(fd);
    return 1;
  }
  const auto size = static_cast<size_t>(st.st_size);
  auto* base = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (base == MAP_FAILED) {
    close(fd);
    return 1;
  }
  const size_t records = (size - 4) / 128;
  for (size_t k = 0; k < records; ++k) {
    unsigned char* record = base + 4 + 128 * k;
    double bid;
    std::memcpy(&bid, record + 112, 8);
    const double ask = bid + pips / 10000.0;
    std::memcpy(record + 120, &ask, 8);
    std::memcpy(record + 72, &ask, 8);
  }
  const bool ok = msync(base, size, MS_SYNC) == 0 && fsync(fd) == 0;
  munmap(base, size);
  close(fd);
  return ok ? 0 : 1;
}
