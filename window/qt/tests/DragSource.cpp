// A file manager's drag, for the window suite's real drag and drop: a small
// window that, pressed, drags the local file given on its command line with
// copy, move and link offered and Move proposed, as a file manager does, then
// prints how the target answered ("copy", "move", "link" or "ignore"). It stays
// until it is ended, since the target fetches the dropped data from it after
// the drop. A file manager deletes its file after "move"; this one never touches it.
// Usage: qt_drag_source FILE
#include <unistd.h>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <cstdio>

namespace {

const char* ActionName(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction:
      return "copy";
    case Qt::MoveAction:
      return "move";
    case Qt::LinkAction:
      return "link";
    default:
      return "ignore";
  }
}

class DragSource final : public QWidget {
 public:
  explicit DragSource(QString file) : file_(std::move(file)) {
    setWindowTitle(QStringLiteral("qvx drag source"));
    setFixedSize(120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file_)});
    auto* drag = new QDrag(this);  // Qt's, while the target may still fetch its data
    drag->setMimeData(data);
    const Qt::DropAction answer = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    std::printf("%s\n", ActionName(answer));
    std::fflush(stdout);
  }

 private:
  QString file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qt_drag_source FILE\n");
    return 2;
  }
  alarm(60);  // a drag nobody ends would hold the test
  QApplication app(argc, argv);
  DragSource source(QString::fromLocal8Bit(argv[1]));
  source.show();
  return QApplication::exec();
}
