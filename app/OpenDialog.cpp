/*
 * Turns a "name|patterns" filter into Qt's form and runs a file dialog with it, keeping the picked
 * path in fileName_.
 */
#include "app/OpenDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace marlune {

QString TOpenDialog::QtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList entries;
    // The parts are taken in pairs, so a last name without patterns is dropped:
    // "Subtitles|*.srt|All" gives only "Subtitles (*.srt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        // "*.*" means every file, with or without a dot in its name.
        for (QString& pattern : patterns) {
            if (pattern == "*.*")
                pattern = "*";
        }
        entries.append(parts[i] + " (" + patterns.join(' ') + ")");
    }
    return entries.join(";;");
}

bool TOpenDialog::Execute()
{
    QFileDialog dialog(owner_, QString(), initialDir_, QtFilter(filter_));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog leaves fileName_ at the earlier pick.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName_ = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace marlune
