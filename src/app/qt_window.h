#pragma once
// The main window: binds the controls to the controller and shows what the
// controller's state says. The controller never sees a widget.
#include <QMainWindow>
#include <memory>

#include "app/controller.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qd::app::qt {

class DropView;
class TaggedButton;

class MainWindow : public QMainWindow, public View {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  Controller& controller() { return *controller_; }
  // The view every frame is laid out in (W by H).
  QWidget* content() const { return content_; }
  // The panel, built on first use and kept for the next.
  QDialog* panel(Panel which);

  // The open panels: several PDFs, or one output folder.
  void choose_files();
  void choose_outdir();
  // The output folder for this batch and the next runs.
  void use_outdir(const std::filesystem::path& dir);

  void render(const WindowState& state) override;
  int alert(const Alert& alert) override;
  void schedule_poll(std::chrono::milliseconds delay) override;
  void open_folder(const std::filesystem::path& dir) override;
  void open_url(const std::string& url) override;
  void show_panel(Panel which) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void build_promotions(int& y);
  void build_bottom_row();
  // The output folder and resolution of the last run (QSettings).
  void restore_choices();

  QWidget* content_ = nullptr;
  DropView* drop_ = nullptr;
  QLabel* drop_label_ = nullptr;
  QPlainTextEdit* list_ = nullptr;
  QComboBox* fmt_ = nullptr;
  QComboBox* dpi_ = nullptr;
  QLineEdit* pages_ = nullptr;
  QCheckBox* scans_ = nullptr;
  QPushButton* out_ = nullptr;
  QProgressBar* prog_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* go_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QDialog* about_ = nullptr;
  QDialog* rareduvu_ = nullptr;
  // Last: built once every control exists, since it renders its first state at once.
  std::unique_ptr<Controller> controller_;
};

}  // namespace qd::app::qt
