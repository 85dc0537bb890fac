/*
 * Builds the two fixed-size dialogs and places every label and button with frame_at, measured from
 * the bottom left. A running y starts near the top (AH less a margin) and drops by each row's
 * height and gap. Both panels list LOCKED_FEATURES, so each grows by 32 per row. Their buttons
 * call the controller's open_link or close the dialog, and each dialog is returned unshown.
 */
#include "app/qt_panels.h"

#include <QPushButton>

#include "app/app.h"
#include "app/controller.h"
#include "app/links.h"
#include "app/qt_widgets.h"
#include "app/texts.h"

namespace qd::app::qt {
namespace {

constexpr int AW = 640;

QDialog* make_panel(QWidget* parent, std::string_view title, int width, int height) {
  auto* panel = new QDialog(parent);
  panel->setWindowTitle(qstr(title));
  panel->setFixedSize(width, height);
  return panel;
}

QPushButton* add_button(QWidget* view, std::string_view title, const QRect& frame) {
  auto* button = new QPushButton(qstr(title), view);
  button->setGeometry(frame);
  // With autoDefault left on, a focused button would take Return. Turning it off leaves Return to
  // the one button marked with setDefault.
  button->setAutoDefault(false);
  return button;
}

// Every row of the other edition's table, title beside description; returns the
// last row's y.
int add_feature_list(QWidget* view, int x, int top, int width, int view_height) {
  int y = top;
  for (const Feature& row : LOCKED_FEATURES) {
    // Each row takes 32. The 18-tall bold title spans y+12 to y+30, level with the top of the
    // 30-tall description, which starts 166 to the right.
    y -= 32;
    add_label(view, row.title, frame_at(x, y + 12, 160, 18, view_height), {.pixels = 12, .bold = true});
    add_label(view, row.description, frame_at(x + 166, y, width - 166, 30, view_height),
              {.pixels = 11, .secondary = true, .wrap = true});
  }
  return y;
}

int rows() { return static_cast<int>(LOCKED_FEATURES.size()); }

}  // namespace

QDialog* build_rareduvu_panel(QWidget* parent, Controller& controller) {
  // Example: with three feature rows AH = 296, and the title's frame at y = 244 becomes a Qt top
  // of 296 - 244 - 26 = 26.
  const int AH = 200 + 32 * rows();
  QDialog* panel = make_panel(parent, PRODUCT, AW, AH);
  int y = AH - 52;
  add_label(panel, PRODUCT, frame_at(28, y, AW - 56, 26, AH), {.pixels = 19, .bold = true});
  y -= 40;
  add_label(panel, PITCH, frame_at(28, y, AW - 56, 34, AH), {.pixels = 12, .secondary = true, .wrap = true});
  y -= 24;
  add_label(panel, text::WHAT_IT_ADDS, frame_at(28, y, AW - 56, 18, AH), {.pixels = 12, .bold = true});
  // The list starts 4 below the heading's frame, so its first row's y is the heading's y less 36.
  y = add_feature_list(panel, 28, y - 4, AW - 56, AH);
  y -= 50;
  QPushButton* buy = add_button(panel, text::BUY_PRODUCT, frame_at(28, y, 270, 34, AH));
  buy->setDefault(true);
  QObject::connect(buy, &QPushButton::clicked, panel, [&controller] { controller.open_link(UPGRADE_PURPOSE); });
  QPushButton* later = add_button(panel, text::NOT_NOW, frame_at(AW - 138, y, 110, 34, AH));
  QObject::connect(later, &QPushButton::clicked, panel, &QDialog::reject);  // Escape does the same
  return panel;
}

QDialog* build_about_panel(QWidget* parent, Controller& controller) {
  // The About panel is 104 taller than the other one, which leaves room for the version line, the
  // about text and the support row.
  const int AH = 304 + 32 * rows();
  QDialog* panel = make_panel(parent, text::ABOUT_TITLE, AW, AH);
  int y = AH - 50;
  add_label(panel, APP_TITLE, frame_at(28, y, AW - 56, 26, AH), {.pixels = 19, .bold = true});
  y -= 22;
  add_label(panel, text::version_line(app_version()), frame_at(28, y, AW - 56, 18, AH),
            {.pixels = 12, .secondary = true});
  y -= 56;
  add_label(panel, text::ABOUT_TEXT, frame_at(28, y, AW - 56, 46, AH), {.pixels = 12, .wrap = true});
  y -= 30;
  add_label(panel, text::SUPPORT_HEADING, frame_at(28, y, 200, 18, AH), {.pixels = 12, .bold = true});
  y -= 22;
  add_label(panel, text::SUPPORT_TEXT, frame_at(28, y, AW - 216, 18, AH), {.pixels = 12, .secondary = true});
  // The button is set 4 lower and is 26 tall against the text's 18, so both are centred on y + 9.
  QPushButton* support = add_button(panel, text::SUPPORT_BUTTON, frame_at(AW - 178, y - 4, 150, 26, AH));
  QObject::connect(support, &QPushButton::clicked, panel, [&controller] { controller.open_link(SUPPORT_PURPOSE); });
  y -= 40;
  add_label(panel, text::WHAT_PRODUCT_ADDS, frame_at(28, y, AW - 56, 18, AH), {.pixels = 12, .bold = true});
  y = add_feature_list(panel, 28, y, AW - 56, AH);
  y -= 50;
  QPushButton* buy = add_button(panel, text::BUY_PRODUCT, frame_at(28, y, 270, 30, AH));
  QObject::connect(buy, &QPushButton::clicked, panel, [&controller] { controller.open_link(UPGRADE_PURPOSE); });
  QPushButton* close = add_button(panel, text::CLOSE, frame_at(AW - 118, y, 90, 30, AH));
  close->setDefault(true);
  QObject::connect(close, &QPushButton::clicked, panel, &QDialog::accept);
  return panel;
}

}  // namespace qd::app::qt
