// The form's life on any backend: attached to the window, loaded before the
// window first shows, then the backend's loop until the window is closed
// (which runs Unload), then detached, so that nothing reaches the form after.
#include "window/Application.h"

#include "window/MainWindow.h"

namespace qvx {

int Application::Run(MainWindow& window, FormEvents& form) {
  window.Attach(&form);
  form.Form_Load();
  window.Show();
  const int code = RunLoop(window);
  window.Attach(nullptr);
  return code;
}

}  // namespace qvx
