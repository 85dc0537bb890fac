#pragma once
// Small pieces the window and the panels are built from: frames given with the
// origin at the bottom left, fonts and label colours, the lock image, and the
// borderless buttons that show a title followed by the other edition's tag.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <string_view>

namespace qd::app::qt {

QString qstr(std::string_view text);

// A frame measured from the bottom left of a view `view_height` tall, as a Qt
// geometry measured from the top left: y_qt = view_height - y - height.
QRect frame_at(int x, int y, int width, int height, int view_height);

// The system font at a size in pixels. Frames were designed in points at one
// pixel per point, so pixel sizes keep the text inside them on any screen.
QFont system_font(double pixels, bool bold = false);

QColor secondary_color(const QPalette& palette);
QColor tertiary_color(const QPalette& palette);

// A padlock from the icon theme; null when the theme has none.
QIcon lock_icon();

struct LabelStyle {
  double pixels = 12;
  bool bold = false;
  bool secondary = false;
  bool wrap = false;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A plain, unselectable label placed by a bottom-left frame on `view`.
QLabel* add_label(QWidget* view, std::string_view text, const QRect& frame, const LabelStyle& style);

// Paints "title   TAG": the title in the label colour at `pixels`, the tag
// small, bold and faint, with the lock to the left when there is one.
void paint_tagged(QPainter& painter, const QRect& rect, const QString& title, const QString& tag, const QIcon& icon,
                  double pixels, const QColor& title_color, const QColor& tag_color);

// A borderless, left-aligned button: the quiet support link and the locked
// entries of the other edition's options. text() is the whole visible title.
class TaggedButton : public QAbstractButton {
  Q_OBJECT

 public:
  TaggedButton(QWidget* parent, const QString& title, const QString& tag, const QIcon& icon, double pixels,
               bool secondary);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString tag_;
  QIcon icon_;
  double pixels_;
  bool secondary_;
};

// Draws the pop-up items of the other edition's formats with their tag; items
// whose data is not a feature index are drawn as usual.
class TaggedItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Item data roles: a row's index in LOCKED_FEATURES, and its title without the tag.
inline constexpr int FEATURE_ROLE = Qt::UserRole + 1;
inline constexpr int TITLE_ROLE = Qt::UserRole + 2;

}  // namespace qd::app::qt
