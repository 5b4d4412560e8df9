#include "app/Application.h"

#include <QMessageBox>

#include <exception>

namespace marlune {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

TApplication* TApplication::Instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

QString TApplication::WithPeriod(const QString& message)
{
    // Measured on the last byte of the 8-bit text, as the message was written.
    const QByteArray bytes = message.toUtf8();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.')
        return message + '.';
    return message;
}

void TApplication::ShowException(const QString& message)
{
    Show({Title(), WithPeriod(message), true});
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    }
}

void TApplication::ShowMessage(const QString& text)
{
    Show({Title(), text, false});
}

void TApplication::SetBoxObserver(std::function<void(const MessageBoxShown&)> observer)
{
    boxObserver_ = std::move(observer);
}

void TApplication::Show(const MessageBoxShown& box)
{
    if (boxObserver_) {
        boxObserver_(box);
        return;
    }
    QMessageBox dialog(box.error ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption,
                       box.text, QMessageBox::Ok, activeWindow());
    dialog.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* e)
{
    // Qt lets no exception cross its event loop: a failure that leaves an event handler of
    // a widget ends here, is shown, and the window goes on working.
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception&) {
        HandleException();
        return false;
    }
}

} // namespace marlune
