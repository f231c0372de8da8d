// The peer of the window's start-up benchmark: an empty 198x221 Qt Widgets
// window, fixed in size like frmMain, with nothing in it and no file read.
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("QVX - Quorvex"));
  window.setFixedSize(198, 221);
  window.show();
  return QApplication::exec();
}
