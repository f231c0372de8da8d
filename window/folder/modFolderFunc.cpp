// The platform-neutral half of modFolderFunc; PickFolder lives with each backend.
#include "window/folder/modFolderFunc.h"

namespace qvx {

std::string StripNull(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace qvx
