/*
 * Builds the main window from fixed frames laid out from the bottom left and turns user actions
 * into calls on the Controller it owns. The controller answers through render, which copies a
 * WindowState into the widgets, and through alert, schedule_poll, the open calls and show_panel.
 * The constructor's order matters: widgets first, then the controller, then the remembered
 * choices, then the menu, which reads the controller. Chosen folders and resolution changes are
 * written to the settings. Closing the window shuts the controller down before the program quits.
 */
#include "app/qt_window.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/app.h"
#include "app/links.h"
#include "app/qt_drop_view.h"
#include "app/qt_menu.h"
#include "app/qt_panels.h"
#include "app/qt_settings.h"
#include "app/qt_widgets.h"
#include "app/texts.h"

namespace qd::app::qt {

namespace {

// Every frame in build() is measured against H through this wrapper.
QRect at(int x, int y, int width, int height) { return frame_at(x, y, width, height, H); }

QPushButton* add_button(QWidget* view, std::string_view title, const QRect& frame) {
  auto* button = new QPushButton(qstr(title), view);
  button->setGeometry(frame);
  return button;
}

// The path is handed on as the UTF-8 bytes that toStdString produces.
std::string as_path(const QString& text) { return text.toStdString(); }

}  // namespace

MainWindow::MainWindow() {
  setWindowTitle(qstr(APP_TITLE));
  // The widget callbacks capture this and read controller_ only when they fire, so the controller
  // can be created after build().
  build();
  controller_ = std::make_unique<Controller>(*this);
  // restore_choices needs both the controller and dpi_, so it runs after both exist.
  restore_choices();
  build_menu(*this);
  // The menu bar takes its height from the window, so it is added to H and the content keeps its
  // full height.
  const int total_height = H + menuBar()->sizeHint().height();
  resize(W, total_height);
  setMinimumSize(W, total_height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The window is centred in the primary screen's available area; without a screen it keeps Qt's
    // default position.
    move(screen->availableGeometry().center() - QPoint(W / 2, total_height / 2));
  }
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
  content_ = new QWidget(this);
  content_->resize(W, H);
  setCentralWidget(content_);
  QWidget* view = content_;

  // Each section moves y down by its height plus a gap, and the section's frames are placed
  // relative to that y.
  int y = H - 52;
  add_label(view, APP_TITLE, at(24, y, 400, 26), {.pixels = 19, .bold = true});
  y -= 22;
  add_label(view, text::SUBTITLE, at(24, y, W - 48, 18), {.pixels = 12, .secondary = true});
  y -= 122;

  // The handler returns the controller's verdict, which tells DropView whether to accept or ignore
  // the drop.
  drop_ = new DropView(view, [this](const std::vector<std::string>& paths) { return controller_->drop(paths); });
  drop_->setGeometry(at(24, y, W - 48, 110));
  drop_label_ = add_label(view, text::DROP_HERE, at(24, y + 62, W - 48, 22),
                          {.pixels = 15, .bold = true, .alignment = Qt::AlignCenter});
  QLabel* drop_sub = add_label(view, text::DROP_SUB, at(24, y + 40, W - 48, 18),
                               {.pixels = 12, .secondary = true, .alignment = Qt::AlignCenter});
  QPushButton* choose = add_button(view, text::CHOOSE_FILES, at(W / 2 - 70, y + 12, 140, 24));
  connect(choose, &QPushButton::clicked, this, &MainWindow::choose_files);
  // These widgets sit on top of the drop area, so each forwards its drag events to it.
  for (QWidget* overlay : {static_cast<QWidget*>(drop_label_), static_cast<QWidget*>(drop_sub),
                           static_cast<QWidget*>(choose)}) {
    drop_->cover(overlay);
  }
  y -= 118;

  add_label(view, text::FILES, at(24, y + 100, 200, 18), {.pixels = 12, .bold = true});
  list_ = new QPlainTextEdit(view);
  list_->setGeometry(at(24, y, W - 48, 96));
  list_->setReadOnly(true);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Long result lines (the password message) wrap, as a text view in a scroll
  // view without a horizontal scroller does.
  list_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  mono.setWeight(QFont::Normal);
  list_->setFont(mono);
  // At a fractional scale (125, 150, 175 %) the style's one-pixel frame lands on
  // device pixels that the viewport and the scroll bar, rounded outwards, paint
  // over, and the list loses edges; a style-sheet border is drawn inside them.
  // At 100 % it looks the same as the style's frame.
  list_->setStyleSheet("QPlainTextEdit { border: 1px solid palette(mid); }");
  QPushButton* clear = add_button(view, text::CLEAR, at(W - 96, y + 98, 72, 20));
  clear->setFont(system_font(11));
  connect(clear, &QPushButton::clicked, this, [this] { controller_->clear(); });
  y -= 40;

  add_label(view, text::OUTPUT_FORMAT, at(24, y + 5, 100, 18), {.pixels = 12, .bold = true});
  fmt_ = new QComboBox(view);
  fmt_->setGeometry(at(130, y, 250, 26));
  // The delegate draws the locked rows with their tag. The plain first item has no FEATURE_ROLE
  // and is drawn as usual.
  fmt_->setItemDelegate(new TaggedItemDelegate(fmt_));
  fmt_->addItem(qstr(text::WORD_FORMAT));
  const QIcon lock = lock_icon();
  for (const Feature& row : features("format")) {
    fmt_->addItem(lock, qstr(text::tagged(row.title)));
    const int item = fmt_->count() - 1;
    // The feature index marks the row as locked and is what the controller receives when the row
    // is chosen.
    fmt_->setItemData(item, feature_index(row), FEATURE_ROLE);
    fmt_->setItemData(item, qstr(row.title), TITLE_ROLE);
  }
  fmt_->setCurrentIndex(0);
  fmt_->setToolTip(QString());
  // activated fires only on a user's choice, not on setCurrentIndex from render, so showing the
  // state does not send the choice back.
  connect(fmt_, &QComboBox::activated, this, [this](int item) {
    const QVariant tag = fmt_->itemData(item, FEATURE_ROLE);
    if (tag.isValid()) controller_->format_chosen(tag.toInt());
  });
  add_label(view, text::FORMAT_NOTE, at(390, y + 4, 290, 18), {.pixels = 11, .secondary = true});
  y -= 36;

  add_label(view, text::QUALITY, at(24, y + 5, 100, 18), {.pixels = 12, .bold = true});
  dpi_ = new QComboBox(view);
  dpi_->setGeometry(at(130, y, 150, 26));
  for (std::string_view item : text::DPI_ITEMS) dpi_->addItem(qstr(item));
  // This default stays until restore_choices applies a remembered index.
  dpi_->setCurrentIndex(text::DPI_DEFAULT_INDEX);
  dpi_->setToolTip(qstr(text::DPI_TOOLTIP));
  add_label(view, text::PAGES, at(320, y + 5, 50, 18), {.pixels = 12, .bold = true});
  pages_ = new QLineEdit(view);
  pages_->setGeometry(at(372, y + 1, 120, 24));
  pages_->setPlaceholderText(qstr(text::PAGES_PLACEHOLDER));
  pages_->setToolTip(qstr(text::PAGES_TOOLTIP));
  add_label(view, text::PAGES_EXAMPLE, at(500, y + 5, 180, 18), {.pixels = 11, .secondary = true});
  y -= 32;

  build_promotions(y);

  out_ = add_button(view, text::OUTPUT_SAME, at(24, y, 260, 26));
  connect(out_, &QPushButton::clicked, this, &MainWindow::choose_outdir);
  scans_ = new QCheckBox(qstr(text::SCANS_EDITABLE), view);
  scans_->setGeometry(at(300, y + 3, W - 324, 20));
  scans_->setToolTip(qstr(text::SCANS_TOOLTIP));
  y -= 30;

  prog_ = new QProgressBar(view);
  prog_->setGeometry(at(24, y, W - 48, 16));
  prog_->setTextVisible(false);
  // The bar stays hidden until render receives a state with progress_visible set.
  prog_->hide();
  status_ = add_label(view, "", at(24, y - 20, W - 48, 18), {.pixels = 11, .secondary = true});

  build_bottom_row();
}

void MainWindow::build_promotions(int& y) {
  add_label(content_, text::ALSO_IN, at(24, y, 400, 16), {.pixels = 11, .bold = true, .secondary = true});
  const auto options = features("option");
  // The three columns share the width left inside the two 24 margins, and each entry is 6 narrower
  // than its column.
  const int col_w = (W - 48) / 3;
  const QIcon lock = lock_icon();
  for (std::size_t i = 0; i < options.size(); ++i) {
    const int column = static_cast<int>(i % 3);
    const int row = static_cast<int>(i / 3);
    auto* entry = new TaggedButton(content_, qstr(options[i].title), qstr(TAG), lock, 12, false);
    entry->setGeometry(at(24 + column * col_w, y - 26 - row * 26, col_w - 6, 22));
    entry->setToolTip(qstr(options[i].description));
    const int tag = feature_index(options[i]);
    // tag is captured by value, so each entry reports its own feature.
    connect(entry, &QAbstractButton::clicked, this, [this, tag] { controller_->locked_option(tag); });
  }
  // Example: five options fill rows 0 and 1, and (5 - 1) / 3 = 1 extra row, so y drops by 26 + 26
  // and then 40 more. With no options, y drops by 26 + 40.
  const int option_rows = options.empty() ? 0 : static_cast<int>(options.size() - 1) / 3;
  y -= 26 + 26 * option_rows;
  y -= 40;
}

void MainWindow::build_bottom_row() {
  // go_ and stop_ share one frame, and render decides which of them is visible.
  go_ = add_button(content_, text::CONVERT, at(W - 190, 22, 166, 34));
  // Qt ignores the shortcut of a hidden button, so Return and Escape reach only whichever of go_
  // and stop_ is shown.
  go_->setShortcut(QKeySequence(Qt::Key_Return));
  connect(go_, &QPushButton::clicked, this, [this] {
    // The page text, the resolution index and the scans choice are read at click time.
    controller_->convert(pages_->text().toStdString(), dpi_->currentIndex(), scans_->isChecked());
  });
  stop_ = add_button(content_, text::STOP, at(W - 190, 22, 166, 34));
  stop_->setShortcut(QKeySequence(Qt::Key_Escape));
  stop_->setToolTip(qstr(text::STOP_TOOLTIP));
  stop_->hide();
  connect(stop_, &QPushButton::clicked, this, [this] { controller_->stop(); });
  reveal_ = add_button(content_, text::SHOW_IN_FOLDER, at(W - 350, 22, 150, 34));
  reveal_->setEnabled(false);
  connect(reveal_, &QPushButton::clicked, this, [this] { controller_->reveal(); });

  // An empty tag and a null icon make this a plain title drawn in the secondary colour.
  auto* support = new TaggedButton(content_, qstr(text::SUPPORT_BUTTON), QString(), QIcon(), 11, true);
  support->setGeometry(at(22, 28, 108, 22));
  support->setToolTip(qstr(text::SUPPORT_TOOLTIP));
  connect(support, &QAbstractButton::clicked, this, [this] { controller_->open_link(SUPPORT_PURPOSE); });
  QPushButton* buy = add_button(content_, text::BUY_BUTTON, at(136, 25, 130, 28));
  buy->setFont(system_font(12));
  buy->setToolTip(qstr(text::BUY_TOOLTIP));
  connect(buy, &QPushButton::clicked, this, [this] { controller_->show_panel(Panel::rareduvu); });
}

void MainWindow::render(const WindowState& state) {
  const QString list = qstr(state.file_list);
  // The list is replaced only when its text changed, so an unchanged render keeps the user's
  // scroll position and selection.
  if (list_->toPlainText() != list) {
    // Example: old text "a.pdf" and new text "a.pdf\nok" count as appended and scroll to the end.
    // A cleared or replaced list does not scroll.
    const bool appended = list.startsWith(list_->toPlainText()) && !list_->toPlainText().isEmpty();
    list_->setPlainText(list);
    // Results are appended below the files: keep the newest line in sight.
    if (appended) {
      list_->moveCursor(QTextCursor::End);
      list_->ensureCursorVisible();
    }
  }
  drop_label_->setText(qstr(state.drop_label));
  status_->setText(qstr(state.status));
  if (fmt_->currentIndex() != state.format_index) fmt_->setCurrentIndex(state.format_index);
  out_->setToolTip(qstr(state.out_title));
  const int room = out_->width() - 16;
  // The full folder stays in the tooltip, while the button shows it elided in the middle to its
  // width less 16 for padding.
  out_->setText(out_->fontMetrics().elidedText(qstr(state.out_title), Qt::ElideMiddle, room));
  go_->setVisible(state.go_visible);
  go_->setEnabled(state.go_enabled);
  stop_->setVisible(state.stop_visible);
  stop_->setEnabled(state.stop_enabled);
  stop_->setText(qstr(state.stop_title));
  prog_->setVisible(state.progress_visible);
  // A maximum of 0 would make the bar a busy indicator; clamping it to 1 keeps a plain bar
  // showing, for example, 0 of 1.
  prog_->setRange(0, std::max(1, state.progress_max));
  prog_->setValue(state.progress_value);
  reveal_->setEnabled(state.reveal_enabled);
}

int MainWindow::alert(const Alert& alert) {
  QMessageBox box(this);
  box.setWindowTitle(qstr(APP_TITLE));
  box.setIcon(QMessageBox::Information);
  box.setText(qstr(alert.headline));
  box.setInformativeText(qstr(alert.detail));
  // One role for all buttons keeps them in the order given; Return takes the
  // first and Escape "Not Now" (or a lone OK).
  std::vector<QAbstractButton*> buttons;
  for (const std::string& title : alert.buttons) {
    buttons.push_back(box.addButton(qstr(title), QMessageBox::ActionRole));
    // With several buttons and none titled text::NOT_NOW, no escape button is set. If several
    // carry that title, the last one wins.
    if (alert.buttons.size() == 1 || title == text::NOT_NOW) box.setEscapeButton(buttons.back());
  }
  if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.exec();
  const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // The result is the clicked button's position in alert.buttons, or -1 when clickedButton is none
  // of them.
  return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

void MainWindow::schedule_poll(std::chrono::milliseconds delay) {
  // The timer is tied to this window, so a pending poll is dropped if the window is destroyed
  // first.
  QTimer::singleShot(delay, this, [this] { controller_->poll(); });
}

void MainWindow::open_folder(const std::filesystem::path& dir) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(dir.string())));
}

void MainWindow::open_url(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

QDialog* MainWindow::panel(Panel which) {
  // slot refers to the member itself, so a newly built panel is stored in about_ or rareduvu_ and
  // reused by later calls.
  QDialog*& slot = which == Panel::about ? about_ : rareduvu_;
  if (!slot) {
    // The panels get this window as their parent, so they are destroyed with it.
    slot = which == Panel::about ? build_about_panel(this, *controller_) : build_rareduvu_panel(this, *controller_);
  }
  return slot;
}

void MainWindow::show_panel(Panel which) {
  QDialog* shown = panel(which);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The panel is re-centred each time. show, raise and activateWindow bring an already open
    // panel to the front instead of opening another.
    shown->move(screen->availableGeometry().center() - QPoint(shown->width() / 2, shown->height() / 2));
  }
  shown->show();
  shown->raise();
  shown->activateWindow();
}

void MainWindow::choose_files() {
  const QStringList chosen = QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("PDF (*.pdf *.PDF)"));
  // Cancelling returns an empty list, which leaves the file list unchanged.
  if (chosen.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& p : chosen) paths.push_back(as_path(p));
  controller_->add_files(paths);
}

void MainWindow::choose_outdir() {
  const QString dir = QFileDialog::getExistingDirectory(this);
  if (!dir.isEmpty()) use_outdir(as_path(dir));
}

void MainWindow::use_outdir(const std::filesystem::path& dir) {
  // Only folders the user picks are stored. restore_choices hands its folder to the controller
  // directly, so a restored folder is not written back.
  controller_->choose_outdir(dir);
  remember_outdir(dir);
}

void MainWindow::restore_choices() {
  const RememberedChoices choices = remembered_choices();
  if (choices.outdir) controller_->choose_outdir(*choices.outdir);
  if (choices.dpi_index) dpi_->setCurrentIndex(*choices.dpi_index);
  // Connected only now, so restoring does not write the choice back.
  connect(dpi_, &QComboBox::currentIndexChanged, this, [](int index) { remember_dpi_index(index); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The batch's worker must not outlive the window: stop it at the next page
  // and wait, so the file under way leaves nothing behind.
  controller_->shutdown();
  // quit ends the event loop even while a panel is still open.
  event->accept();
  QCoreApplication::quit();
}

}  // namespace qd::app::qt
