/* The peer of `qvx list` in tools/bench-qvx: reads a Symbols.sel whole,
 * decodes the fields qvx lists (name, digits, bid, ask, the fixed spread; the
 * spread in pips and in points figured from them) and prints each row with printf("%.17g"). It
 * aligns nothing and checks nothing beyond the record count: the least a list
 * printer can do. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kHeader = 4, kRecord = 128, kDigits = 12, kFixed = 40, kBid = 112, kAsk = 120 };

static double Price(const unsigned char* at) {
  uint64_t bits = 0;
  for (int j = 0; j < 8; ++j) bits |= (uint64_t)at[j] << (8 * j);
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

/* One decimal place, halves away from zero. */
static double Tenth(double x) { return round(x * 10.0) / 10.0; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: list_printf FILE\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  unsigned char* bytes = malloc((size_t)size);
  const int read = bytes != NULL && fread(bytes, 1, (size_t)size, in) == (size_t)size;
  fclose(in);
  if (!read) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    free(bytes);
    return 1;
  }
  const long count = size < kHeader ? 0 : (size - kHeader) / kRecord;
  printf("index name digits bid ask spread points fixed\n");
  for (long i = 0; i < count; ++i) {
    const unsigned char* r = bytes + kHeader + i * kRecord;
    char name[12];
    memcpy(name, r, 11);
    name[11] = '\0';
    const int digits = r[kDigits];
    const double bid = Price(r + kBid), ask = Price(r + kAsk);
    const double pip = digits == 2 || digits == 3 ? 100.0 : 10000.0;
    const double point = pow(10.0, digits);
    const double spread = Tenth(Tenth(pip * ask) - Tenth(pip * bid));
    const double points = Tenth(Tenth(point * ask) - Tenth(point * bid));
    const unsigned fixed = r[kFixed] | r[kFixed + 1] << 8 | r[kFixed + 2] << 16 | (unsigned)r[kFixed + 3] << 24;
    printf("%ld %s %d %.17g %.17g %.17g %.17g %u\n", i, name, digits, bid, ask, spread, points, fixed);
  }
  free(bytes);
  return 0;
}
