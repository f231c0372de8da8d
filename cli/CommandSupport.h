// What the commands of qvx share: the table loaded with its one-line reason.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "symfile/FileAccess.h"
#include "symfile/SymbolTable.h"

namespace qvx {

// Loads the file; prints why not and gives nothing when it cannot be read or holds no record.
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files);

}  // namespace qvx
