// The Qt backend's test harness: real widgets of a real MainWindow, found by
// the names in the window's table and driven with QtTest's mouse and key
// events; a drop is the drag-enter and drop events a file manager's drag
// delivers to the window, with the paths as file URLs. A timer dismisses each
// message box with OK and keeps its title and text.
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <utility>

#include "window/MainWindow.h"
#include "window/WindowLayout.h"
#include "window/qt/tests/ProposedMove.h"
#include "window/tests/ToolkitHarness.h"

namespace qvx::testing {
namespace {

// The length is passed along with the characters, so the name needs no terminating zero.
QString NameOf(const ControlLayout& entry) {
  return QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
}

// Holds a MainWindow and looks each widget up afresh by its table name. User actions go in as Qt
// events sent to those widgets, and the queries read the widgets' state directly.
class QtHarness final : public ToolkitHarness {
 public:
  explicit QtHarness(FormEvents& events) : root_(static_cast<QWidget*>(window_.NativeHandle())) {
    window_.Attach(&events);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] { DismissMessageBox(); });
    // A message box runs its own event loop inside the call that opened it. The timer still fires
    // there, so that call can return without a person pressing OK.
    boxWatch_.start(5);
  }
  // Runs before the members are destroyed, so the window is still whole when it lets go of the
  // caller's events.
  ~QtHarness() override { window_.Attach(nullptr); }

  Toolkit& toolkit() override { return window_; }
  void SetApplicationFolder(const std::string& folder) override { window_.SetApplicationFolder(folder); }
  void ShowWindow() override {
    window_.Show();
    (void)QTest::qWaitForWindowExposed(root_);
  }
  bool IsOpen() override { return root_->isVisible(); }

  void UserSelectsRow(int row) override { ClickRow(row, Qt::NoModifier); }
  void UserCtrlClicksRow(int row) override { ClickRow(row, Qt::ControlModifier); }
  bool UserClicksBelowRows() override {
    QListView* list = List();
    const int rows = list->model()->rowCount();
    // The first y under the last row, or 0 for an empty list. With ten rows of 16 pixels,
    // unscrolled, the last ends at 159 and this is 160; a viewport 200 high ends at 199, so the
    // click goes to y 197.
    const int below = rows == 0 ? 0 : list->visualRect(list->model()->index(rows - 1, 0)).bottom() + 1;
    const QRect area = list->viewport()->rect();
    if (below >= area.bottom()) return false;  // no empty area to click
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(area.width() / 2, area.bottom() - 2));
    return true;
  }
  void UserPressesKey(Control control, Key key) override {
    QWidget* w = Find<QWidget>(control);
    // The key goes to the widget directly, but focus is moved first, as it would be for a user who
    // tabbed there.
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, key == Key::kDown ? Qt::Key_Down : Qt::Key_Up);
  }
  // True only if the window accepts both events and answers each with copy or link. Both start out
  // proposing Move, so a window that merely accepts the proposal counts as refusing.
  bool UserDrops(const std::vector<std::string>& paths) override {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPoint at = root_->rect().center();
    constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    ProposedMove<QDragEnterEvent> enter(at, kOffered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root_, &enter);
    // After a refused enter no drop is sent, as in a real drag.
    if (!enter.isAccepted() || !TakenAsCopy(enter)) return false;
    ProposedMove<QDropEvent> drop(QPointF(at), kOffered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root_, &drop);
    return drop.isAccepted() && TakenAsCopy(drop);
  }
  bool CanRefuseDrops() const override { return true; }
  void UserTypes(std::string_view text) override {
    auto* box = AtEnd();
    const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < typed.size(); ++i) {
      const QChar c = typed[i];
      if (c.unicode() < 0x80) {
        QTest::keyClick(box, static_cast<char>(c.unicode()));
      } else {  // a key of another layout: its text alone, with a surrogate pair as one keystroke
        // U+1F600 is two UTF-16 units, so n is 2 and both go out in one keystroke; i then moves
        // one further, past the low half. A high surrogate at the very end goes alone.
        const qsizetype n = c.isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, typed.mid(i, n), Qt::NoModifier);
        i += n - 1;
      }
    }
  }
  void UserErases(int keystrokes) override {
    auto* box = AtEnd();
    for (int i = 0; i < keystrokes; ++i) QTest::keyClick(box, Qt::Key_Backspace);
  }
  void UserClearsText() override {
    auto* box = AtEnd();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
  }
  void UserClicks(Control button) override { QTest::mouseClick(Find<QWidget>(button), Qt::LeftButton); }
  void UserCloses() override { root_->close(); }

  // A control that is neither label, button nor line edit, the list for one, gives an empty
  // string.
  std::string Shown(Control control) override {
    QWidget* w = Find<QWidget>(control);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text().toStdString();
    return {};
  }
  DrawnCaption Drawn(Control control) override {
    auto* label = Find<QLabel>(control);
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // The box is as wide as the label but a hundred times as high, so wrapped text is measured in
    // full. A height of 30 with a line spacing of 15 makes two lines; the second result tells
    // whether the text would fit the width unwrapped.
    const QRect used = metrics.boundingRect(QRect(0, 0, room.width(), 100 * room.height()), flags, label->text());
    return {used.height() / metrics.lineSpacing(), metrics.horizontalAdvance(label->text()) <= room.width()};
  }
  std::vector<std::string> Rows() override {
    const QAbstractItemModel* model = List()->model();
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(model->rowCount()));
    for (int i = 0; i < model->rowCount(); ++i) rows.push_back(model->index(i, 0).data().toString().toStdString());
    return rows;
  }
  int SelectedRow() override {
    const auto selected = List()->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }
  bool Enabled(Control control) override { return Find<QWidget>(control)->isEnabled(); }
  std::optional<Control> Focused() override { return ControlOf(QApplication::focusWidget()); }
  // Walks Qt's focus chain, a ring, from cmdRead until it comes round again. Widgets that are not
  // in the window's table, are disabled or hidden, or take no Tab focus are passed over.
  std::vector<Control> TabOrder() override {
    std::vector<Control> order;
    QWidget* start = Find<QWidget>(Control::cmdRead);
    QWidget* w = start;
    do {
      const auto control = ControlOf(w);
      if (control && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root_)) {
        order.push_back(*control);
      }
      w = w->nextInFocusChain();
    } while (w != nullptr && w != start && order.size() < 32);
    return order;
  }
  PixelRect Geometry(Control control) override {
    const QRect r = Find<QWidget>(control)->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
  }
  PixelRect ClientArea() override { return {0, 0, root_->width(), root_->height()}; }
  // Empties the store as it returns it, so each message is handed out once.
  std::vector<ShownMessage> TakeMessages() override { return std::exchange(messages_, {}); }

 private:
  template <class T>
  T* Find(Control control) const {
    // Both the object name and the type T must match; otherwise the result is null.
    return root_->findChild<T*>(NameOf(LayoutOf(control)));
  }

  QListView* List() const { return Find<QListView>(Control::lstSymbol); }

  // Link passes as well as copy, since neither answer tells the source to delete its file.
  static bool TakenAsCopy(const QDropEvent& event) {
    return event.dropAction() == Qt::CopyAction || event.dropAction() == Qt::LinkAction;
  }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers) {
    QListView* list = List();
    const QModelIndex index = list->model()->index(row, 0);
    if (!index.isValid()) return;
    // The click lands at the row's place in the viewport, so a row scrolled out of view must be
    // brought in before visualRect is asked.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
  }

  // Only direct children of the window count, so a widget nested inside a control is not taken for
  // one, nor is a null focus widget.
  std::optional<Control> ControlOf(const QWidget* w) const {
    if (w == nullptr) return std::nullopt;
    for (const ControlLayout& entry : kWindowLayout) {
      if (w->objectName() == NameOf(entry) && w->parentWidget() == root_) return entry.control;
    }
    return std::nullopt;
  }

  QLineEdit* AtEnd() {
    auto* box = Find<QLineEdit>(Control::txtSpred);
    // False means without selecting: any selection is dropped, so typed text is added at the end
    // instead of replacing what was marked.
    box->end(false);
    return box;
  }

  void DismissMessageBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Title and text are copied before the click, because the click closes the box and its opener
    // may then destroy it.
    messages_.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  // Must stay declared before root_, which the constructor sets from this window's handle; members
  // are built in the order they are declared.
  MainWindow window_;
  QWidget* root_;
  QTimer boxWatch_;
  std::vector<ShownMessage> messages_;
};

}  // namespace

// The window is given the address of events and lets go of it only in the harness's destructor, so
// events must outlive the harness.
std::unique_ptr<ToolkitHarness> MakeToolkitHarness(FormEvents& events) { return std::make_unique<QtHarness>(events); }

}  // namespace qvx::testing
