// The window icon's pixels, made at build time, are the PNG icons' own.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "window/qt/icon/IconPixels.h"

namespace qvx {
namespace {

TEST(WindowIcon, EachImageHoldsItsPngsPixels) {
  const auto images = IconImages();
  ASSERT_EQ(images.size(), 4u);
  const int sizes[] = {16, 32, 48, 64};
  for (std::size_t k = 0; k < images.size(); ++k) {
    SCOPED_TRACE(sizes[k]);
    ASSERT_EQ(images[k].size, sizes[k]);
    const QImage png =
        QImage(QStringLiteral(QVX_ICON_DIR "/quorvex-%1.png").arg(sizes[k])).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(png.width(), sizes[k]);
    const QImage made(reinterpret_cast<const uchar*>(images[k].pixels), sizes[k], sizes[k], QImage::Format_ARGB32);
    int differ = 0;
    for (int y = 0; y < sizes[k]; ++y) {
      for (int x = 0; x < sizes[k]; ++x) differ += made.pixel(x, y) != png.pixel(x, y);
    }
    EXPECT_EQ(differ, 0) << "pixels that differ from the PNG's";
    // Not all one colour: the corner is clear, the middle opaque.
    EXPECT_EQ(qAlpha(made.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(made.pixel(sizes[k] / 2, sizes[k] / 2)), 255);
  }
}

}  // namespace
}  // namespace qvx
