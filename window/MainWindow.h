// The main window frmMain with its controls, as the Toolkit the form works
// through. One header for every backend: each (Qt on Linux, Win32 on Windows)
// defines Impl and these members in its own folder, creates the controls as
// the window's table (WindowLayout.h) describes them at construction, and keeps
// the Toolkit contract. It holds no form logic and never touches a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window/Toolkit.h"

namespace qvx {

class MainWindow final : public Toolkit {
 public:
  // Creates the window, hidden, with every control in its state at creation.
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void SetCaption(Control label, std::string_view text) override;
  void ListClear() override;
  void ListAddItem(std::string_view text) override;
  void ListAddItems(std::int32_t count, const RowText& rowText) override;
  void SetEnabled(Control button, bool enabled) override;
  void ListSetSelection(std::int32_t index) override;
  std::int32_t ListGetSelection() const override;
  std::string GetText() const override;
  void SetText(std::string_view text) override;
  void MsgBox(std::string_view text) override;
  std::string ApplicationFolder() const override;

  // The control events go to `events` from now on; null sends them nowhere.
  // Application::Run attaches the form; test harnesses attach their own.
  void Attach(FormEvents* events);

  // Tests point the application folder elsewhere, so that no settings file is
  // ever written beside a built program; nullopt gives the program's folder back.
  void SetApplicationFolder(std::optional<std::string> folder);

  // Shows the window with the focus on cmdRead, as Application::Run does after Form_Load.
  void Show();

  // The toolkit's own window object (QWidget*, HWND), for dialogs owned by the window.
  void* NativeHandle() const;

 private:
  friend class Application;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
