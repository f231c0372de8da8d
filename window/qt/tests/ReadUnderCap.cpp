// A child program for the window suite: the Qt window's start-up Read, run
// with the address space capped at what the process holds plus a headroom.
// Its exit code says how the read ended: 0 nothing listed and the table empty,
// 1 every record listed, 2 anything in between, 3 a bad command line.
// Usage: qt_read_under_cap FOLDER HEADROOM_MIB RECORDS (FOLDER holds qvx.ini).
#include <sys/resource.h>
#include <unistd.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window/MainWindow.h"
#include "window/frmMain.h"

namespace {

// The address space this process holds now, in bytes.
std::uint64_t AddressSpaceInUse() {
  unsigned long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;  // NOLINT(cert-err34-c): a count of pages
    std::fclose(statm);
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 3;
  const std::string folder = argv[1];
  const std::uint64_t headroom = std::strtoull(argv[2], nullptr, 10) << 20;
  const long records = std::strtol(argv[3], nullptr, 10);
  alarm(60);  // a message box waiting for OK would hold the child forever

  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvx::MainWindow window;
  window.SetApplicationFolder(folder);
  qvx::frmMain form(window);
  window.Attach(&form);

  const rlimit limit{AddressSpaceInUse() + headroom, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  form.Form_Load();
  window.Show();
  QApplication::processEvents();

  const auto* list = static_cast<QWidget*>(window.NativeHandle())->findChild<QListView*>(QStringLiteral("lstSymbol"));
  const int rows = list->model()->rowCount();
  const qvx::SymbolTable& table = form.Table();
  window.Attach(nullptr);
  if (rows == 0 && table.count == 0 && table.entries.empty()) return 0;
  if (rows == records && table.count == records) return 1;
  return 2;
}
