// The program's run on a window toolkit. A backend provides the main window,
// which creates the form's controls and is the Toolkit the form works through,
// and the application's toolkit state and event loop; the form's life around
// that loop is the same on every backend (window/Application.cpp):
//
//   qvx::Application app(argc, argv);
//   qvx::MainWindow window;
//   qvx::frmMain form(window);
//   return app.Run(window, form);   // Form_Load, show, event loop, Form_Unload
//
// It also reads the program's own arguments and tells the user what the
// program has to say outside its window, as the platform does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

  // The program's own arguments, UTF-8, without the program's name: on Linux
  // argv's bytes (without Qt's own options once an Application exists), on
  // Windows the wide command line split as Windows splits it.
  static std::vector<std::string> Arguments(int argc, char** argv);

  // Tells the user `text`: on Linux on standard output, or on standard error
  // when it is a `problem`; on Windows, which gives the window program no
  // console, in a message box.
  static void Tell(std::string_view text, bool problem);

 private:
  // The backend's event loop for the shown window; returns once the window has
  // been closed, with the program's exit code.
  int RunLoop(MainWindow& window);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
