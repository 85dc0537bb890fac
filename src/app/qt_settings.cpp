/*
 * Reads and writes the two remembered choices through QSettings, opening a new settings object on
 * each call. A stored folder is returned only if it is still a directory, and a resolution only if
 * it appears in text::DPI_VALUES. Stale or hand-edited values therefore leave the window's
 * defaults in place.
 */
#include "app/qt_settings.h"

#include <QSettings>
#include <QString>
#include <algorithm>
#include <system_error>

#include "app/texts.h"

namespace qd::app::qt {
namespace {

namespace fs = std::filesystem;

const QString OUTPUT_FOLDER_KEY = QStringLiteral("output_folder");
// The resolution itself rather than its place in the list, so that a longer
// list in a later version still reads it right.
const QString DPI_KEY = QStringLiteral("dpi");

QSettings settings() { return QSettings(QStringLiteral("quirelle-davoz"), QStringLiteral("quirelle-davoz")); }

}  // namespace

RememberedChoices remembered_choices() {
  const QSettings stored = settings();
  RememberedChoices choices;
  const QString folder = stored.value(OUTPUT_FOLDER_KEY).toString();
  std::error_code ec;
  // With the error_code overload, a missing or unreadable path yields false instead of throwing.
  if (!folder.isEmpty() && fs::is_directory(folder.toStdString(), ec)) choices.outdir = folder.toStdString();
  bool is_number = false;
  // A missing key reads as 0 with is_number false, so the check below rejects it whatever the
  // table holds.
  const int dpi = stored.value(DPI_KEY).toInt(&is_number);
  const auto known = std::find(text::DPI_VALUES.begin(), text::DPI_VALUES.end(), dpi);
  if (is_number && known != text::DPI_VALUES.end()) {
    choices.dpi_index = static_cast<int>(known - text::DPI_VALUES.begin());
  }
  return choices;
}

void remember_outdir(const fs::path& dir) {
  settings().setValue(OUTPUT_FOLDER_KEY, QString::fromStdString(dir.string()));
}

void remember_dpi_index(int index) {
  // A cleared pop-up reports index -1; that and any index past the table are ignored.
  if (index < 0 || index >= static_cast<int>(text::DPI_VALUES.size())) return;
  settings().setValue(DPI_KEY, text::DPI_VALUES[static_cast<std::size_t>(index)]);
}

}  // namespace qd::app::qt
