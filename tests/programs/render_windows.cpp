// Renders the windows as a new operator first sees them, to PNG files:
//   render_windows <output dir>
// (window1.png, window2.png, about.png)

#include "about/About_Win.h"
#include "app/Startup.h"
#include "control/Window1.h"
#include "timed/Window2.h"
#include "toolkit/Runtime.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

// Creates the output directory (the current one by default), then runs the product's start-up
// through wWinMain with the same arguments. A StartupProbe hook waits 1300 ms after late start-up,
// then grabs the main window, Window2 and the About window to PNG files. Window2 is closed before
// the About window is fetched, and the loop then quits.
int main(int argc, char** argv)
{
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    StartupProbe probe;
    probe.afterLateStartup = [out] {
        QTimer::singleShot(1300, [out] {
            Window1* w1 = Window1::Window1_();
            w1->grab().save(out + QStringLiteral("/window1.png"));
            Window2* w2 = Window2::Window2_();
            w2->grab().save(out + QStringLiteral("/window2.png"));
            w2->Close();
            About_Win* about = About_Win::About_Win_();
            about->grab().save(out + QStringLiteral("/about.png"));
            QCoreApplication::quit();
        });
    };
    SetStartupProbe(&probe);
    return wWinMain(argc, argv);
}
