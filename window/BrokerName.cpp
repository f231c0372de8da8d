/*
 * Pure text search: the path is cut at its earliest history marker, and the name is what follows
 * the last separator left.
 */
#include "window/BrokerName.h"

#include <algorithm>

#include "window/PathText.h"

namespace qvx {

std::string BrokerName(std::string_view path) {
  if (path.empty()) return {};
  // npos is the largest size_t, so std::min keeps a real match over a miss.
  std::size_t history = std::string_view::npos;
  for (char separator : kFolderSeparators) {
    const std::string marker = std::string(1, separator) + "history";
    history = std::min(history, path.find(marker));
  }
  if (history == std::string_view::npos) return {};
  const std::string_view head = path.substr(0, history);
  const std::size_t last = head.find_last_of(kFolderSeparators);
  if (last == std::string_view::npos) return {};
  return std::string(head.substr(last + 1));
}

}  // namespace qvx
