// The application on Win32: the common controls and OLE (which the Shell's
// folder browser needs) for the program's life, and the message loop, with the
// dialog manager's keyboard handling (Tab, Enter on a button), until the window
// is destroyed.
#include "window/Application.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include "window/MainWindow.h"
#include "window/win32/Win32Window.h"

namespace qvx {

struct Application::Impl {
  bool oleReady = false;
};

Application::Application(int& /*argc*/, char** /*argv: the program takes no command line*/)
    : impl_(std::make_unique<Impl>()) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  impl_->oleReady = SUCCEEDED(OleInitialize(nullptr));
}

Application::~Application() {
  if (impl_->oleReady) OleUninitialize();
}

int Application::RunLoop(MainWindow& window) {
  MainWindow::Impl& w = *window.impl_;
  w.quitOnDestroy = true;
  if (w.window == nullptr) return 1;  // never created, or already gone: no message would end the loop
  MSG message{};
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      code = 1;
      break;
    }
    if (w.window != nullptr && IsDialogMessageW(w.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return code;
}

}  // namespace qvx
