// PickFolder on Linux: Qt's folder dialog, opened at the nearest thing to the
// program-files folder that a terminal would sit below: the Wine prefix's
// "Program Files" when there is one, else the home folder. Each terminal found
// on this machine has its history folder among the dialog's side-bar places.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>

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

// The dialog's own places, then every found terminal's history folder.
QList<QUrl> SidebarPlaces(const QFileDialog& dialog) {
  QList<QUrl> places = dialog.sidebarUrls();
  for (const auto& history : HistoryFolders(FindSymbolFiles(DefaultRoots(SystemEnvironment())).files)) {
    const QUrl place = QUrl::fromLocalFile(QString::fromStdString(PathToUtf8Text(history)));
    if (!places.contains(place)) places.append(place);
  }
  return places;
}

}  // namespace

std::int32_t PickFolder(std::int32_t /*flags: the Shell's, none apply here*/, void* owner, const std::string& title,
                        std::string& folder) {
  QFileDialog dialog(static_cast<QWidget*>(owner), QString::fromStdString(title), StartFolder());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSidebarUrls(SidebarPlaces(dialog));
  if (dialog.exec() != QDialog::Accepted) return kFolderNotChosen;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return kFolderNotChosen;
  folder = StripNull(QDir::toNativeSeparators(QDir::cleanPath(chosen.first())).toStdString());
  return kFolderChosen;
}

}  // namespace qvx
