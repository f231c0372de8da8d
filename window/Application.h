// The program's run on a window toolkit. A backend provides the main window,
// which creates the form's controls and is the Toolkit the form works through,
// and the application's toolkit state and event loop; the form's life around
// that loop is the same on every backend (window/Application.cpp):
//
//   qvx::Application app(argc, argv);
//   qvx::MainWindow window;
//   qvx::frmMain form(window);
//   return app.Run(window, form);   // Form_Load, show, event loop, Form_Unload
#pragma once

#include <memory>

#include "window/Toolkit.h"

namespace qvx {

class MainWindow;

class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Connects the window's events to `form`, runs form.Form_Load(), shows the
  // window and runs the event loop until the window is closed (after
  // form.Form_Unload()). Returns the program's exit code.
  int Run(MainWindow& window, FormEvents& form);

 private:
  // The backend's event loop for the shown window; returns once the window has
  // been closed, with the program's exit code.
  int RunLoop(MainWindow& window);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
