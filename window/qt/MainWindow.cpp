// frmMain's window on Qt 6 Widgets, rendered from the window's table
// (WindowLayout.h) at 15 twips per logical pixel; Qt scales that with the
// screen. Qt's list and line edit do not keep the Toolkit contract by
// themselves: clearing a list or setting a row it does not have signals a
// change, and a current row is not a selected one. So the list's Click follows
// its selected row only, which a clear or an added row never makes one, and
// out-of-range rows are refused before Qt sees them. lstSymbol is a view over
// a model that holds no row's text, only how to make it: a list of a million
// rows opens as fast as one of ten. It behaves as the Win32 list box does: a
// selected row stays selected until another one is, and Down in a list with
// no selection selects the first row. A label draws its caption on one line,
// cut to its width by the rule of CaptionFit.h. The window takes local files
// and folders dropped from a file manager, only those the form will read, and
// only as a copy.
#include "window/MainWindow.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/CaptionFit.h"
#include "window/WindowLayout.h"

namespace qvx {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Twips in logical pixels (96 per inch).
int Pixels(int twips) { return twips * 96 / kTwipsPerInch; }

QRect Pixels(const TwipRect& r) { return {Pixels(r.left), Pixels(r.top), Pixels(r.width), Pixels(r.height)}; }

// The local files and folders `data` names, as UTF-8 paths; none when it
// names anything else as well (a web address, a remote file).
std::vector<std::string> LocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// The window itself: closing it runs Form_Unload and is never refused; local
// files dropped on it go to onDrop, when takesDrop says they will be used.
class FormWidget final : public QWidget {
 public:
  FormWidget() { setAcceptDrops(true); }

  std::function<void()> onClose;
  std::function<void(const std::vector<std::string>&)> onDrop;
  std::function<bool(const std::vector<std::string>&)> takesDrop;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onClose && isVisible()) onClose();
    event->accept();
  }
  void dragEnterEvent(QDragEnterEvent* event) override { (void)Answer(*event); }
  void dragMoveEvent(QDragMoveEvent* event) override { (void)Answer(*event); }
  void dropEvent(QDropEvent* event) override {
    const std::vector<std::string> paths = Answer(*event);
    if (!paths.empty() && onDrop) onDrop(paths);
  }

 private:
  // Takes the drag as a copy (or a link, where the source offers no copy) when
  // the form will read what it carries, and refuses any other: a source told
  // Move may delete its file, and a terminal's symbols.sel must stay where it is.
  // The paths taken, or none.
  std::vector<std::string> Answer(QDropEvent& event) const {
    std::vector<std::string> paths = LocalPaths(event.mimeData());
    const Qt::DropActions offered = event.possibleActions();
    const Qt::DropAction taken = offered.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                 : offered.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                    : Qt::IgnoreAction;
    if (paths.empty() || taken == Qt::IgnoreAction || !takesDrop || !takesDrop(paths)) {
      event.ignore();
      return {};
    }
    event.setDropAction(taken);
    event.accept();
    return paths;
  }
};

// lstSymbol's rows: blocks of rows added one at a time, whose texts it keeps,
// and of rows added in one operation, whose texts it asks for when the view
// shows them. Rows are in the order added.
class SymbolListModel final : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

  // The view's layout asks for every row's index: straight, without the
  // base's round of virtual calls per row.
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (parent.isValid() || column != 0 || row < 0 || row >= rows_) return {};
    return createIndex(row, column);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    const int row = index.row();
    const auto block = std::upper_bound(blocks_.begin(), blocks_.end(), row,
                                        [](int r, const Block& b) { return r < b.first; }) - 1;
    const int k = row - block->first;
    const std::string text = block->rowText ? block->rowText(k) : block->texts[static_cast<std::size_t>(k)];
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }

  void Clear() {
    beginResetModel();
    blocks_.clear();
    rows_ = 0;
    endResetModel();
  }

  // What can run out of memory runs before the view hears of the row.
  void Add(std::string_view text) {
    std::string row(text);
    if (blocks_.empty() || blocks_.back().rowText) blocks_.push_back({rows_, {}, {}});
    std::vector<std::string>& texts = blocks_.back().texts;
    if (texts.size() == texts.capacity()) texts.reserve(2 * texts.size() + 16);
    beginInsertRows(QModelIndex(), rows_, rows_);
    texts.push_back(std::move(row));
    ++rows_;
    endInsertRows();
  }

  // Rows past the int range a Qt model counts in are never shown. Throws
  // std::bad_alloc, adding nothing, when the view's layout of the rows would
  // not fit in memory: Qt would fail inside its own code, where nothing can catch it.
  void Add(std::int32_t count, const RowText& rowText) {
    count = std::min(count, std::numeric_limits<int>::max() - rows_);
    if (count <= 0) return;
    blocks_.reserve(blocks_.size() + 1);
    RowText kept = rowText;
    EnsureLayoutFits(rows_ + count);
    const bool wasEmpty = rows_ == 0;
    if (wasEmpty) {
      beginResetModel();  // one reset lays out the whole list once
    } else {
      beginInsertRows(QModelIndex(), rows_, rows_ + count - 1);
    }
    blocks_.push_back({rows_, std::move(kept), {}});
    rows_ += count;
    if (wasEmpty) {
      endResetModel();
    } else {
      endInsertRows();
    }
  }

 private:
  // The view keeps a position per row; this asks for several times that, and
  // room for the threads Qt paints with (whose start, failing, hangs the paint),
  // and gives it back at once, so that Qt's own requests are not the ones that fail.
  static void EnsureLayoutFits(int rows) {
    constexpr std::size_t kBytesPerRow = 16;
    constexpr std::size_t kSpare = std::size_t{128} << 20;
    void* trial = ::operator new(static_cast<std::size_t>(rows) * kBytesPerRow + kSpare);  // a call, never elided
    static_cast<volatile char*>(trial)[0] = 0;
    ::operator delete(trial);
  }

  struct Block {
    int first;                       // the block's first row
    RowText rowText;                 // rows added in one operation, or
    std::vector<std::string> texts;  // rows added one at a time
  };
  std::vector<Block> blocks_;
  int rows_ = 0;
};

// A list view whose selection only ever moves to another row: a ctrl+click on
// the selected row and a click where there is no row leave it as it is, and
// Down with no row selected selects the first one.
class SymbolListView final : public QListView {
 public:
  using QListView::QListView;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    if (selectionModel()->isSelected(index)) return QItemSelectionModel::NoUpdate;
    return QListView::selectionCommand(index, event);
  }

  // Qt would move on from the current row, which focusing the list makes the
  // first one without selecting it.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !selectionModel()->hasSelection() && model()->rowCount(rootIndex()) > 0) {
      selectionModel()->setCurrentIndex(model()->index(0, modelColumn(), rootIndex()),
                                        QItemSelectionModel::ClearAndSelect);
      scrollTo(currentIndex());
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }
};

// One control of the table as a widget of `window`, with its settings at creation.
QWidget* MakeControl(const ControlLayout& entry, QWidget& window) {
  QWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::kListBox: {
      auto* list = new SymbolListView(&window);
      list->setModel(new SymbolListModel);
      list->model()->setParent(list);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      list->setUniformItemSizes(true);
      widget = list;
      break;
    }
    case ControlKind::kTextBox: {
      auto* box = new QLineEdit(ToQt(entry.caption), &window);
      box->setMaxLength(std::numeric_limits<int>::max());
      box->setAcceptDrops(false);  // a file dropped on the box goes to the window
      if (entry.centred) box->setAlignment(Qt::AlignCenter);
      widget = box;
      break;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(ToQt(entry.caption), &window);
      button->setAutoDefault(false);
      widget = button;
      break;
    }
    case ControlKind::kLabel: {
      auto* label = new QLabel(ToQt(entry.caption), &window);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(false);
      label->setAlignment((entry.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      widget = label;
      break;
    }
  }
  widget->setObjectName(ToQt(entry.name));
  widget->setGeometry(Pixels(entry.place));
  widget->setEnabled(entry.enabled);
  if (entry.font) {
    QFont font(ToQt(entry.font->face));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(entry.font->points);
    font.setBold(entry.font->bold);
    widget->setFont(font);
  }
  return widget;
}

// The caption on the label's one line in its own font, cut as FitCaption cuts
// it. One that still does not fit starts at the label's left edge, where Qt
// would clip a centred text on both sides.
void ShowCaption(QLabel& label, bool centred, std::string_view caption) {
  const QFontMetrics metrics(label.font());
  const FittedCaption fitted = FitCaption(caption, label.contentsRect().width(), [&metrics](std::string_view text) {
    return metrics.horizontalAdvance(ToQt(text));
  });
  label.setAlignment((centred && fitted.fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  label.setText(ToQt(fitted.text));
}

}  // namespace

struct MainWindow::Impl {
  FormWidget window;
  std::array<QWidget*, kWindowLayout.size()> controls{};  // by Control

  FormEvents* events = nullptr;
  std::optional<std::string> applicationFolder;

  QWidget* Widget(Control c) const { return controls[static_cast<std::size_t>(c)]; }
  QListView* List() const { return static_cast<QListView*>(Widget(Control::lstSymbol)); }
  SymbolListModel* Rows() const { return static_cast<SymbolListModel*>(List()->model()); }
  QLineEdit* Box() const { return static_cast<QLineEdit*>(Widget(Control::txtSpred)); }
  QPushButton* Button(Control c) const {
    return LayoutOf(c).kind == ControlKind::kPushButton ? static_cast<QPushButton*>(Widget(c)) : nullptr;
  }
  QLabel* Label(Control c) const {
    return LayoutOf(c).kind == ControlKind::kLabel ? static_cast<QLabel*>(Widget(c)) : nullptr;
  }

  int SelectedRow() const {
    const QModelIndexList selected = List()->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }

  void Build();
  void Wire();
};

void MainWindow::Impl::Build() {
  window.setObjectName(QStringLiteral("frmMain"));
  window.setWindowTitle(ToQt(kWindowTitle));
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  window.setFixedSize(Pixels(kClientArea.width), Pixels(kClientArea.height));

  for (const ControlLayout& entry : kWindowLayout) {
    controls[static_cast<std::size_t>(entry.control)] = MakeControl(entry, window);
  }
  QWidget* previous = nullptr;
  for (const ControlLayout* entry : InTabOrder()) {
    if (entry->kind == ControlKind::kLabel) continue;
    QWidget* widget = Widget(entry->control);
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
  Widget(InTabOrder().front()->control)->setFocus();
}

void MainWindow::Impl::Wire() {
  const auto send = [this](void (FormEvents::*handler)()) {
    return [this, handler] {
      if (events != nullptr) (events->*handler)();
    };
  };
  QObject::connect(Button(Control::cmdRead), &QPushButton::clicked, send(&FormEvents::cmdRead_Click));
  QObject::connect(Button(Control::cmdWrite), &QPushButton::clicked, send(&FormEvents::cmdWrite_Click));
  QObject::connect(Button(Control::cmdDir), &QPushButton::clicked, send(&FormEvents::cmdDir_Click));
  QObject::connect(Box(), &QLineEdit::textChanged, send(&FormEvents::txtSpred_Change));
  // The selected row, not the current one: Qt moves the current row on its own
  // (a focus change, a clear) without the user choosing anything, and a clear
  // that drops the selected row leaves none selected.
  QObject::connect(List()->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
    if (events != nullptr && SelectedRow() >= 0) events->lstSymbol_Click();
  });
  window.onClose = send(&FormEvents::Form_Unload);
  window.onDrop = [this](const std::vector<std::string>& paths) {
    if (events != nullptr) events->Form_DropFiles(paths);
  };
  window.takesDrop = [this](const std::vector<std::string>& paths) {
    return events != nullptr && events->Form_WouldTakeDrop(paths);
  };
}

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) {
  impl_->Build();
  impl_->Wire();
}

MainWindow::~MainWindow() = default;

void MainWindow::SetCaption(Control label, std::string_view text) {
  if (QLabel* l = impl_->Label(label)) ShowCaption(*l, LayoutOf(label).centred, text);
}

void MainWindow::ListClear() { impl_->Rows()->Clear(); }

void MainWindow::ListAddItem(std::string_view text) { impl_->Rows()->Add(text); }

// The rows are laid out at once, before a row is selected: Qt's layout looks
// each row up among the rows the selection holds, and with none it has none to find.
void MainWindow::ListAddItems(std::int32_t count, const RowText& rowText) {
  impl_->Rows()->Add(count, rowText);
  impl_->List()->doItemsLayout();
}

void MainWindow::SetEnabled(Control button, bool enabled) {
  if (QPushButton* b = impl_->Button(button)) b->setEnabled(enabled);
}

void MainWindow::ListSetSelection(std::int32_t index) {
  SymbolListModel* rows = impl_->Rows();
  if (index < 0 || index >= rows->rowCount(QModelIndex()) || impl_->SelectedRow() == index) return;
  // Selects it; the selection change runs lstSymbol_Click.
  impl_->List()->selectionModel()->setCurrentIndex(rows->index(index, 0, QModelIndex()),
                                                   QItemSelectionModel::ClearAndSelect);
}

std::int32_t MainWindow::ListGetSelection() const { return impl_->SelectedRow(); }

std::string MainWindow::GetText() const { return impl_->Box()->text().toStdString(); }

void MainWindow::SetText(std::string_view text) {
  const QString wanted = ToQt(text);
  if (impl_->Box()->text() != wanted) impl_->Box()->setText(wanted);  // runs txtSpred_Change
}

void MainWindow::MsgBox(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ToQt(kApplicationTitle), ToQt(text), QMessageBox::Ok, &impl_->window);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::string MainWindow::ApplicationFolder() const {
  if (impl_->applicationFolder) return *impl_->applicationFolder;
  return QCoreApplication::applicationDirPath().toStdString();
}

void MainWindow::Attach(FormEvents* events) { impl_->events = events; }

void MainWindow::SetApplicationFolder(std::optional<std::string> folder) {
  impl_->applicationFolder = std::move(folder);
}

void MainWindow::Show() {
  impl_->window.show();
  impl_->window.activateWindow();
  impl_->Widget(InTabOrder().front()->control)->setFocus();
}

void* MainWindow::NativeHandle() const { return &impl_->window; }

}  // namespace qvx
