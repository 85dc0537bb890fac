#pragma once
// The menu bar: the application's own menu, File, Edit and Help.

namespace qd::app::qt {

class MainWindow;

void build_menu(MainWindow& window);

}  // namespace qd::app::qt
