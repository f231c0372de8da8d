// The application on Qt: one QApplication for the program's life, and its
// event loop, which ends when the window is closed; argv's bytes as the
// program's arguments, and its word outside the window on stdout or stderr.
#include "window/Application.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <cstdio>

#include "qvx/Version.h"
#include "window/qt/icon/IconPixels.h"

namespace qvx {

struct Application::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("Quorvex"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QVX_VERSION_TEXT));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvex"));
  impl_ = std::make_unique<Impl>(argc, argv);
  // The icon the program carries, drawn like the installed theme's: a theme
  // lookup would cost the start-up a search of icon folders, and an image
  // file Qt's image plugins, so it is made from plain pixels.
  QIcon icon;
  for (const IconImage& image : IconImages()) {
    icon.addPixmap(QPixmap::fromImage(
        QImage(reinterpret_cast<const uchar*>(image.pixels), image.size, image.size, QImage::Format_ARGB32)));
  }
  QApplication::setWindowIcon(icon);
}

Application::~Application() = default;

std::vector<std::string> Application::Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int k = 1; k < argc; ++k) arguments.emplace_back(argv[k]);
  return arguments;
}

void Application::Tell(std::string_view text, bool problem) {
  std::FILE* stream = problem ? stderr : stdout;
  if (problem) std::fputs("quorvex: ", stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stream);
  std::fflush(stream);
}

int Application::RunLoop(MainWindow& /*window: QApplication ends its loop when the last window closes*/) {
  return QApplication::exec();
}

}  // namespace qvx
