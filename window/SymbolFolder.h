// Which file in a chosen folder is its Symbols.sel. Terminals also write the
// name in lower case, which a case-sensitive file system tells apart; this
// only looks at names in the folder and never opens or creates a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

inline constexpr std::string_view kSymbolFileName = "Symbols.sel";

// `folder` followed by the separator and "Symbols.sel"; but when the folder
// holds no entry of exactly that name and does hold a file whose name matches
// it without regard to (ASCII) case, that file's name instead (the first such
// name in byte order, should there be several). UTF-8 in and out.
std::string SymbolFileInFolder(const std::string& folder);

// The symbol file that `paths`, dropped on the window, stand for: one regular
// file named Symbols.sel in any case, as it is; or one folder holding such a
// file, that file (as SymbolFileInFolder names it). Nothing for anything else:
// several paths, a file of another name, a folder without the file.
std::optional<std::string> DroppedSymbolFile(const std::vector<std::string>& paths);

}  // namespace qvx
