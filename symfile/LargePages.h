// A hint to the platform that a large, freshly reserved block (the table of a
// big file) is best backed by large pages, so filling it takes a few hundred
// page faults instead of tens of thousands. Only a hint: it changes no byte,
// and where the platform has no such hint it does nothing.
#pragma once

#include <cstddef>

namespace qvx {

void PreferLargePages(void* block, std::size_t bytes);

}  // namespace qvx
