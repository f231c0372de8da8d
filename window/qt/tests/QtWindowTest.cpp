// What only the Qt backend decides: the window's frame, the controls' fonts and
// alignment, which drags it takes, the Read under a capped address space, and
// the real folder dialog behind PickFolder (its prompt, where it opens, and its
// two results).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "window/MainWindow.h"
#include "window/folder/modFolderFunc.h"
#include "window/frmMain.h"
#include "window/qt/tests/ProposedMove.h"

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

// A caption that cannot fit is drawn from the label's left edge, where a
// centred one would lose its start; the next one that fits is centred again.
TEST(QtWindow, ALabelNeverWrapsAndCentresOnlyACaptionThatFits) {
  MainWindow window;
  auto* label = Root(window)->findChild<QLabel*>(QStringLiteral("lblBroker"));
  ASSERT_NE(label, nullptr);
  const QFont font = label->font();
  window.SetCaption(Control::lblBroker, "A broker whose name is far wider than the label at the bottom");
  EXPECT_FALSE(label->wordWrap());
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignLeft));
  EXPECT_EQ(label->font(), font);
  window.SetCaption(Control::lblBroker, "Broker");
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
}

// The window with a price of five integer digits in each label, pictured into
// the build tree (the tests' output) as the window draws itself.
TEST(QtWindow, APriceOfFiveIntegerDigitsIsPicturedWholeInTheTestsOutput) {
  MainWindow window;
  window.SetCaption(Control::lblBid, "Bid: 64123.45");
  window.SetCaption(Control::lblAsk, "Ask: 64135.25");
  window.SetCaption(Control::lblBroker, "Demo Terminal");
  window.Show();
  QWidget* root = Root(window);
  EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("lblBid"))->text(), QStringLiteral("Bid: 64123.45"));
  EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("lblAsk"))->text(), QStringLiteral("Ask: 64135.25"));
  const QString path = QStringLiteral(QVX_SCREENSHOT_DIR "/quorvex-qt-price.png");
  QDir().mkpath(QStringLiteral(QVX_SCREENSHOT_DIR));
  const QPixmap picture = root->grab();
  EXPECT_EQ(picture.size(), root->size());
  ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
  EXPECT_TRUE(QPixmap(path).toImage() == picture.toImage());
}

// A file manager offers file URLs; anything else dragged over the window is refused.
// Answers the window's question about a drop as the form would, and keeps what it was asked.
class DropAnswers final : public FormEvents {
 public:
  bool wouldTake = true;
  std::vector<std::vector<std::string>> asked;
  std::vector<std::vector<std::string>> dropped;
  void Form_Load() override {}
  void Form_Unload() override {}
  void cmdRead_Click() override {}
  void cmdWrite_Click() override {}
  void cmdDir_Click() override {}
  void lstSymbol_Click() override {}
  void txtSpred_Change() override {}
  void Form_DropFiles(const std::vector<std::string>& paths) override { dropped.push_back(paths); }
  bool Form_WouldTakeDrop(const std::vector<std::string>& paths) override {
    asked.push_back(paths);
    return wouldTake;
  }
};

// A drag the form will read is taken as a copy (a link where no copy is offered),
// however the source proposed it; any other drag, and every drop the form would
// not read, is refused in the enter, the move and the drop alike.
TEST(QtWindow, TakesADragOnlyAsACopyAndOnlyOfLocalFilesTheFormWillRead) {
  MainWindow window;
  DropAnswers form;
  window.Attach(&form);
  QWidget* root = Root(window);
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/Symbols.sel"));
  constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  const struct {
    const char* what;
    QList<QUrl> urls;
    Qt::DropActions offered;
    bool formTakes;
    Qt::DropAction answer;  // IgnoreAction: refused
  } kCases[] = {
      {"a local file, Move proposed", {file}, kAll, true, Qt::CopyAction},
      {"a local folder and file",
       {QUrl::fromLocalFile(QStringLiteral("/tmp/Сервер")), file},
       Qt::CopyAction | Qt::MoveAction,
       true,
       Qt::CopyAction},
      {"a source that offers a link and a move", {file}, Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction},
      {"a source that offers only a move", {file}, Qt::MoveAction, true, Qt::IgnoreAction},
      {"a file the form will not read", {file}, kAll, false, Qt::IgnoreAction},
      {"a web address", {QUrl(QStringLiteral("https://example.com/Symbols.sel"))}, kAll, true, Qt::IgnoreAction},
      {"a local file and a remote one", {file, QUrl(QStringLiteral("smb://host/Symbols.sel"))}, kAll, true,
       Qt::IgnoreAction},
      {"no address", {}, kAll, true, Qt::IgnoreAction},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    form.wouldTake = c.formTakes;
    form.dropped.clear();
    QMimeData data;
    data.setUrls(c.urls);
    if (c.urls.isEmpty()) data.setText(QStringLiteral("/tmp/Symbols.sel"));  // text alone is no file
    const bool taken = c.answer != Qt::IgnoreAction;
    testing::ProposedMove<QDragEnterEvent> enter(QPoint(10, 10), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root, &enter);
    EXPECT_EQ(enter.isAccepted(), taken);
    if (taken) {
      EXPECT_EQ(enter.dropAction(), c.answer);
    }
    testing::ProposedMove<QDragMoveEvent> move(QPoint(20, 20), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root, &move);
    EXPECT_EQ(move.isAccepted(), taken);
    if (taken) {
      EXPECT_EQ(move.dropAction(), c.answer);
    }
    testing::ProposedMove<QDropEvent> drop(QPointF(20, 20), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root, &drop);
    EXPECT_EQ(drop.isAccepted(), taken);
    if (taken) {
      EXPECT_EQ(drop.dropAction(), c.answer);
    }
    EXPECT_EQ(form.dropped.size(), taken ? 1u : 0u);
  }
  EXPECT_FALSE(form.asked.empty());
  window.Attach(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
#define QVX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_ADDRESS_SANITIZER 1
#endif
#endif

// The Read of a 5,000,000-record file in child programs (qt_read_under_cap)
// whose address space is capped at what each holds plus a headroom: each exits
// normally, with every row listed or none (then the table is empty too). The
// file is sparse: zero records with one named record at the start.
TEST(QtWindowMemory, AReadThatRunsOutOfMemoryListsNothingAndLeavesTheFileUntouched) {
#ifdef QVX_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap leaves";
#else
  constexpr std::int64_t kRecords = 5'000'000;
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::string file = temp.filePath(QStringLiteral("Symbols.sel")).toStdString();
  {
    // Header 90 01 00 00, then record 0 named EURUSD, digits 5; the rest zero.
    std::string head = {'\x90', '\x01', '\x00', '\x00', 'E', 'U', 'R', 'U', 'S', 'D'};
    head.resize(4 + 12, '\0');
    head.push_back('\x05');
    std::ofstream(file, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
    ASSERT_EQ(truncate(file.c_str(), 4 + 128 * kRecords), 0);
  }
  std::ofstream(temp.filePath(QStringLiteral("qvx.ini")).toStdString(), std::ios::binary) << file << "\r\n0\r\n";
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  // Caps from far too small, through the edge where the table just fits and
  // the list may not, to plenty.
  constexpr std::uint64_t kMiB = 1ULL << 20;
  const std::uint64_t table = kRecords * sizeof(SymbolEntry);
  std::vector<std::uint64_t> headrooms = {64 * kMiB};
  for (std::uint64_t h = table - 16 * kMiB; h <= table + 240 * kMiB; h += 32 * kMiB) headrooms.push_back(h);
  headrooms.push_back(table + 1024 * kMiB);
  std::vector<int> outcomes;
  for (const std::uint64_t headroom : headrooms) {
    const std::string folder = temp.path().toStdString();
    const std::string mib = std::to_string(headroom / kMiB);
    const std::string records = std::to_string(kRecords);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(QVX_READ_UNDER_CAP, QVX_READ_UNDER_CAP, folder.c_str(), mib.c_str(), records.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "headroom " << headroom / kMiB << " MiB: signal " << WTERMSIG(status);
    EXPECT_LE(WEXITSTATUS(status), 1) << "headroom " << headroom / kMiB << " MiB: a partial list or table";
    outcomes.push_back(WEXITSTATUS(status));
  }
  EXPECT_EQ(outcomes.front(), 0) << "64 MiB held the table";
  EXPECT_EQ(outcomes.back(), 1) << "the table did not fit in 1 GiB more than it needs";
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 4 + 128 * kRecords);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif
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

// The side bar's search held on a latch: the dialog must open, and answer,
// while it is still under way.
TEST_F(PickFolderDialog, OpensWhileTheSearchIsUnderWayAndAddsWhatItFindsWhenItEnds) {
  const QString history = prefix.filePath(QStringLiteral("Found Terminal/history"));
  ASSERT_TRUE(QDir().mkpath(history));
  const QUrl place = QUrl::fromLocalFile(history);
  std::promise<void> latch;
  const std::shared_future<void> released = latch.get_future().share();
  const PlaceSearch held = [released, found = history.toStdString()] {
    released.wait();
    return std::vector<std::string>{found};
  };
  bool placeBeforeTheSearchEnded = true;
  bool placeAfter = false;
  OnNextDialog([&](QFileDialog& dialog) {
    placeBeforeTheSearchEnded = dialog.sidebarUrls().contains(place);
    latch.set_value();
    auto* poll = new QTimer(&dialog);  // on the dialog's own event loop, until the place is there
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&dialog, &placeAfter, place] {
      if (!dialog.sidebarUrls().contains(place)) return;
      placeAfter = true;
      dialog.reject();
    });
    poll->start();
  });
  std::string folder;
  EXPECT_EQ(PickFolderWithPlaces(0, nullptr, "Where?", folder, held), kFolderNotChosen);
  EXPECT_FALSE(placeBeforeTheSearchEnded);
  EXPECT_TRUE(placeAfter);
}

TEST_F(PickFolderDialog, ClosesWhileTheSearchIsUnderWayAndDropsWhatItFindsLater) {
  std::promise<void> latch;
  const std::shared_future<void> released = latch.get_future().share();
  std::promise<void> ended;
  std::future<void> searchEnded = ended.get_future();
  const std::string found = prefix.filePath(QStringLiteral("Late/history")).toStdString();
  const PlaceSearch held = [released, &ended, found] {
    released.wait();
    ended.set_value();
    return std::vector<std::string>{found};
  };
  OnNextDialog([](QFileDialog& dialog) { dialog.reject(); });
  std::string folder = "unchanged";
  // Returns with the search still held: closing never waits for it.
  EXPECT_EQ(PickFolderWithPlaces(0, nullptr, "Where?", folder, held), kFolderNotChosen);
  EXPECT_EQ(folder, "unchanged");
  latch.set_value();
  searchEnded.wait();
  QCoreApplication::processEvents();  // whatever the search posted, for a dialog that is gone

  // The next dialog shows its own search's places, not the late ones.
  QList<QUrl> next;
  OnNextDialog([&](QFileDialog& dialog) {
    next = dialog.sidebarUrls();
    dialog.reject();
  });
  EXPECT_EQ(PickFolderWithPlaces(0, nullptr, "Where?", folder, [] { return std::vector<std::string>{}; }),
            kFolderNotChosen);
  EXPECT_FALSE(next.contains(QUrl::fromLocalFile(QString::fromStdString(found))));
}

}  // namespace
}  // namespace qvx
