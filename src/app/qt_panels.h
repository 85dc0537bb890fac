#pragma once
// The About panel and the panel presenting Quirelle RAREDUVU. Both are built
// once, hidden when closed and shown again on the next request.
#include <QDialog>

namespace qd::app {
class Controller;
}

namespace qd::app::qt {

QDialog* build_about_panel(QWidget* parent, Controller& controller);
QDialog* build_rareduvu_panel(QWidget* parent, Controller& controller);

}  // namespace qd::app::qt
