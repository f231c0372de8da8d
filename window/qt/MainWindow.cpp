// frmMain's window on Qt 6 Widgets, rendered from the window's table
// (WindowLayout.h) at 15 twips per logical pixel; Qt scales that with the
// screen. Qt's list and line edit do not keep the Toolkit contract by
// themselves: clearing a list or setting a row it does not have signals a
// change, and a current row is not a selected one. So the list's Click follows
// its selected row only, which a clear or an added row never makes one, and
// out-of-range rows are refused before Qt sees them.
#include "window/MainWindow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QFont>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "window/WindowLayout.h"

namespace qvx {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Twips in logical pixels (96 per inch).
int Pixels(int twips) { return twips * 96 / kTwipsPerInch; }

QRect Pixels(const TwipRect& r) { return {Pixels(r.left), Pixels(r.top), Pixels(r.width), Pixels(r.height)}; }

// The window itself: closing it runs Form_Unload and is never refused.
class FormWidget final : public QWidget {
 public:
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onClose && isVisible()) onClose();
    event->accept();
  }
};

// One control of the table as a widget of `window`, with its settings at creation.
QWidget* MakeControl(const ControlLayout& entry, QWidget& window) {
  QWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::kListBox: {
      auto* list = new QListWidget(&window);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setSortingEnabled(false);
      list->setUniformItemSizes(true);
      widget = list;
      break;
    }
    case ControlKind::kTextBox: {
      auto* box = new QLineEdit(ToQt(entry.caption), &window);
      box->setMaxLength(std::numeric_limits<int>::max());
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

}  // namespace

struct MainWindow::Impl {
  FormWidget window;
  std::array<QWidget*, kWindowLayout.size()> controls{};  // by Control

  FormEvents* events = nullptr;
  std::optional<std::string> applicationFolder;

  QWidget* Widget(Control c) const { return controls[static_cast<std::size_t>(c)]; }
  QListWidget* List() const { return static_cast<QListWidget*>(Widget(Control::lstSymbol)); }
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
}

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) {
  impl_->Build();
  impl_->Wire();
}

MainWindow::~MainWindow() = default;

void MainWindow::SetCaption(Control label, std::string_view text) {
  if (QLabel* l = impl_->Label(label)) l->setText(ToQt(text));
}

void MainWindow::ListClear() { impl_->List()->clear(); }

void MainWindow::ListAddItem(std::string_view text) { impl_->List()->addItem(ToQt(text)); }

void MainWindow::SetEnabled(Control button, bool enabled) {
  if (QPushButton* b = impl_->Button(button)) b->setEnabled(enabled);
}

void MainWindow::ListSetSelection(std::int16_t index) {
  QListWidget* list = impl_->List();
  if (index < 0 || index >= list->count() || impl_->SelectedRow() == index) return;
  list->setCurrentRow(index);  // selects it; the selection change runs lstSymbol_Click
}

std::int16_t MainWindow::ListGetSelection() const {
  const int row = impl_->SelectedRow();
  return row <= std::numeric_limits<std::int16_t>::max() ? static_cast<std::int16_t>(row) : std::int16_t{-1};
}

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
