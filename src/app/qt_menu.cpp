/*
 * Fills the window's menu bar. Each item is a QAction whose lambda calls the window or its
 * controller, with the window as the connection context so the connections end with it. The About
 * and Quit actions are created once and then added to a second menu as well, so each shortcut
 * belongs to a single action. The Edit items forward to the focused widget by slot name.
 */
#include "app/qt_menu.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/app.h"
#include "app/links.h"
#include "app/qt_widgets.h"
#include "app/qt_window.h"
#include "app/texts.h"

namespace qd::app::qt {
namespace {

template <typename Slot>
QAction* add_item(QMenu* menu, std::string_view title, const QKeySequence& key, QObject* context, Slot slot) {
  QAction* action = menu->addAction(qstr(title));
  action->setShortcut(key);
  // NoRole keeps Qt from moving or renaming the item by its text on platforms that have an
  // application menu.
  action->setMenuRole(QAction::NoRole);
  QObject::connect(action, &QAction::triggered, context, slot);
  return action;
}

// Edit commands go to whichever widget has the keyboard focus, if it can do them.
void send_to_focus(const char* slot) {
  QWidget* focus = QApplication::focusWidget();
  // The focused widget's meta-object is asked for a method such as "selectAll()", so a widget
  // without it, like a button, makes the command do nothing.
  if (focus && focus->metaObject()->indexOfMethod((std::string(slot) + "()").c_str()) >= 0) {
    QMetaObject::invokeMethod(focus, slot);
  }
}

}  // namespace

void build_menu(MainWindow& window) {
  QMenuBar* bar = window.menuBar();
  Controller& controller = window.controller();

  // About and Quit sit where a Linux desktop user looks for them (Help, File)
  // as well as in the application's own menu; each is one action, so its
  // shortcut stays unambiguous.
  QMenu* app = bar->addMenu(qstr(APP_TITLE));
  QAction* about = add_item(app, text::MENU_ABOUT, {}, &window, [&controller] { controller.show_panel(Panel::about); });
  app->addSeparator();
  add_item(app, text::MENU_SUPPORT, {}, &window, [&controller] { controller.open_link(SUPPORT_PURPOSE); });
  add_item(app, text::MENU_BUY, {}, &window, [&controller] { controller.show_panel(Panel::rareduvu); });
  app->addSeparator();
  QAction* quit =
      add_item(app, text::MENU_QUIT, QKeySequence(Qt::CTRL | Qt::Key_Q), &window, [&window] { window.close(); });

  QMenu* file = bar->addMenu(qstr(text::MENU_FILE));
  add_item(file, text::MENU_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O), &window, [&window] { window.choose_files(); });
  file->addSeparator();
  add_item(file, text::MENU_CLOSE_WINDOW, QKeySequence(Qt::CTRL | Qt::Key_W), &window, [] {
    // This closes whichever top-level window is active, so with a panel in front only the panel
    // closes.
    if (QWidget* active = QApplication::activeWindow()) active->close();
  });
  file->addSeparator();
  // This is the same action object, not a copy, so Ctrl+Q is registered once.
  file->addAction(quit);

  QMenu* edit = bar->addMenu(qstr(text::MENU_EDIT));
  add_item(edit, text::MENU_CUT, QKeySequence(Qt::CTRL | Qt::Key_X), &window, [] { send_to_focus("cut"); });
  add_item(edit, text::MENU_COPY, QKeySequence(Qt::CTRL | Qt::Key_C), &window, [] { send_to_focus("copy"); });
  add_item(edit, text::MENU_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V), &window, [] { send_to_focus("paste"); });
  add_item(edit, text::MENU_SELECT_ALL, QKeySequence(Qt::CTRL | Qt::Key_A), &window,
           [] { send_to_focus("selectAll"); });

  QMenu* help = bar->addMenu(qstr(text::MENU_HELP));
  help->addAction(about);
}

}  // namespace qd::app::qt
