#include "app/qt_app.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/qt_layout_check.h"
#include "app/qt_widgets.h"
#include "app/qt_window.h"
#include "app/selftest.h"

namespace qd::app::qt {
namespace {

bool non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The name of the desktop entry and of the icon in the icon theme. Wayland
// compositors find the icon through the entry; elsewhere the window carries it.
constexpr std::string_view DESKTOP_ID = "org.quirelle.Davoz";

void set_desktop_identity() {
  QGuiApplication::setDesktopFileName(qstr(DESKTOP_ID));
  QIcon icon = QIcon::fromTheme(qstr(DESKTOP_ID));
  // A prefix outside the icon theme's search path still has the copy in its data folder.
  if (icon.isNull()) {
    if (const auto data = current_packaging().data_dir) {
      icon = QIcon(QString::fromStdString((*data / (std::string(DESKTOP_ID) + ".png")).string()));
    }
  }
  if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

}  // namespace

int run_window(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(qstr(APP_TITLE));
  QApplication::setApplicationVersion(qstr(VERSION));
  set_desktop_identity();
  MainWindow window;
  if (non_empty_env("QUIRELLE_NO_FOCUS")) {
    // Front, but neither focused nor activating: for scripted runs beside other work.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.show();
  } else {
    window.show();
    window.raise();
    window.activateWindow();
  }
  return QApplication::exec();
}

int run_selftest(int argc, char** argv) {
  // The self test must run on a machine without a display, e.g. a packaging host.
  if (!non_empty_env("DISPLAY") && !non_empty_env("WAYLAND_DISPLAY") && !non_empty_env("QT_QPA_PLATFORM")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  return selftest(check_layout, std::cout);
}

}  // namespace qd::app::qt
