// PickFolder on Linux: Qt's folder dialog, opened at the nearest thing to the
// program-files folder that a terminal would sit below: the Wine prefix's
// "Program Files" when there is one, else the home folder. Each terminal found
// on this machine has its history folder among the dialog's side-bar places;
// the search for them never holds the window's thread, so the dialog opens at
// once and the places join its side bar when the search ends.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>

#include <memory>
#include <mutex>
#include <thread>

#include "symfile/Utf8Path.h"
#include "terminals/TerminalFinder.h"
#include "window/folder/modFolderFunc.h"

namespace qvx {
namespace {

QString StartFolder() {
  QString prefix = qEnvironmentVariable("WINEPREFIX");
  if (prefix.isEmpty()) prefix = QDir::home().filePath(QStringLiteral(".wine"));
  const QString programFiles = QDir(prefix).filePath(QStringLiteral("drive_c/Program Files"));
  if (QFileInfo(programFiles).isDir()) return QDir::cleanPath(programFiles);
  return QDir::homePath();
}

// Every found terminal's history folder.
std::vector<std::string> HistoryFoldersHere() {
  std::vector<std::string> places;
  for (const auto& history : HistoryFolders(FindSymbolFiles(DefaultRoots(SystemEnvironment())).files)) {
    places.push_back(PathToUtf8Text(history));
  }
  return places;
}

void AddPlaces(QFileDialog& dialog, const std::vector<std::string>& found) {
  QList<QUrl> places = dialog.sidebarUrls();
  for (const std::string& folder : found) {
    const QUrl place = QUrl::fromLocalFile(QString::fromStdString(folder));
    if (!places.contains(place)) places.append(place);
  }
  dialog.setSidebarUrls(places);
}

// The dialog a search's places are for, while it is open; the search's thread
// and the window's share it.
struct PlacesFor {
  std::mutex mutex;
  QFileDialog* dialog = nullptr;  // null once the dialog has closed
};

// Runs `search` on a thread of its own; what it finds reaches the dialog on
// the window's thread, through the dialog's event queue.
std::shared_ptr<PlacesFor> StartSearch(QFileDialog& dialog, PlaceSearch search) {
  auto target = std::make_shared<PlacesFor>();
  target->dialog = &dialog;
  const auto run = [target, search = std::move(search)] {
    std::vector<std::string> found;
    try {
      found = search();
    } catch (const std::exception&) {
      return;  // memory ran out: the side bar keeps the dialog's own places
    }
    const std::lock_guard<std::mutex> lock(target->mutex);
    if (target->dialog == nullptr) return;  // closed meanwhile: dropped
    QFileDialog* dialog = target->dialog;
    // A posted call dies with the dialog, should it close before its turn.
    QMetaObject::invokeMethod(
        dialog, [dialog, found = std::move(found)] { AddPlaces(*dialog, found); }, Qt::QueuedConnection);
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the dialog opens with its own places alone.
  }
  return target;
}

}  // namespace

std::int32_t PickFolder(std::int32_t flags, void* owner, const std::string& title, std::string& folder) {
  return PickFolderWithPlaces(flags, owner, title, folder, HistoryFoldersHere);
}

std::int32_t PickFolderWithPlaces(std::int32_t /*flags: the Shell's, none apply here*/, void* owner,
                                  const std::string& title, std::string& folder, PlaceSearch search) {
  QFileDialog dialog(static_cast<QWidget*>(owner), QString::fromStdString(title), StartFolder());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const std::shared_ptr<PlacesFor> places = StartSearch(dialog, std::move(search));
  const int answer = dialog.exec();
  {
    const std::lock_guard<std::mutex> lock(places->mutex);
    places->dialog = nullptr;
  }
  if (answer != QDialog::Accepted) return kFolderNotChosen;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return kFolderNotChosen;
  folder = StripNull(QDir::toNativeSeparators(QDir::cleanPath(chosen.first())).toStdString());
  return kFolderChosen;
}

}  // namespace qvx
