/*
 * Watches top-level widgets for the X server destroying their native windows and queues each
 * widget's callback when that happens. One process-wide LossFilter, installed as a native event
 * filter the first time watchWindowLoss runs under xcb, keeps the watched widgets. On each
 * DestroyNotify it drops entries whose widget is gone, then calls back those whose current native
 * window has the destroyed id. On other platforms nothing is installed or recorded.
 */
#include "window_loss.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace platform {

namespace {

class LossFilter final : public QAbstractNativeEventFilter {
 public:
  void add(QWidget* window, std::function<void()> onLost) { watched_.push_back({window, std::move(onLost)}); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by another client, so masking it off matches such a notice
    // too.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const xcb_window_t destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
    std::erase_if(watched_, [](const Watched& w) { return w.window.isNull(); });
    for (const Watched& w : watched_) {
      // Queued, so the callback never runs inside this loop over watched_.
      if (ownsNativeWindow(w.window, destroyed)) QMetaObject::invokeMethod(w.window, w.onLost, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  struct Watched {
    QPointer<QWidget> window;
    std::function<void()> onLost;
  };

  // Whether `id` is the widget's native window now (asking makes none).
  static bool ownsNativeWindow(QWidget* widget, xcb_window_t id) {
    const QWindow* handle = widget->windowHandle();
    return handle && handle->handle() && handle->winId() == id;
  }

  std::vector<Watched> watched_;
};

}  // namespace

void watchWindowLoss(QWidget* window, std::function<void()> onLost) {
  static LossFilter filter;
  static QPointer<QCoreApplication> installedOn;
  if (QGuiApplication::platformName() != "xcb") return;
  // Installs again when a new application object has replaced the old one, whose QPointer has
  // turned null.
  if (installedOn != QCoreApplication::instance()) {
    installedOn = QCoreApplication::instance();
    installedOn->installNativeEventFilter(&filter);
  }
  filter.add(window, std::move(onLost));
}

}  // namespace platform
