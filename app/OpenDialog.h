#pragma once

#include <QString>

class QWidget;

namespace marlune {

/// A modal dialog in which the user picks one existing file.
class TOpenDialog
{
public:
    /// Creates the dialog for windows of `owner`.
    explicit TOpenDialog(QWidget* owner) : owner_(owner) {}

    /// Returns the filter: pairs of a name and its patterns, all separated by "|".
    const QString& Filter() const { return filter_; }

    /// Sets the filter, such as "Subtitles|*.srt;*.sub|All|*.*".
    void SetFilter(const QString& filter) { filter_ = filter; }

    /// Returns the folder the dialog opens in; empty means its default folder.
    const QString& InitialDir() const { return initialDir_; }

    /// Sets the folder the dialog opens in.
    void SetInitialDir(const QString& folder) { initialDir_ = folder; }

    /// Returns the full path of the file picked last.
    const QString& FileName() const { return fileName_; }

    /// Runs the dialog; returns true when the user confirmed a file, which FileName() holds.
    bool Execute();

    /// Returns `filter` in Qt's form: "Subtitles (*.srt *.sub);;All (*)".
    static QString QtFilter(const QString& filter);

private:
    QWidget* owner_;
    QString filter_;
    QString initialDir_;
    QString fileName_;
};

} // namespace marlune
