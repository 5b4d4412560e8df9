#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace marlune {

/// A message box as the application shows it: its caption, text and whether it is an error.
struct MessageBoxShown
{
    QString caption;
    QString text;
    bool error = false;
};

/// The application object: its title, the standard error box for every failure that leaves
/// an event handler, and the plain message box.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    /// Returns the running application object.
    static TApplication* Instance();

    /// Returns the title, the caption of every box the application shows.
    const QString& Title() const { return title_; }

    /// Sets the title.
    void SetTitle(const QString& title) { title_ = title; }

    /// Shows `message` in the standard error box, with a period added after a letter or digit.
    void ShowException(const QString& message);

    /// Shows the failure being handled in the standard error box; call it from a catch block.
    void HandleException();

    /// Runs the event handler `handler`, showing any failure that leaves it in the error box.
    template <typename Handler> void Dispatch(Handler&& handler)
    {
        // Caught here, before the failure would unwind through Qt's own frames, which are
        // not made for it.
        try {
            handler();
        } catch (const std::exception&) {
            HandleException();
        }
    }

    /// Shows `text` in a plain modal box with one OK button.
    void ShowMessage(const QString& text);

    /// Lets `observer` take every box instead of the screen, so tests can read them.
    void SetBoxObserver(std::function<void(const MessageBoxShown&)> observer);

    /// Returns `message` as the error box writes it: with a period after a last character above
    /// ".".
    static QString WithPeriod(const QString& message);

    bool notify(QObject* receiver, QEvent* e) override;

private:
    void Show(const MessageBoxShown& box);

    std::function<void(const MessageBoxShown&)> boxObserver_;
    // Kept apart from Qt's display name, which the desktop would append to every caption.
    QString title_;
};

} // namespace marlune
