// BrokerName: the name of the terminal folder in a symbol file's path, the
// folder that holds the terminal's "history" folder. A plain, case-sensitive
// text search: it never touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// The folder name before the first "\history" of `path` ("/history" counts too
// where "/" separates folders), up to the separator before it; empty when the
// path has no such part or no separator before it.
std::string BrokerName(std::string_view path);

}  // namespace qvx
