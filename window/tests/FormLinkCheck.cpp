// The form on a toolkit that shows nothing: a program that is built, never
// run. It links only against qvx_form, so a piece the form uses but its
// library does not bring along (PickFolder, a helper) fails this build.
#include <cstdint>
#include <string>
#include <string_view>

#include "window/frmMain.h"

namespace {

class NoToolkit final : public qvx::Toolkit {
 public:
  void SetCaption(qvx::Control, std::string_view) override {}
  void ListClear() override {}
  void ListAddItem(std::string_view) override {}
  void SetEnabled(qvx::Control, bool) override {}
  void ListSetSelection(std::int32_t) override {}
  std::int32_t ListGetSelection() const override { return -1; }
  std::string GetText() const override { return {}; }
  void SetText(std::string_view) override {}
  void MsgBox(std::string_view) override {}
  std::string ApplicationFolder() const override { return {}; }
};

}  // namespace

int main() {
  NoToolkit toolkit;
  const qvx::frmMain form(toolkit);  // with the real PickFolder and file system
  return form.Table().count;
}
