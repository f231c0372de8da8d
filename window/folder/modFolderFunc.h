// modFolderFunc: the folder chooser as plain functions. PickFolder runs the
// platform's folder dialog, opened at the program-files folder where the
// terminals install (on Windows the one of 32-bit programs; elsewhere the
// platform's nearest folder), and reports by a result code; StripNull cuts a text
// at its first NUL. Neither keeps any state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

inline constexpr std::int32_t kFolderChosen = 0;
inline constexpr std::int32_t kFolderNotChosen = 1208;

// Shows the folder dialog with `title` as its prompt and waits until it is
// closed. `flags` go to the dialog unchanged where the platform takes any;
// `owner` is the owning window (the toolkit's native handle) or null. Returns
// kFolderChosen with the folder (UTF-8, no trailing separator) in `folder`, or
// kFolderNotChosen, leaving `folder` as it was, when no folder was chosen.
std::int32_t PickFolder(std::int32_t flags, void* owner, const std::string& title, std::string& folder);

#ifndef _WIN32
// The folders (UTF-8) that Qt's dialog offers in its side bar beside its own:
// every found terminal's history folder. The search may take a while, so it
// runs on a thread of its own while the dialog is open; the folders it finds
// are added to the side bar when it ends, or dropped when the dialog has
// closed by then.
using PlaceSearch = std::function<std::vector<std::string>()>;

// PickFolder with the side bar's places found by `search` (PickFolder itself
// searches this machine).
std::int32_t PickFolderWithPlaces(std::int32_t flags, void* owner, const std::string& title, std::string& folder,
                                  PlaceSearch search);
#endif

// `text` up to, not including, its first NUL; the whole text when it has none.
std::string StripNull(std::string_view text);

}  // namespace qvx
