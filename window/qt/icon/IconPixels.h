// The window icon's images as plain pixels, made at build time from the
// program's PNG icons, so that the start-up decodes no image: Qt's image
// reader would load its format plugins to read even a PNG.
#pragma once

#include <cstdint>
#include <span>

namespace qvx {

struct IconImage {
  int size;                     // size x size pixels
  const std::uint32_t* pixels;  // 0xAARRGGBB (QImage::Format_ARGB32), rows top to bottom
};

std::span<const IconImage> IconImages();

}  // namespace qvx
