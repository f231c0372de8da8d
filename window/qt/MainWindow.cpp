// frmMain's window on Qt 6 Widgets. Qt's list and line edit do not keep the
// Toolkit contract by themselves: clearing a list or setting a row it does not
// have signals a change, and a current row is not a selected one. So the list's
// Click follows its selected row and is held back while the form itself
// clears the list, and out-of-range rows are refused before Qt sees them.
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
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace qvx {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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

// Runs `f` with `counter` raised, so that the signals it causes run no handler.
template <class F>
void Quietly(int& counter, F f) {
  ++counter;
  f();
  --counter;
}

}  // namespace

struct MainWindow::Impl {
  FormWidget window;
  QListWidget* lstSymbol = nullptr;
  QLineEdit* txtSpred = nullptr;
  QPushButton* cmdDir = nullptr;
  QLabel* lblBid = nullptr;
  QLabel* lblAsk = nullptr;
  QPushButton* cmdRead = nullptr;
  QPushButton* cmdWrite = nullptr;
  QLabel* lblBroker = nullptr;

  FormEvents* events = nullptr;
  std::optional<std::string> applicationFolder;
  int quietList = 0;

  template <class T>
  T* Make(const char* name, std::string_view text, int left, int top, int width, int height) {
    auto* widget = new T(&window);
    widget->setObjectName(QString::fromLatin1(name));
    if constexpr (!std::is_same_v<T, QListWidget>) widget->setText(ToQt(text));
    widget->setGeometry(left, top, width, height);
    return widget;
  }

  QLabel* MakeLabel(const char* name, std::string_view text, int left, int top, int width, int height) {
    auto* label = Make<QLabel>(name, text, left, top, width, height);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
  }

  int SelectedRow() const {
    const QModelIndexList selected = lstSymbol->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }

  QLabel* Label(Control c) const {
    switch (c) {
      case Control::lblBid:
        return lblBid;
      case Control::lblAsk:
        return lblAsk;
      case Control::lblBroker:
        return lblBroker;
      default:
        return nullptr;
    }
  }

  QPushButton* Button(Control c) const {
    switch (c) {
      case Control::cmdRead:
        return cmdRead;
      case Control::cmdWrite:
        return cmdWrite;
      case Control::cmdDir:
        return cmdDir;
      default:
        return nullptr;
    }
  }

  void Build();
  void Wire();
};

// The controls at their places in logical pixels (Qt scales them with the
// screen), with their texts and settings at creation.
void MainWindow::Impl::Build() {
  window.setObjectName(QStringLiteral("frmMain"));
  window.setWindowTitle(QStringLiteral("QVX - Quorvex"));
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  window.setFixedSize(198, 221);

  lstSymbol = Make<QListWidget>("lstSymbol", {}, 0, 0, 195, 121);
  lstSymbol->setSelectionMode(QAbstractItemView::SingleSelection);
  lstSymbol->setSortingEnabled(false);
  lstSymbol->setUniformItemSizes(true);

  txtSpred = Make<QLineEdit>("txtSpred", "Spred", 46, 126, 103, 17);
  txtSpred->setAlignment(Qt::AlignCenter);
  txtSpred->setMaxLength(std::numeric_limits<int>::max());

  cmdDir = Make<QPushButton>("cmdDir", "D", 174, 128, 19, 17);
  QFont dirFont(QStringLiteral("MS Sans Serif"));
  dirFont.setStyleHint(QFont::SansSerif);
  dirFont.setPointSizeF(8.25);
  dirFont.setBold(true);
  cmdDir->setFont(dirFont);

  lblBid = MakeLabel("lblBid", "Bid - ", 2, 152, 95, 13);
  lblAsk = MakeLabel("lblAsk", "Ask - ", 98, 152, 95, 13);
  cmdRead = Make<QPushButton>("cmdRead", "Читать", 2, 170, 95, 35);
  cmdWrite = Make<QPushButton>("cmdWrite", "Писать", 100, 170, 95, 35);
  cmdWrite->setEnabled(false);
  lblBroker = MakeLabel("lblBroker", "Broker", 2, 206, 189, 13);

  for (QPushButton* button : {cmdRead, cmdWrite, cmdDir}) button->setAutoDefault(false);
  QWidget::setTabOrder(cmdRead, lstSymbol);
  QWidget::setTabOrder(lstSymbol, cmdWrite);
  QWidget::setTabOrder(cmdWrite, txtSpred);
  QWidget::setTabOrder(txtSpred, cmdDir);
  cmdRead->setFocus();
}

void MainWindow::Impl::Wire() {
  const auto send = [this](void (FormEvents::*handler)()) {
    return [this, handler] {
      if (events != nullptr) (events->*handler)();
    };
  };
  QObject::connect(cmdRead, &QPushButton::clicked, send(&FormEvents::cmdRead_Click));
  QObject::connect(cmdWrite, &QPushButton::clicked, send(&FormEvents::cmdWrite_Click));
  QObject::connect(cmdDir, &QPushButton::clicked, send(&FormEvents::cmdDir_Click));
  QObject::connect(txtSpred, &QLineEdit::textChanged, send(&FormEvents::txtSpred_Change));
  // The selected row, not the current one: Qt moves the current row on its own
  // (a focus change, a clear) without the user choosing anything.
  QObject::connect(lstSymbol->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
    if (quietList == 0 && events != nullptr && SelectedRow() >= 0) events->lstSymbol_Click();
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

void MainWindow::ListClear() {
  Quietly(impl_->quietList, [this] { impl_->lstSymbol->clear(); });
}

void MainWindow::ListAddItem(std::string_view text) {
  Quietly(impl_->quietList, [&] { impl_->lstSymbol->addItem(ToQt(text)); });
}

void MainWindow::SetEnabled(Control button, bool enabled) {
  if (QPushButton* b = impl_->Button(button)) b->setEnabled(enabled);
}

void MainWindow::ListSetSelection(std::int16_t index) {
  QListWidget* list = impl_->lstSymbol;
  if (index < 0 || index >= list->count() || impl_->SelectedRow() == index) return;
  list->setCurrentRow(index);  // selects it; the selection change runs lstSymbol_Click
}

std::int16_t MainWindow::ListGetSelection() const {
  const int row = impl_->SelectedRow();
  return row <= std::numeric_limits<std::int16_t>::max() ? static_cast<std::int16_t>(row) : std::int16_t{-1};
}

std::string MainWindow::GetText() const { return impl_->txtSpred->text().toStdString(); }

void MainWindow::SetText(std::string_view text) {
  const QString wanted = ToQt(text);
  if (impl_->txtSpred->text() != wanted) impl_->txtSpred->setText(wanted);  // runs txtSpred_Change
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
  impl_->cmdRead->setFocus();
}

void* MainWindow::NativeHandle() const { return &impl_->window; }

}  // namespace qvx
