// The core's load of one file in a fresh process, to be timed as a whole
// process beside the raw read: a table grown from nothing, a cold heap.
#include <cstdio>

#include "symfile/SymbolTable.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_once FILE\n");
    return 2;
  }
  qvx::SymbolTable table;
  table.symbolFilePath = argv[1];
  const qvx::Status loaded = qvx::LoadSymbolFile(table);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.reason().c_str());
    return 1;
  }
  return table.count > 0 ? 0 : 1;
}
