// The Quorvex window as the target of a real drag and drop: the Qt window with
// its form, whose settings live in the folder given on the command line (never
// beside a built program). After each drop it prints the symbol file the form
// then names and how many rows it listed: "read PATH ROWS".
// Usage: qt_drop_target FOLDER
#include <unistd.h>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <string>

#include "window/MainWindow.h"
#include "window/frmMain.h"

namespace {

// Hands every event to the form and says what each drop left it reading.
class SayingDrops final : public qvx::FormEvents {
 public:
  explicit SayingDrops(qvx::frmMain& form) : form_(form) {}
  void Form_Load() override { form_.Form_Load(); }
  void Form_Unload() override { form_.Form_Unload(); }
  void cmdRead_Click() override { form_.cmdRead_Click(); }
  void cmdWrite_Click() override { form_.cmdWrite_Click(); }
  void cmdDir_Click() override { form_.cmdDir_Click(); }
  void lstSymbol_Click() override { form_.lstSymbol_Click(); }
  void txtSpred_Change() override { form_.txtSpred_Change(); }
  bool Form_WouldTakeDrop(const std::vector<std::string>& paths) override { return form_.Form_WouldTakeDrop(paths); }
  void Form_DropFiles(const std::vector<std::string>& paths) override {
    form_.Form_DropFiles(paths);
    std::printf("read %s %d\n", form_.Table().symbolFilePath.c_str(), form_.Table().count);
    std::fflush(stdout);
  }

 private:
  qvx::frmMain& form_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qt_drop_target FOLDER\n");
    return 2;
  }
  alarm(120);  // ended by the test; this only bounds a test that lost it
  QApplication app(argc, argv);
  qvx::MainWindow window;
  window.SetApplicationFolder(std::string(argv[1]));
  qvx::frmMain form(window);
  SayingDrops events(form);
  window.Attach(&events);
  form.Form_Load();
  window.Show();
  return QApplication::exec();
}
