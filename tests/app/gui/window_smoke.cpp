// The real window, off screen: it builds, passes its own layout check, shows
// files that are added or dropped on it, holds its menus and remembers choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/qt_drop_view.h"
#include "app/qt_layout_check.h"
#include "app/qt_window.h"

namespace qd::app::qt {
namespace {

QStringList label_texts(const QWidget* view) {
  QStringList texts;
  for (const QLabel* label : view->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) texts << label->text();
  return texts;
}

QPushButton* button(const QWidget* view, const QString& title) {
  for (QPushButton* b : view->findChildren<QPushButton*>()) {
    if (b->text() == title) return b;
  }
  return nullptr;
}

// The Quality menu, told from the format menu by its items.
QComboBox* resolution_box(const MainWindow& window) {
  for (QComboBox* box : window.content()->findChildren<QComboBox*>()) {
    if (box->findText(QStringLiteral("200 dpi")) >= 0) return box;
  }
  ADD_FAILURE() << "no resolution menu";
  return nullptr;
}

// Drags `urls` onto the drop area and lets go; true when the area took them.
// Qt delivers a drop only to a widget that took the drag's entry.
bool drop_on(DropView* area, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(area->hot()) << "lit while the drag is over it";
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QApplication::sendEvent(area, &drop);
  return drop.isAccepted();
}

TEST(Window, PassesItsLayoutCheck) {
  testing::internal::CaptureStdout();
  const int problems = check_layout();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(problems, 0) << printed;
  EXPECT_NE(printed.find("  layout window          : ok ("), std::string::npos) << printed;
}

TEST(Window, OffersEditableScansUnticked) {
  MainWindow window;
  QCheckBox* scans = nullptr;
  for (QCheckBox* box : window.content()->findChildren<QCheckBox*>()) {
    if (box->text() == QStringLiteral("Make scanned pages editable")) scans = box;
  }
  ASSERT_NE(scans, nullptr);
  EXPECT_FALSE(scans->isChecked()) << "scans stay pictures unless asked";
  EXPECT_TRUE(scans->isEnabled());
}

TEST(Window, ShowsAddedAndDroppedFiles) {
  MainWindow window;
  QWidget* view = window.content();
  auto* list = view->findChild<QPlainTextEdit*>();
  ASSERT_NE(list, nullptr);
  QPushButton* go = button(view, QStringLiteral("Convert"));
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(label_texts(view).contains(QStringLiteral("Drop PDF files here")));
  EXPECT_FALSE(go->isEnabled());

  window.controller().add_files({"/tmp/in/report.pdf"});
  EXPECT_EQ(list->toPlainText(), QStringLiteral(" 1.  report.pdf"));
  EXPECT_TRUE(label_texts(view).contains(QStringLiteral("1 PDF ready")));
  EXPECT_TRUE(go->isEnabled());

  auto* area = view->findChild<DropView*>();
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(drop_on(area, {QUrl::fromLocalFile(QStringLiteral("/tmp/in/notes.txt"))}));
  EXPECT_TRUE(drop_on(area, {QUrl::fromLocalFile(QStringLiteral("/tmp/in/notes.txt")),
                             QUrl::fromLocalFile(QStringLiteral("/tmp/in/Scan.PDF"))}));
  EXPECT_FALSE(area->hot());
  EXPECT_EQ(list->toPlainText(), QStringLiteral(" 1.  report.pdf\n 2.  Scan.PDF"));
  EXPECT_TRUE(label_texts(view).contains(QStringLiteral("2 PDFs ready")));
}

TEST(Window, MenuBarHoldsTheApplicationFileEditAndHelpMenus) {
  MainWindow window;
  QStringList titles;
  for (const QAction* menu : window.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"Quirelle Davoz", "File", "Edit", "Help"}));
  QStringList items;
  QStringList shortcuts;
  for (const QAction* menu : window.menuBar()->actions()) {
    for (const QAction* item : menu->menu()->actions()) {
      if (!item->isSeparator()) items << menu->text() + " > " + item->text();
      if (!item->shortcut().isEmpty()) shortcuts << item->text() + " " + item->shortcut().toString();
    }
  }
  EXPECT_TRUE(items.contains("File > Quit Quirelle Davoz")) << items.join(", ").toStdString();
  EXPECT_TRUE(items.contains("Help > About Quirelle Davoz")) << items.join(", ").toStdString();
  // Quit is one action in two menus, so Ctrl+Q is not ambiguous.
  EXPECT_EQ(shortcuts, (QStringList{"Quit Quirelle Davoz Ctrl+Q", "Open… Ctrl+O", "Close Window Ctrl+W",
                                    "Quit Quirelle Davoz Ctrl+Q", "Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V",
                                    "Select All Ctrl+A"}));
  QSet<const QAction*> distinct;
  for (const QAction* menu : window.menuBar()->actions()) {
    for (const QAction* item : menu->menu()->actions()) {
      if (!item->shortcut().isEmpty()) distinct.insert(item);
    }
  }
  EXPECT_EQ(distinct.size(), 7);
}

TEST(Window, RemembersTheOutputFolderAndResolutionForTheNextRun) {
  QTemporaryDir config;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  QTemporaryDir out;
  const std::string folder = (QDir(out.path()).filePath(QStringLiteral("Word files"))).toStdString();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  {
    MainWindow first;
    first.use_outdir(folder);
    resolution_box(first)->setCurrentIndex(2);
  }
  {
    MainWindow second;
    EXPECT_EQ(second.controller().outdir(), std::optional<std::filesystem::path>(folder));
    EXPECT_EQ(second.controller().state().out_title, "Output: Word files");
    EXPECT_EQ(resolution_box(second)->currentIndex(), 2);
  }
  // A remembered folder that is gone is not offered again; the resolution still is.
  ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
  MainWindow third;
  EXPECT_EQ(third.controller().outdir(), std::nullopt);
  EXPECT_EQ(third.controller().state().out_title, "Output: same folder");
  EXPECT_EQ(resolution_box(third)->currentIndex(), 2);
}

}  // namespace
}  // namespace qd::app::qt

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The window reads the choices of the last run; never the user's own.
  QTemporaryDir config;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
