/*
 * Implements the dashed drop area. A drag is accepted when it carries URLs or text, and the area
 * stays highlighted from enter until leave or drop. On a drop, dropped_paths turns the mime data
 * into local paths and hands them to the handler given at construction; the handler's answer
 * decides whether the drop is accepted as a copy or ignored. Widgets laid over the area send their
 * drag events through eventFilter to the same four handlers.
 */
#include "app/qt_drop_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace qd::app::qt {

std::vector<std::string> dropped_paths(const QMimeData& mime) {
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  // Text is read only when no local file URL was found. A drag whose URLs are all remote therefore
  // yields an empty list unless it also carries text.
  if (!paths.empty() || !mime.hasText()) return paths;
  // Some file managers offer only text: one path or file URL per line.
  for (const QString& line : mime.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString item = line.trimmed();
    if (item.startsWith(QLatin1String("file:"))) {
      const QUrl url(item);
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    } else if (item.startsWith(QLatin1Char('/'))) {
      paths.push_back(item.toStdString());
    }
  }
  return paths;
}

DropView::DropView(QWidget* parent, DropHandler on_drop) : QWidget(parent), on_drop_(std::move(on_drop)) {
  setAcceptDrops(true);
}

void DropView::cover(QWidget* overlay) {
  overlay->setAcceptDrops(true);
  overlay->installEventFilter(this);
}

void DropView::set_hot(bool hot) {
  hot_ = hot;
  update();
}

void DropView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // Inset by the pen's half width so the whole border stays inside the view.
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath outline;
  outline.addRoundedRect(area, 10, 10);
  QColor accent = pal.color(QPalette::Highlight);
  QColor fill = pal.color(QPalette::Base);
  if (hot_) {
    fill = accent;
    fill.setAlphaF(0.12f);
  }
  painter.fillPath(outline, fill);
  QPen pen(hot_ ? accent : pal.color(QPalette::Mid), 2.0);
  pen.setDashPattern({3.0, 2.0});  // in pen widths: 6 on, 4 off
  pen.setDashOffset(0);
  painter.setPen(pen);
  painter.drawPath(outline);
}

void DropView::dragEnterEvent(QDragEnterEvent* event) {
  // Once the enter event is ignored, Qt sends no move or drop events for that drag, so the later
  // handlers do not check the data again.
  if (!event->mimeData()->hasUrls() && !event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  set_hot(true);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DropView::dragMoveEvent(QDragMoveEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DropView::dragLeaveEvent(QDragLeaveEvent*) { set_hot(false); }

void DropView::dropEvent(QDropEvent* event) {
  // The highlight is cleared before the handler runs, so it is gone even when the handler rejects
  // the drop or opens a dialog.
  set_hot(false);
  if (on_drop_(dropped_paths(*event->mimeData()))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

bool DropView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
      // Returning true keeps the overlay from handling the drag itself, so it behaves exactly as
      // the area underneath.
      dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      return true;
    case QEvent::DragMove:
      dragMoveEvent(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
      return true;
    case QEvent::Drop:
      dropEvent(static_cast<QDropEvent*>(event));
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace qd::app::qt
