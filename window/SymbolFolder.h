// Which file in a chosen folder is its Symbols.sel. Terminals also write the
// name in lower case, which a case-sensitive file system tells apart; this
// only looks at names in the folder and never opens or creates a file.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

inline constexpr std::string_view kSymbolFileName = "Symbols.sel";

// `folder` followed by the separator and "Symbols.sel"; but when the folder
// holds no entry of exactly that name and does hold a file whose name matches
// it without regard to (ASCII) case, that file's name instead (the first such
// name in byte order, should there be several). UTF-8 in and out.
std::string SymbolFileInFolder(const std::string& folder);

}  // namespace qvx
