// The program: creates frmMain on the platform's toolkit and runs it until the
// window is closed. It takes no command line of its own.
#include "window/Application.h"
#include "window/MainWindow.h"
#include "window/frmMain.h"

int main(int argc, char** argv) {
  qvx::Application app(argc, argv);
  qvx::MainWindow window;
  qvx::frmMain form(window);
  return app.Run(window, form);
}
