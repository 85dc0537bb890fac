#include "app/qt_app.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/cli.h"
#include "app/commands.h"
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

// A platform named outright (offscreen, vnc, ...) needs no display server.
bool display_named() {
  return non_empty_env("DISPLAY") || non_empty_env("WAYLAND_DISPLAY") || non_empty_env("QT_QPA_PLATFORM");
}

// Qt ends the program with abort() and a page of advice when it cannot reach
// the display it was pointed at. While the application connects, its messages
// are held: a fatal one becomes the program's one line and a usage exit, and
// the others are printed once the connection stands.
class HeldStartMessages {
 public:
  HeldStartMessages() : previous_(qInstallMessageHandler(hold)) {}
  ~HeldStartMessages() {
    qInstallMessageHandler(previous_);
    for (const std::string& line : held()) std::cerr << line << '\n';
    held().clear();
  }
  HeldStartMessages(const HeldStartMessages&) = delete;
  HeldStartMessages& operator=(const HeldStartMessages&) = delete;

 private:
  static std::vector<std::string>& held() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void hold(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
      std::cerr << NO_DISPLAY_LINE << std::endl;
      std::_Exit(EXIT_USAGE);
    }
    held().push_back(qFormatLogMessage(type, context, message).toStdString());
  }

  QtMessageHandler previous_;
};

std::unique_ptr<QApplication> connect_to_display(int& argc, char** argv) {
  HeldStartMessages holding;
  return std::make_unique<QApplication>(argc, argv);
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

int run_window(int argc, char** argv, const std::vector<std::string>& files) {
  if (!display_named()) {
    std::cerr << NO_DISPLAY_LINE << '\n';
    return EXIT_USAGE;
  }
  const std::unique_ptr<QApplication> app = connect_to_display(argc, argv);
  QApplication::setApplicationName(qstr(APP_TITLE));
  QApplication::setApplicationVersion(qstr(VERSION));
  set_desktop_identity();
  MainWindow window;
  if (!files.empty()) window.controller().add_files(files);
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
  if (!display_named()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return selftest(check_layout, std::cout);
}

}  // namespace qd::app::qt
