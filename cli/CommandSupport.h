// What the commands of qvx share: the table loaded with its one-line reason, the
// check of a file's header, and the checked reads of a set.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "symfile/FileAccess.h"
#include "symfile/SymbolTable.h"

namespace qvx {

// Loads the file; prints why not and gives nothing when it cannot be read or holds no record.
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files);

// "'FILE' holds no symbol record".
std::string NoRecord(const std::string& file);

// Prints a note when the terminal reads another copy of the file than this one.
void NoteOtherCopy(const std::string& file, std::ostream& err);

// Why the file does not look like a symbol file (its header is not the terminal's), or nothing when it does;
// from the file, or from its first bytes (as many of the header's as it holds).
std::optional<std::string> NotASymbolFile(const std::string& file, FileSystem& files);
std::optional<std::string> NotASymbolFile(const std::string& file, std::span<const std::uint8_t> firstBytes);

// Each piece of a text as it is read; gives false to stop the reading.
using TextPiece = std::function<bool(std::string_view)>;

// Reads the set file whole, in pieces, through a checked read: a read that
// fails or comes up short is a failure naming the set, never a shorter text.
Status ReadSetFile(const std::string& file, FileSystem& files, const TextPiece& piece);
// The same for standard input.
Status ReadInput(InputSource& input, const TextPiece& piece);

}  // namespace qvx
