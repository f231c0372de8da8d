// How the platform writes paths: the separator the form appends before a file
// name, and every character that separates folders in a path it is given.
#pragma once

#include <string_view>

namespace qvx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kFolderSeparators = "\\";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kFolderSeparators = "\\/";
#endif

}  // namespace qvx
