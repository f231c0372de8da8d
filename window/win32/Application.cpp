// The application on Win32: its arguments from the wide command line, its
// word outside the window in a message box, the standard controls
// registered, OLE (started by the first folder pick, which needs it) ended
// with the program, and the message loop, with the dialog manager's keyboard
// handling (Tab, Enter on a button), until the window is destroyed.
#include "window/Application.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "symfile/Utf16.h"
#include "window/MainWindow.h"
#include "window/win32/ShellCalls.h"
#include "window/win32/Win32Window.h"

namespace qvx {

struct Application::Impl {};

Application::Application(int& /*argc*/, char** /*argv: Arguments reads the wide command line*/)
    : impl_(std::make_unique<Impl>()) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

Application::~Application() { win32::EndOle(); }

std::vector<std::string> Application::Arguments(int /*argc*/, char** /*argv: in the code page, not every path*/) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int k = 1; k < count; ++k) arguments.push_back(Utf16ToUtf8(words[k]));
  LocalFree(words);
  return arguments;
}

void Application::Tell(std::string_view text, bool problem) {
  std::string shown(text);
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  MessageBoxW(nullptr, Utf8ToUtf16(shown).c_str(), Utf8ToUtf16(kApplicationTitle).c_str(),
              MB_OK | (problem ? MB_ICONWARNING : MB_ICONINFORMATION));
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
