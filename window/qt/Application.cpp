// The program's run on Qt: one QApplication, frmMain's Load before the window
// shows, then the event loop until the window is closed (which runs Unload).
#include "window/Application.h"

#include <QtWidgets/QApplication>

#include "window/MainWindow.h"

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

int Application::Run(MainWindow& window, FormEvents& form) {
  window.Attach(&form);
  form.Form_Load();
  window.Show();
  const int code = QApplication::exec();
  window.Attach(nullptr);
  return code;
}

}  // namespace qvx
