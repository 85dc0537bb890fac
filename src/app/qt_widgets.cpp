/*
 * Helpers shared by the window and the panels: text conversion, bottom-left frames turned into Qt
 * geometry, fonts, palette colours and label creation. paint_tagged draws a title followed by a
 * small faint tag. TaggedButton uses it to paint itself, and TaggedItemDelegate uses it for pop-up
 * rows that carry FEATURE_ROLE data.
 */
#include "app/qt_widgets.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <cmath>

#include "app/app.h"

namespace qd::app::qt {

// Passing the length lets the view hold text that is not null-terminated.
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QRect frame_at(int x, int y, int width, int height, int view_height) {
  // Example: a frame at y = 20, 26 tall, in a view 300 tall gets a Qt top of 300 - 20 - 26 = 254.
  return QRect(x, view_height - y - height, width, height);
}

QFont system_font(double pixels, bool bold) {
  QFont font = QApplication::font();
  // Qt takes whole pixels; the 8.5-point tag rounds up so that it stays legible.
  font.setPixelSize(static_cast<int>(std::ceil(pixels)));
  font.setBold(bold);
  return font;
}

QColor secondary_color(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

QColor tertiary_color(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.35f);
  return color;
}

QIcon lock_icon() {
  // The names are tried in order, and the first one the current theme provides wins.
  for (const char* name : {"object-locked", "changes-prevent", "lock", "system-lock-screen"}) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (!icon.isNull()) return icon;
  }
  return {};
}

QLabel* add_label(QWidget* view, std::string_view text, const QRect& frame, const LabelStyle& style) {
  auto* label = new QLabel(qstr(text), view);
  // Plain text format keeps strings containing angle brackets from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(frame);
  label->setFont(system_font(style.pixels, style.bold));
  label->setWordWrap(style.wrap);
  // Wrapped text is pinned to the top left whatever style.alignment says, so extra lines grow
  // downward inside the frame.
  label->setAlignment(style.wrap ? Qt::AlignLeft | Qt::AlignTop : style.alignment);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  if (style.secondary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary_color(palette));
    label->setPalette(palette);
  }
  return label;
}

void paint_tagged(QPainter& painter, const QRect& rect, const QString& title, const QString& tag, const QIcon& icon,
                  double pixels, const QColor& title_color, const QColor& tag_color) {
  constexpr int LOCK_SIZE = 11;
  int x = rect.left();
  if (!icon.isNull()) {
    // The 11-pixel lock is centred vertically in rect, and the title starts 4 pixels after it.
    icon.paint(&painter, QRect(x, rect.center().y() - LOCK_SIZE / 2, LOCK_SIZE, LOCK_SIZE));
    x += LOCK_SIZE + 4;
  }
  const QFont title_font = system_font(pixels);
  painter.setFont(title_font);
  painter.setPen(title_color);
  const QRect title_rect(x, rect.top(), rect.right() - x, rect.height());
  painter.drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter, title);
  if (tag.isEmpty()) return;
  // The tag starts after the title's width plus three spaces in the title font, the same gap
  // TaggedButton puts into text().
  x += QFontMetrics(title_font).horizontalAdvance(title + QStringLiteral("   "));
  painter.setFont(system_font(8.5, true));
  painter.setPen(tag_color);
  // The width is clamped so that a title wider than rect gives an empty box rather than a negative
  // one.
  painter.drawText(QRect(x, rect.top(), std::max(0, rect.right() - x), rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tag);
}

TaggedButton::TaggedButton(QWidget* parent, const QString& title, const QString& tag, const QIcon& icon,
                           double pixels, bool secondary)
    : QAbstractButton(parent), title_(title), tag_(tag), icon_(icon), pixels_(pixels), secondary_(secondary) {
  setText(tag.isEmpty() ? title : title + QStringLiteral("   ") + tag);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QSize TaggedButton::sizeHint() const {
  const QFontMetrics metrics(system_font(pixels_));
  // Example: text 100 pixels wide with a lock gives 100 + 15 (11 + 4 for the lock and gap) + 8 =
  // 123 by 22.
  return {metrics.horizontalAdvance(text()) + (icon_.isNull() ? 0 : 15) + 8, 22};
}

void TaggedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  QColor title_color = secondary_ ? secondary_color(pal) : pal.color(QPalette::WindowText);
  // The button draws no frame, so a press shows only as a lighter title.
  if (isDown()) title_color = title_color.lighter(160);
  paint_tagged(painter, rect(), title_, tag_, icon_, pixels_, title_color, tertiary_color(pal));
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void TaggedItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant feature = index.data(FEATURE_ROLE);
  if (!feature.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem plain = option;
  // initStyleOption fills text, icon and state from the model so the style can draw the selection
  // background. The text and icon are then cleared so that only paint_tagged draws them.
  initStyleOption(&plain, index);
  const QString title = index.data(TITLE_ROLE).toString();
  const QIcon icon = plain.icon;
  plain.text.clear();
  plain.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
  const bool selected = option.state & QStyle::State_Selected;
  const QColor title_color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  QColor tag_color = title_color;
  tag_color.setAlphaF(0.45f);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The rect is inset 6 on the left and 4 on the right. save and restore keep the font and pen
  // that paint_tagged sets from leaking into the next item.
  paint_tagged(*painter, option.rect.adjusted(6, 0, -4, 0), title, qstr(TAG), icon, 12, title_color, tag_color);
  painter->restore();
}

}  // namespace qd::app::qt
