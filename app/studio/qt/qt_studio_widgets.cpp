// The Qt studio window's drawn parts: the view and the palette bar
// (PixelWidget) and the image map.
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/studio/qt/qt_studio_support.h"
#include "app/studio/qt/qt_studio_window.h"

namespace rxk::studio {

// --- PixelWidget -------------------------------------------------------------

PixelWidget::PixelWidget(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and the position under a
  // hovering pointer would not be reported.
  setMouseTracking(true);
  // Qt no longer clears the widget before painting, so paintEvent has to cover all of it itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PixelWidget::show(const PixelBuffer& pixels) {
  pixels_ = pixels;
  update();
}

// The sizes count as well as the pixels: 2 by 8 and 4 by 4 hold equally many.
bool PixelWidget::shows(const PixelBuffer& pixels) const {
  return pixels.width == pixels_.width && pixels.height == pixels_.height &&
         pixels.pixels == pixels_.pixels;
}

// Logical units to screen pixels, rounded: 101 units at a ratio of 1.5 are 151.5, so 152.
unsigned PixelWidget::deviceWidth() const {
  return static_cast<unsigned>(std::lround(width() * devicePixelRatioF()));
}
unsigned PixelWidget::deviceHeight() const {
  return static_cast<unsigned>(std::lround(height() * devicePixelRatioF()));
}

void PixelWidget::sendSize() {
  if (!events_) return;
  if (isView_)
    events_->onViewResized(deviceWidth(), deviceHeight());
  else
    events_->onPaletteBarResized(deviceWidth(), deviceHeight());
}

// Floor, not truncation: a drag just outside the left edge, at -0.5, gives -1 and not column 0.
QPoint PixelWidget::devicePoint(const QPointF& point) const {
  const double ratio = devicePixelRatioF();
  return {static_cast<int>(std::floor(point.x() * ratio)),
          static_cast<int>(std::floor(point.y() * ratio))};
}

bool PixelWidget::event(QEvent* event) {
  // Tab and Shift+Tab are the view's keys (the tile format), not focus moves.
  if (isView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void PixelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background(0x2B, 0x2B, 0x2B);
  if (pixels_.width == 0 || pixels_.height == 0) {
    painter.fillRect(rect(), background);
    return;
  }
  // The background only where the pixels do not come (right of them and
  // under them), then the pixels over it: each screen pixel drawn once.
  const double ratio = devicePixelRatioF();
  // The buffer's size in logical units: 300 pixels at a ratio of 1.5 cover 200 units.
  const QSizeF shown(pixels_.width / ratio, pixels_.height / ratio);
  // This strip runs the full height and the next only as wide as the buffer, so the corner belongs
  // to one of them.
  painter.fillRect(QRectF(shown.width(), 0, width() - shown.width(), height()), background);
  painter.fillRect(QRectF(0, shown.height(), shown.width(), height() - shown.height()), background);
  // The QImage borrows the buffer without copying it, so pixels_ must stay unchanged until
  // drawImage is done. A row is width times 4 bytes.
  QImage image(reinterpret_cast<const uchar*>(pixels_.pixels.data()),
               static_cast<int>(pixels_.width), static_cast<int>(pixels_.height),
               static_cast<qsizetype>(pixels_.width) * 4, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);  // one buffer pixel on one screen pixel
  painter.drawImage(QPointF(0, 0), image);
}

void PixelWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sendSize();
}

void PixelWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!events_ || !isView_) return;
  const QPoint p = devicePoint(event->position());
  events_->onViewMouseMove(p.x(), p.y(), modifiersOf(event->modifiers()));
}

void PixelWidget::mousePressEvent(QMouseEvent* event) {
  if (isView_) setFocus(Qt::MouseFocusReason);
  if (!events_) return;
  const QPoint p = devicePoint(event->position());
  if (isView_)
    events_->onViewMouseDown(p.x(), p.y(), buttonOf(event->button()),
                             modifiersOf(event->modifiers()));
  else
    events_->onPaletteBarClick(p.x(), p.y(), buttonOf(event->button()),
                               modifiersOf(event->modifiers()));
}

void PixelWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!events_ || !isView_) return;
  const QPoint p = devicePoint(event->position());
  events_->onViewMouseUp(p.x(), p.y(), buttonOf(event->button()), modifiersOf(event->modifiers()));
}

void PixelWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers the second press of a double click as this event instead of a press; without the
  // call that press would be lost.
  mousePressEvent(event);  // a click first, as the other back end sends it
  if (!events_ || isView_ || event->button() != Qt::LeftButton) return;
  const QPoint p = devicePoint(event->position());
  events_->onPaletteBarDoubleClick(p.x(), p.y());
}

void PixelWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (events_ && isView_) events_->onViewMouseLeave();
}

void PixelWidget::wheelEvent(QWheelEvent* event) {
  if (!events_ || !isView_) return;
  // A notch is 120 units, and finer wheels send less at a time. Three events of 50 make 150: one
  // step goes out and 30 stays for the next event. Division truncates toward zero, so -150 gives
  // -1 and leaves -30.
  wheelRemainder_ += event->angleDelta().y();
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps != 0) {
    const QPoint p = devicePoint(event->position());
    events_->onViewWheel(p.x(), p.y(), steps, modifiersOf(event->modifiers()));
  }
  // Accepted even when no whole step came out, so that the parent does not scroll on the
  // fractions.
  event->accept();
}

void PixelWidget::keyPressEvent(QKeyEvent* event) {
  const std::optional<KeyEvent> key = keyOf(*event);
  if (events_ && isView_ && key && events_->onKey(*key)) {
    event->accept();
    return;
  }
  // An unused key goes to the base class, which ignores it and so lets the parent have it.
  QWidget::keyPressEvent(event);
}

// --- ImageMapWidget ----------------------------------------------------------

void ImageMapWidget::sendMapSize() {
  if (mapEvents_) mapEvents_->onImageMapResized(deviceWidth(), deviceHeight());
}

void ImageMapWidget::resizeEvent(QResizeEvent* event) {
  // Calls QWidget directly and not PixelWidget, whose version would report this size as the view's
  // or the palette bar's.
  QWidget::resizeEvent(event);
  sendMapSize();
}

void ImageMapWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = devicePoint(event->position());
  if (mapEvents_) mapEvents_->onImageMapMouseMove(p.x(), p.y());
}

void ImageMapWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = devicePoint(event->position());
  if (mapEvents_)
    mapEvents_->onImageMapClick(p.x(), p.y(), buttonOf(event->button()),
                                modifiersOf(event->modifiers()));
}

// Empty on purpose of the override: a release over the map is not passed on as a release over the
// view.
void ImageMapWidget::mouseReleaseEvent(QMouseEvent*) {}
void ImageMapWidget::wheelEvent(QWheelEvent* event) {
  // Ignored, so the wheel goes on to the parent widget.
  event->ignore();
}

void ImageMapWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (mapEvents_) mapEvents_->onImageMapMouseLeave();
}

}  // namespace rxk::studio
