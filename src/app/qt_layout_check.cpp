/*
 * Measures the main window's content and both panels without showing them, then passes each to
 * report_layout, which prints and counts problems. For each view it collects, in that view's own
 * coordinates, the boxes of buttons, pop-ups and editable fields at any depth, and of its direct
 * labels that have text.
 */
#include "app/qt_layout_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <iostream>
#include <stdexcept>

#include "app/layout.h"
#include "app/qt_window.h"

namespace qd::app::qt {
namespace {

Box box_of(const QWidget* widget, const QWidget* view, std::string label) {
  // mapTo gives the offset from view even when the widget sits inside intermediate containers.
  const QPoint origin = widget->mapTo(view, QPoint(0, 0));
  return {std::move(label), static_cast<double>(origin.x()), static_cast<double>(origin.y()),
          static_cast<double>(widget->width()), static_cast<double>(widget->height())};
}

std::string title_of(const QWidget* widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
  if (const auto* popup = qobject_cast<const QComboBox*>(widget)) return popup->currentText().toStdString();
  return {};  // an editable field has no title
}

bool is_control(const QWidget* widget) {
  if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)) return true;
  const auto* field = qobject_cast<const QLineEdit*>(widget);
  // Read-only line edits only display text, so they are not counted as controls.
  return field && !field->isReadOnly();
}

// Hidden widgets and everything inside them are left out, as are separate windows.
void collect_controls(const QWidget* parent, const QWidget* view, std::vector<Box>& controls) {
  for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isHidden() || child->isWindow()) continue;
    if (is_control(child)) {
      std::string label = title_of(child);
      if (label.empty()) {
        // A control without a title is named by its position in its parent, e.g. "<control
        // 372,40>", so its report line can still be told apart.
        label = "<control " + std::to_string(child->x()) + "," + std::to_string(child->y()) + ">";
      }
      controls.push_back(box_of(child, view, std::move(label)));
    }
    // The recursion also goes below controls. A hidden child is skipped before this point, and its
    // whole subtree with it.
    collect_controls(child, view, controls);
  }
}

MeasuredView measure(const std::string& name, const QWidget* view) {
  MeasuredView measured{name, static_cast<double>(view->width()), static_cast<double>(view->height()), {}, {}, false};
  collect_controls(view, view, measured.controls);
  // Only labels that are direct children of the view are measured.
  for (const QLabel* label : view->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (label->text().isEmpty()) continue;
    measured.labels.push_back(box_of(label, view, label_excerpt(label->text().toStdString())));
  }
  return measured;
}

}  // namespace

int check_layout() {
  if (QApplication::instance() == nullptr) throw std::logic_error("the layout check needs a QApplication");
  MainWindow window;
  MeasuredView main_view = measure("window", window.content());
  // Only the main view sets allow_drop_labels; report_layout decides what it permits.
  main_view.allow_drop_labels = true;
  int problems = report_layout(main_view, std::cout);
  // panel() builds each panel on first use with the window as parent, so both are destroyed with
  // window when this function returns.
  problems += report_layout(measure("about panel", window.panel(Panel::about)), std::cout);
  problems += report_layout(measure("rareduvu panel", window.panel(Panel::rareduvu)), std::cout);
  std::cout.flush();
  return problems;
}

}  // namespace qd::app::qt
