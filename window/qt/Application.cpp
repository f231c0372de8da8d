// The application on Qt: one QApplication for the program's life, and its
// event loop, which ends when the window is closed.
#include "window/Application.h"

#include <QtWidgets/QApplication>

namespace qvx {

struct Application::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("Quorvex"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvex"));
  impl_ = std::make_unique<Impl>(argc, argv);
}

Application::~Application() = default;

int Application::RunLoop(MainWindow& /*window: QApplication ends its loop when the last window closes*/) {
  return QApplication::exec();
}

}  // namespace qvx
