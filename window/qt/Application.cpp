// The application on Qt: one QApplication for the program's life, and its
// event loop, which ends when the window is closed.
#include "window/Application.h"

#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include "qvx/Version.h"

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
  // The installed theme's icon, else the one the program carries (none in the tests).
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("quorvex"), QIcon(QStringLiteral(":/quorvex/quorvex.png"))));
}

Application::~Application() = default;

int Application::RunLoop(MainWindow& /*window: QApplication ends its loop when the last window closes*/) {
  return QApplication::exec();
}

}  // namespace qvx
