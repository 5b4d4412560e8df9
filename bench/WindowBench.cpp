// Drives the window on the offscreen platform through one conversion, as a person pressing
// Convert would, and reports how long it took and how often the progress bar and the count
// were painted meanwhile. bench/window runs it beside marlune-convert on the same file.

#include "app/Application.h"
#include "app/frmMainUnit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace marlune {
namespace {

/// Notes the moment of every paint of the widgets it watches.
class PaintClock : public QObject
{
public:
    explicit PaintClock(const QElapsedTimer& clock) : clock_(clock) {}

    std::vector<qint64> paints;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            paints.push_back(clock_.nsecsElapsed());
        return false;
    }

private:
    const QElapsedTimer& clock_;
};

int Run(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Usage: marlune-bench-window FILE [CLOSE_AFTER_MS]\n", stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int closeAfter = argc > 2 ? std::atoi(argv[2]) : -1;

    TApplication& application = *TApplication::Instance();
    std::vector<QString> boxes;
    application.SetBoxObserver([&](const MessageBoxShown& box) { boxes.push_back(box.text); });
    auto* form = new TfrmMain({file});
    form->show();
    QApplication::processEvents();

    QElapsedTimer clock;
    PaintClock bar(clock);
    PaintClock count(clock);
    form->PB->installEventFilter(&bar);
    form->laCnt->installEventFilter(&count);
    // The slot by name: clang's analyzer loses track of the slot object that the functor
    // form hands to Qt, and reports it leaked.
    if (closeAfter >= 0)
        QTimer::singleShot(closeAfter, form, SLOT(close()));

    clock.start();
    form->btConvClick(form->btConv);
    const qint64 took = clock.nsecsElapsed();
    const bool visibleAfter = form->isVisible();

    // The longest time the bar went unpainted while the conversion ran, from its start.
    qint64 longestGap = 0;
    qint64 last = 0;
    for (const qint64 at : bar.paints) {
        if (at > took)
            break;
        longestGap = std::max(longestGap, at - last);
        last = at;
    }
    longestGap = std::max(longestGap, took - last);
    const auto during = static_cast<std::size_t>(std::count_if(
        bar.paints.begin(), bar.paints.end(), [took](qint64 at) { return at <= took; }));

    std::printf("seconds %.4f\nbar_paints %zu\ncount_paints %zu\npaints_per_second %.1f\n"
                "longest_gap_ms %.1f\nmessages %zu\nvisible_after %d\ncount %s\n",
                static_cast<double>(took) / 1e9, during, count.paints.size(),
                static_cast<double>(during) / (static_cast<double>(took) / 1e9),
                static_cast<double>(longestGap) / 1e6, boxes.size(), visibleAfter ? 1 : 0,
                form->laCnt->text().toUtf8().constData());
    delete form;
    return 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    marlune::TApplication application(argc, argv);
    application.SetTitle("Marlune");
    return marlune::Run(argc, argv);
}
