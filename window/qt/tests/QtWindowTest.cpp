// What only the Qt backend decides: the window's frame, the controls' fonts and
// alignment, and the real folder dialog behind PickFolder (its prompt, where it
// opens, and its two results).
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <functional>

#include "window/MainWindow.h"
#include "window/folder/modFolderFunc.h"
#include "window/frmMain.h"

namespace qvx {
namespace {

QWidget* Root(MainWindow& window) { return static_cast<QWidget*>(window.NativeHandle()); }

TEST(QtWindow, IsAFixedSizeWindowWithACloseBoxAndNoMinimiseOrMaximise) {
  MainWindow window;
  QWidget* root = Root(window);
  EXPECT_EQ(root->windowTitle(), QStringLiteral("QVX - Quorvex"));
  EXPECT_EQ(root->minimumSize(), QSize(198, 221));
  EXPECT_EQ(root->maximumSize(), QSize(198, 221));
  const Qt::WindowFlags flags = root->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(QtWindow, LabelsAndTheSpreadBoxAreCentredPlainTextAndTheFolderButtonIsSmallAndBold) {
  MainWindow window;
  QWidget* root = Root(window);
  for (const char* name : {"lblBid", "lblAsk", "lblBroker"}) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter)) << name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
  }
  auto* box = root->findChild<QLineEdit*>(QStringLiteral("txtSpred"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->alignment().testFlag(Qt::AlignHCenter));
  box->setText(QString(40000, QLatin1Char('7')));  // no length limit
  EXPECT_EQ(box->text().size(), 40000);

  auto* dir = root->findChild<QPushButton*>(QStringLiteral("cmdDir"));
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(dir->font().bold());
  EXPECT_DOUBLE_EQ(dir->font().pointSizeF(), 8.25);
  EXPECT_EQ(dir->font().family(), QStringLiteral("MS Sans Serif"));  // the face asked for; Qt falls back to a sans
  auto* read = root->findChild<QPushButton*>(QStringLiteral("cmdRead"));
  EXPECT_FALSE(read->font().bold());
}

// Answers the next modal file dialog: `answer` sees it and decides.
void OnNextDialog(const std::function<void(QFileDialog&)>& answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    answer(*dialog);
  });
  timer->start();
}

class PickFolderDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prefix.isValid());
    saved = qgetenv("WINEPREFIX");
    hadPrefix = qEnvironmentVariableIsSet("WINEPREFIX");
    qputenv("WINEPREFIX", prefix.path().toUtf8());
  }
  void TearDown() override {
    if (hadPrefix) {
      qputenv("WINEPREFIX", saved);
    } else {
      qunsetenv("WINEPREFIX");
    }
  }

  QTemporaryDir prefix;
  QByteArray saved;
  bool hadPrefix = false;
};

TEST_F(PickFolderDialog, OpensAtTheWinePrefixsProgramFilesWithThePromptAndCancelGivesNoFolder) {
  const QString programFiles = prefix.filePath(QStringLiteral("drive_c/Program Files"));
  ASSERT_TRUE(QDir().mkpath(programFiles));
  QString title, opened;
  OnNextDialog([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    opened = dialog.directory().absolutePath();
    dialog.reject();
  });
  std::string folder = "unchanged";
  EXPECT_EQ(PickFolder(0, nullptr, std::string(kPickFolderTitle), folder), kFolderNotChosen);
  EXPECT_EQ(folder, "unchanged");
  EXPECT_EQ(title.toStdString(), kPickFolderTitle);
  EXPECT_EQ(QDir(opened).canonicalPath(), QDir(programFiles).canonicalPath());
}

TEST_F(PickFolderDialog, OpensAtHomeWithoutAWinePrefixAndGivesTheChosenFolder) {
  QString opened;
  const QString chosen = prefix.filePath(QStringLiteral("Terminal/history/Сервер"));
  ASSERT_TRUE(QDir().mkpath(chosen));
  OnNextDialog([&](QFileDialog& dialog) {
    opened = dialog.directory().absolutePath();
    dialog.setDirectory(chosen);
    dialog.selectFile(chosen);
    static_cast<QDialog&>(dialog).accept();
  });
  std::string folder;
  EXPECT_EQ(PickFolder(0, nullptr, "Where?", folder), kFolderChosen);
  EXPECT_EQ(QDir(opened).canonicalPath(), QDir::home().canonicalPath());
  EXPECT_EQ(QDir(QString::fromStdString(folder)).canonicalPath(), QDir(chosen).canonicalPath());
  EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace qvx
