// PickFolder on Linux: Qt's folder dialog, opened at the nearest thing to the
// program-files folder that a terminal would sit below: the Wine prefix's
// "Program Files" when there is one, else the home folder.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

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

}  // namespace

std::int32_t PickFolder(std::int32_t /*flags: the Shell's, none apply here*/, void* owner, const std::string& title,
                        std::string& folder) {
  QFileDialog dialog(static_cast<QWidget*>(owner), QString::fromStdString(title), StartFolder());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return kFolderNotChosen;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return kFolderNotChosen;
  folder = StripNull(QDir::toNativeSeparators(QDir::cleanPath(chosen.first())).toStdString());
  return kFolderChosen;
}

}  // namespace qvx
