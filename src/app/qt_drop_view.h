#pragma once
// The dashed area PDFs are dropped on. It lights up while a drag of files is
// over it and hands the dropped paths to a handler that says whether it took any.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QMimeData;

namespace qd::app::qt {

// Local paths of a drag: its file URLs, else the lines of its text that are
// file URLs or absolute paths.
std::vector<std::string> dropped_paths(const QMimeData& mime);

class DropView : public QWidget {
  Q_OBJECT

 public:
  using DropHandler = std::function<bool(const std::vector<std::string>&)>;
  DropView(QWidget* parent, DropHandler on_drop);

  // The labels and the button drawn on the area take drops as the area does.
  void cover(QWidget* overlay);
  bool hot() const { return hot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set_hot(bool hot);

  DropHandler on_drop_;
  bool hot_ = false;
};

}  // namespace qd::app::qt
