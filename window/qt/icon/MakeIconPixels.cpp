// Build tool: writes the C++ source of IconImages() (IconPixels.h) from square
// PNG files, each read once here so that the program never has to.
//   make_icon_pixels OUT.cpp ICON.png...
#include <QtGui/QImage>

#include <cstdio>
#include <fstream>
#include <string>

// Each PNG becomes one array, kPixels0 for the first, and one row of kImages that points to it, so
// IconImages() keeps the order of the arguments.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icon_pixels OUT.cpp ICON.png...\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Made by make_icon_pixels from the program's PNG icons; not to be edited.\n"
         "#include \"window/qt/icon/IconPixels.h\"\n\nnamespace qvx {\nnamespace {\n";
  // The rows wait here while the arrays go straight to the output, since kImages must come after
  // the arrays it names.
  std::string table;
  for (int k = 2; k < argc; ++k) {
    const QImage image = QImage(QString::fromLocal8Bit(argv[k])).convertToFormat(QImage::Format_ARGB32);
    // An unreadable file gives a null image of 0 x 0, which would pass as square without the first
    // test.
    if (image.isNull() || image.width() != image.height()) {
      std::fprintf(stderr, "make_icon_pixels: %s is not a square image\n", argv[k]);
      return 1;
    }
    const std::string name = "kPixels" + std::to_string(k - 2);
    out << "const std::uint32_t " << name << "[] = {";
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) out << (x % 8 == 0 ? "\n    " : " ") << row[x] << "u,";
    }
    out << "};\n";
    table += "    {" + std::to_string(image.width()) + ", " + name + "},\n";
  }
  out << "const IconImage kImages[] = {\n"
      << table << "};\n\n}  // namespace\n\n"
      << "std::span<const IconImage> IconImages() { return kImages; }\n\n}  // namespace qvx\n";
  // A failed open or an earlier failed write stays set in the stream, so this one test reports
  // them all.
  return out.flush() ? 0 : 1;
}
