// Preloaded (LD_PRELOAD) into a Qt Widgets program by tools/bench-gui, never
// linked into one: once a top-level window has painted for the first time,
// every window is closed, as a user would close them, and the program ends
// as it does after that. So a whole run is start, first paint, exit.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

class FirstPaintWatch final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!closing_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      closing_ = true;  // after this paint and its flush to the screen
      QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
    }
    return false;
  }

 private:
  bool closing_ = false;
};

void WatchForTheFirstPaint() { qApp->installEventFilter(new FirstPaintWatch(qApp)); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheFirstPaint)
