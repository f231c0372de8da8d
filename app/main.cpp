// The program: creates frmMain on the platform's toolkit and runs it until the
// window is closed. Its command line: --help and --version, answered before
// any toolkit starts (no display is needed), or a symbol file to read at the
// start; an argument that names none is told once, and the window opens as
// without it.
#include "window/Application.h"
#include "window/MainWindow.h"
#include "window/StartArguments.h"
#include "window/frmMain.h"

int main(int argc, char** argv) {
  switch (qvx::StartActionOf(qvx::Application::Arguments(argc, argv))) {
    case qvx::StartAction::kShowHelp:
      qvx::Application::Tell(qvx::StartHelpText(), false);
      return 0;
    case qvx::StartAction::kShowVersion:
      qvx::Application::Tell(qvx::StartVersionText(), false);
      return 0;
    case qvx::StartAction::kOpenWindow:
      break;
  }
  qvx::Application app(argc, argv);
  const qvx::StartFile start = qvx::StartFileOf(qvx::Application::Arguments(argc, argv));
  if (!start.complaint.empty()) qvx::Application::Tell(start.complaint, true);
  qvx::MainWindow window;
  qvx::frmMain form(window);
  if (start.path) form.SetStartFile(*start.path);
  return app.Run(window, form);
}
