/* Peer of `qvx set FILE NAME=PIPS`: the least a program can do to set one
 * symbol's spread. Maps the file, reads records until the one whose name
 * field is NAME (NUL-padded), writes ask = bid + PIPS / pip factor at record
 * offsets 120 and 72, msyncs the page that holds them and fsyncs. No check,
 * no lock, no codec. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: one_set_peer FILE NAME PIPS\n");
    return 2;
  }
  const size_t length = strlen(argv[2]);
  const double pips = strtod(argv[3], NULL);
  if (length > 11) return 1;
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 132) {
    close(fd);
    return 1;
  }
  const size_t size = (size_t)st.st_size;
  unsigned char* base = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return 1;
  }
  const size_t records = (size - 4) / 128;
  int ok = 0;
  for (size_t k = 0; k < records; ++k) {
    unsigned char* record = base + 4 + 128 * k;
    if (memcmp(record, argv[2], length) != 0 || (length < 11 && record[length] != 0)) continue;
    double bid;
    memcpy(&bid, record + 112, 8);
    const double ask = bid + pips / (record[12] == 2 || record[12] == 3 ? 100.0 : 10000.0);
    memcpy(record + 120, &ask, 8);
    memcpy(record + 72, &ask, 8);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t first = (size_t)(record + 72 - base) / page * page;
    const size_t last = (size_t)(record + 127 - base) / page * page + page;
    ok = msync(base + first, (last < size ? last : size) - first, MS_SYNC) == 0 && fsync(fd) == 0;
    break;
  }
  munmap(base, size);
  close(fd);
  return ok ? 0 : 1;
}
