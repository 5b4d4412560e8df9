#include "app/Application.h"
#include "app/frmMainUnit.h"

#include <QIcon>

#include <csignal>

int main(int argc, char** argv)
{
    using namespace marlune;
    // Past a file size limit, writes are to fail with EFBIG and be reported, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    TApplication application(argc, argv);
    application.SetTitle("Marlune");
    application.setWindowIcon(QIcon::fromTheme("marlune"));
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    auto* frmMain = new TfrmMain(arguments);
    frmMain->show();
    const int status = application.exec();
    // Destroying the window writes the settings back.
    delete frmMain;
    return status;
}
