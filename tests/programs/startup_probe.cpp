// Runs the program's start-up chain under a StartupProbe and prints what the
// start-up tests look at, one "key value" line at a time on stdout:
//
//   startup_probe [--fail STEP] [--watch-report] [--report]
//
//   --fail STEP      the named step of the chain raises an error
//   --watch-report   an unhandled error is printed here (with the state of
//                    the program at that moment) instead of on stderr
//   --report         once the event loop runs, the state of the running
//                    program is printed
//
// Every step is printed as it starts ("step NAME app=A windows=W bar=B
// qapp=Q"). Once the event loop runs, File > Exit is chosen through the main
// window's menu. At the end come the counts of what the finalisers ended and
// the exit code, which is also the probe's own exit code.
//
// The program itself reads no arguments: only the program name is passed on
// to the entry point.

#include "about/About_Win.h"
#include "app/Kelmora2.h"
#include "app/MainMenuBar.h"
#include "app/Startup.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/DesktopApplication.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Menu.h"
#include "toolkit/Runtime.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>

namespace {

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

int qappDestroyed = 0;
int window1Destroyed = 0;
bool watchingQApp = false;

void watchQApp()
{
    if (watchingQApp || !QCoreApplication::instance())
        return;
    watchingQApp = true;
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { ++qappDestroyed; });
}

QString stateText()
{
    return QStringLiteral("app=%1 windows=%2 bar=%3 qapp=%4")
        .arg(flag(Runtime::App() != nullptr))
        .arg(DesktopWindow::LiveWindows().size())
        .arg(flag(MainMenuBar::_implicitInstance != nullptr))
        .arg(flag(QCoreApplication::instance() != nullptr));
}

QString values()
{
    return QStringLiteral("%1,%2,%3,%4,%5/%6,%7,%8,%9,%10,%11")
        .arg(Module1::RPM)
        .arg(Module1::ROT)
        .arg(Module1::PROT)
        .arg(Module1::PAUSE)
        .arg(Module1::RAMP)
        .arg(Module2::HR1)
        .arg(Module2::HR2)
        .arg(Module2::MIN1)
        .arg(Module2::MIN2)
        .arg(Module2::SEC1)
        .arg(Module2::SEC2);
}

QStringList answeredTrue(const std::function<bool(const QString&)>& isImplemented)
{
    static const QStringList names = {
        QStringLiteral("Opening"),
        QStringLiteral("Closing"),
        QStringLiteral("Activated"),
        QStringLiteral("Deactivated"),
        QStringLiteral("CancelClosing"),
        QStringLiteral("Resized"),
        QStringLiteral("Paint"),
        QStringLiteral("AddMenuHandlers"),
        QStringLiteral("CreateControls"),
        QStringLiteral("KeyDown"),
        QStringLiteral("KeyUp"),
        QStringLiteral("Layout"),
        QStringLiteral("NewDocument"),
        QStringLiteral("OpenDocument"),
        QStringLiteral("UnhandledException"),
        QStringLiteral("DocumentOpened"),
        QStringLiteral("MenuBarSelected"),
        QStringLiteral("NoSuchEvent"),
        QString(),
    };
    QStringList yes;
    for (const QString& n : names)
        if (isImplemented(n))
            yes.append(n);
    return yes;
}

void report()
{
    const QList<DesktopWindow*> live = DesktopWindow::LiveWindows();
    out(QStringLiteral("live-windows %1").arg(live.size()));
    for (DesktopWindow* w : live)
        out(QStringLiteral("live-window %1").arg(QLatin1String(w->metaObject()->className())));
    out(QStringLiteral("window2-live %1")
            .arg(flag(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")))));
    out(QStringLiteral("about-live %1")
            .arg(flag(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("About_Win.About_Win")))));

    auto* w1 = qobject_cast<Window1*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
    out(QStringLiteral("window1-live %1").arg(flag(w1)));
    if (w1) {
        out(QStringLiteral("window1-visible %1").arg(flag(w1->isVisible())));
        out(QStringLiteral("window1-content %1x%2").arg(w1->Content()->width()).arg(w1->Content()->height()));
        out(QStringLiteral("window1-title %1").arg(w1->windowTitle()));
        // The icon the shown window carries: each size it offers, and which
        // of them give a picture of that very size.
        const QIcon icon = w1->windowIcon();
        QList<int> sizes;
        for (const QSize& sz : icon.availableSizes())
            if (sz.width() == sz.height() && !sizes.contains(sz.width()))
                sizes.append(sz.width());
        std::sort(sizes.begin(), sizes.end());
        QStringList offered, drawn;
        for (int n : sizes) {
            offered.append(QString::number(n));
            const QPixmap pm = icon.pixmap(QSize(n, n));
            if (!pm.isNull() && pm.deviceIndependentSize().toSize() == QSize(n, n))
                drawn.append(QString::number(n));
        }
        out(QStringLiteral("window1-icon-sizes %1").arg(offered.join(QLatin1Char(','))));
        out(QStringLiteral("window1-icon-drawn %1").arg(drawn.join(QLatin1Char(','))));
        QStringList menus;
        if (QMenuBar* view = w1->menuBar())
            for (QAction* a : view->actions())
                menus.append(a->text());
        out(QStringLiteral("window1-menus %1").arg(menus.join(QLatin1Char('|'))));
        out(QStringLiteral("window1-events-true %1").arg(answeredTrue([w1](const QString& n) {
                                                             return w1->IsEventImplemented(n);
                                                         }).join(QLatin1Char(','))));
        out(QStringLiteral("window1-menubar-is-app-menubar %1")
                .arg(flag(Runtime::App() && w1->MenuBar() == Runtime::App()->MenuBar())));
    }

    DesktopApplication* app = Runtime::App();
    auto* k = dynamic_cast<Kelmora2*>(app);
    out(QStringLiteral("app-is-kelmora2 %1").arg(flag(k)));
    if (app) {
        out(QStringLiteral("app-version %1,%2,%3,%4")
                .arg(app->MajorVersion())
                .arg(app->MinorVersion())
                .arg(app->BugVersion())
                .arg(app->NonReleaseVersion()));
        out(QStringLiteral("app-stage %1").arg(app->StageCode()));
        out(QStringLiteral("app-texts [%1|%2|%3]").arg(app->LongVersion(), app->ShortVersion(), app->PackageInfo()));
        out(QStringLiteral("app-menubar-is-main %1")
                .arg(flag(app->MenuBar() && app->MenuBar() == MainMenuBar::_implicitInstance)));
    }
    if (k)
        out(QStringLiteral("app-events-true %1").arg(answeredTrue([k](const QString& n) {
                                                         return k->IsEventImplemented(n);
                                                     }).join(QLatin1Char(','))));
    out(QStringLiteral("qt-application-version %1").arg(QCoreApplication::applicationVersion()));
    out(QStringLiteral("framework-version %1").arg(QString::number(Runtime::FrameworkVersion(), 'g', 12)));
    out(QStringLiteral("framework-version-exact %1").arg(flag(Runtime::FrameworkVersion() == 2023.04)));
    out(QStringLiteral("menubar-builds %1").arg(MainMenuBar::BuildCount()));
    out(QStringLiteral("values %1").arg(values()));
}

}  // namespace

int main(int argc, char** argv)
{
    QString failing;
    bool watchReport = false;
    bool wantReport = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--fail" && i + 1 < argc)
            failing = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--watch-report")
            watchReport = true;
        else if (a == "--report")
            wantReport = true;
        else {
            std::fprintf(stderr, "startup_probe: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // Leave values behind that the initialiser pass has to replace.
    Module1::RPM = 11;
    Module1::ROT = 12;
    Module1::PROT = 3;
    Module1::PAUSE = 14;
    Module1::RAMP = 15;
    Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = Module2::SEC2 = 4;
    auto* stale = new MainMenuBar;
    MainMenuBar::_implicitInstance = stale;

    StartupProbe probe;
    probe.failingStep = failing;
    probe.stepRan = [](const QString& step) {
        watchQApp();
        out(QStringLiteral("step %1 %2").arg(step, stateText()));
        if (step == QLatin1String("_EarlyStartup"))
            out(QStringLiteral("values-before-early-startup %1").arg(values()));
    };
    probe.afterLateStartup = [wantReport] {
        watchQApp();
        out(QStringLiteral("late-startup-done %1").arg(stateText()));
        if (DesktopWindow* w = DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")))
            QObject::connect(w, &QObject::destroyed, [] { ++window1Destroyed; });
        // At the loop's first turn: look, then File > Exit.
        QTimer::singleShot(0, [wantReport] {
            out(QStringLiteral("loop-running %1").arg(stateText()));
            if (wantReport)
                report();
            auto* w =
                qobject_cast<Window1*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
            QAction* quit = w ? w->MenuAction(QStringLiteral("FileQuit")) : nullptr;
            out(QStringLiteral("choosing-file-exit %1").arg(flag(quit)));
            if (quit)
                quit->trigger();
        });
        // Should File > Exit not end the loop, end it anyway with a code the
        // tests do not expect.
        QTimer::singleShot(30000, [] {
            out(QStringLiteral("file-exit-did-not-quit"));
            QCoreApplication::exit(99);
        });
    };
    if (watchReport) {
        Runtime::SetUnhandledExceptionHook([](const QString& className, const QString& message) {
            out(QStringLiteral("report %1 %2").arg(className, stateText()));
            out(QStringLiteral("report-message %1").arg(message));
        });
    }
    SetStartupProbe(&probe);

    char* entryArgv[] = {argv[0], nullptr};
    int entryArgc = 1;
    const int code = wWinMain(entryArgc, entryArgv);
    SetStartupProbe(nullptr);

    out(QStringLiteral("after-exit %1").arg(stateText()));
    out(QStringLiteral("finalizers-ran %1").arg(flag(Runtime::FinalizersRan())));
    out(QStringLiteral("qapp-destroyed %1").arg(qappDestroyed));
    out(QStringLiteral("window1-destroyed %1").arg(window1Destroyed));
    out(QStringLiteral("unhandled %1").arg(Runtime::UnhandledExceptionCount()));
    out(QStringLiteral("exit %1").arg(code));
    if (MainMenuBar::_implicitInstance != stale)
        delete stale;
    return code;
}
