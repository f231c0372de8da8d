// The program's run on Win32: the common controls and OLE (which the Shell's
// folder browser needs) for the program's life, frmMain's Load before the
// window shows, then the message loop, with the dialog manager's keyboard
// handling (Tab, Enter on a button), until the window is destroyed.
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

int Application::Run(MainWindow& window, FormEvents& form) {
  MainWindow::Impl& w = *window.impl_;
  if (w.window == nullptr) return 1;
  window.Attach(&form);
  w.quitOnDestroy = true;
  form.Form_Load();
  window.Show();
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
  window.Attach(nullptr);
  return code;
}

}  // namespace qvx
