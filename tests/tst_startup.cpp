// The start-up chain, run for real in a separate process (the helper program
// startup_probe, which prints what it sees): the state of the program once
// the event loop runs, the order of the steps, what a failing step leaves
// behind, and the way out through File > Exit.

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

// The steps as the probe reports them, in the order they must run.
const QStringList kChain = {
    QStringLiteral("_RuntimeSetExceptionHelper"),
    QStringLiteral("FrameworkVersion"),
    QStringLiteral("_EarlyStartup"),
    QStringLiteral("_SetSupportsHiDPI"),
    QStringLiteral("_EnableDarkModeSupport"),
    QStringLiteral("_RuntimeInitExternalClasses"),
    QStringLiteral("_InitPluginEntrypoints"),
    QStringLiteral("_InitFileTypes"),
    QStringLiteral("_NewAppInstance"),
    QStringLiteral("RuntimeNewObject"),
    QStringLiteral("Kelmora2.Constructor"),
    QStringLiteral("_x_SetVersionData"),
    QStringLiteral("_SanityCheckWDDM"),
    QStringLiteral("MenuBar"),
    QStringLiteral("_RuntimeRegisterAppObject"),
    QStringLiteral("_ApplicationAddMenuHandlers"),
    QStringLiteral("_RunFrameworkInitialization"),
    QStringLiteral("_MakeDefaultView"),
    QStringLiteral("_RuntimeRun"),
};

struct ProbeRun {
    int exitCode = -1;
    bool finished = false;
    QStringList lines;
    QString err;

    // The rest of the first line that starts with "key ".
    QString value(const QString& key) const
    {
        for (const QString& l : lines) {
            if (l == key)
                return QString();
            if (l.startsWith(key + QLatin1Char(' ')))
                return l.mid(key.size() + 1);
        }
        return QStringLiteral("<no %1 line>").arg(key);
    }
    bool has(const QString& key) const { return !value(key).startsWith(QLatin1String("<no ")); }

    // The steps in the order they started.
    QStringList steps() const
    {
        QStringList s;
        for (const QString& l : lines)
            if (l.startsWith(QLatin1String("step ")))
                s.append(l.section(QLatin1Char(' '), 1, 1));
        return s;
    }
    // The state printed with a step ("app=1 windows=0 bar=1 qapp=0").
    QString stateAt(const QString& step) const
    {
        for (const QString& l : lines)
            if (l.section(QLatin1Char(' '), 0, 1) == QLatin1String("step ") + step)
                return l.section(QLatin1Char(' '), 2);
        return QStringLiteral("<step %1 did not run>").arg(step);
    }
    int reportLines() const { return int(err.count(QLatin1String("was not handled"))); }
};

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe");
}

ProbeRun runProbe(const QStringList& args)
{
    ProbeRun r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(probePath(), args);
    if (!p.waitForStarted(30000))
        return r;
    r.finished = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString state(bool app, int windows, bool bar, bool qapp)
{
    return QStringLiteral("app=%1 windows=%2 bar=%3 qapp=%4").arg(int(app)).arg(windows).arg(int(bar)).arg(int(qapp));
}

}  // namespace

class TstStartup : public QObject {
    Q_OBJECT

    ProbeRun normal_;  // one ordinary launch, looked at by several tests

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(probePath()), qPrintable(probePath()));
        normal_ = runProbe({QStringLiteral("--report")});
        QVERIFY2(normal_.finished, qPrintable(normal_.lines.join(QLatin1Char('\n')) + normal_.err));
    }

    // Once the event loop runs: one window, Window1, on screen with its menus;
    // the other two windows are not built yet.
    void onlyWindow1IsUpAfterStart()
    {
        const ProbeRun& r = normal_;
        QCOMPARE(r.value("loop-running"), state(true, 1, true, true));
        QCOMPARE(r.value("live-windows"), QStringLiteral("1"));
        QCOMPARE(r.value("live-window"), QStringLiteral("Window1"));
        QCOMPARE(r.value("window1-visible"), QStringLiteral("1"));
        QCOMPARE(r.value("window1-content"), QStringLiteral("1000x600"));
        QCOMPARE(r.value("window1-title"), QStringLiteral("Corvalen, Inc."));
        QCOMPARE(r.value("window1-menus"), QStringLiteral("&File|&Edit|&Help"));
        QCOMPARE(r.value("window2-live"), QStringLiteral("0"));
        QCOMPARE(r.value("about-live"), QStringLiteral("0"));
    }

    // The shown main window carries the application's icon in every size
    // the program ships, 16 to 256 pixels, and each of them draws.
    void windowIconInEverySize()
    {
        const QString all = QStringLiteral("16,32,48,64,128,256");
        QCOMPARE(normal_.value("window1-icon-sizes"), all);
        QCOMPARE(normal_.value("window1-icon-drawn"), all);
    }

    void applicationObjectAndVersions()
    {
        const ProbeRun& r = normal_;
        QCOMPARE(r.value("app-is-kelmora2"), QStringLiteral("1"));
        QCOMPARE(r.value("app-version"), QStringLiteral("2,0,0,0"));
        QCOMPARE(r.value("app-stage"), QStringLiteral("1"));
        QCOMPARE(r.value("app-texts"), QStringLiteral("[||]"));
        QCOMPARE(r.value("qt-application-version"), QStringLiteral("2.0.0.0"));
        QCOMPARE(r.value("framework-version"), QStringLiteral("2023.04"));
        QCOMPARE(r.value("framework-version-exact"), QStringLiteral("1"));
    }

    // The application's menu bar is the one MainMenuBar, built once, and
    // Window1 shows that very object.
    void oneMenuBarForApplicationAndWindow1()
    {
        const ProbeRun& r = normal_;
        QCOMPARE(r.value("app-menubar-is-main"), QStringLiteral("1"));
        QCOMPARE(r.value("window1-menubar-is-app-menubar"), QStringLiteral("1"));
        QCOMPARE(r.value("menubar-builds"), QStringLiteral("1"));
    }

    // The application object implements no event at all; Window1 exactly
    // AddMenuHandlers, CreateControls, KeyDown and Layout (the probe asks
    // both about Opening, Closing, Activated, Resized, Paint, KeyUp, the
    // document events, an unknown and an empty name, and these four).
    void eventImplementedAnswers()
    {
        QCOMPARE(normal_.value("app-events-true"), QString());
        QCOMPARE(normal_.value("window1-events-true"), QStringLiteral("AddMenuHandlers,CreateControls,KeyDown,Layout"));
    }

    // Every step runs once, in chain order, and each finds what the steps
    // before it made: the menu bar only once _NewAppInstance asked for it,
    // the registered application object from registration on, the Qt
    // application once the framework initialises, the window once the
    // default view was made.
    void stepsRunInChainOrder()
    {
        const ProbeRun& r = normal_;
        QCOMPARE(r.steps(), kChain);
        QCOMPARE(r.stateAt("_EarlyStartup"), state(false, 0, false, false));
        QCOMPARE(r.stateAt("MenuBar"), state(false, 0, false, false));
        QCOMPARE(r.stateAt("_RuntimeRegisterAppObject"), state(false, 0, true, false));
        QCOMPARE(r.stateAt("_ApplicationAddMenuHandlers"), state(true, 0, true, false));
        QCOMPARE(r.stateAt("_RunFrameworkInitialization"), state(true, 0, true, false));
        QCOMPARE(r.stateAt("_MakeDefaultView"), state(true, 0, true, true));
        QCOMPARE(r.value("late-startup-done"), state(true, 1, true, true));
        QCOMPARE(r.stateAt("_RuntimeRun"), state(true, 1, true, true));
        // _LateStartup has made the window before the loop starts.
        const int late = int(r.lines.indexOf(QRegularExpression(QStringLiteral("^late-startup-done .*"))));
        const int run = int(r.lines.indexOf(QRegularExpression(QStringLiteral("^step _RuntimeRun .*"))));
        QVERIFY(late >= 0 && late < run);
    }

    // The probe leaves other values in the run values, the countdown digits
    // and the menu bar's instance before it enters the program: the
    // initialiser pass replaces them before _EarlyStartup begins.
    void globalsHoldInitialValuesBeforeEarlyStartup()
    {
        QCOMPARE(normal_.value("values-before-early-startup"), QStringLiteral("0,0,0,0,0/0,0,0,0,0,0"));
        QCOMPARE(normal_.value("values"), QStringLiteral("0,0,0,0,0/0,0,0,0,0,0"));
        QCOMPARE(normal_.stateAt("_EarlyStartup"), state(false, 0, false, false));
    }

    // File > Exit ends the loop: exit code 0, the finalisers end the window
    // and the Qt application exactly once, and nothing was reported.
    void fileExitQuitsWithExitCodeZero()
    {
        const ProbeRun& r = normal_;
        QCOMPARE(r.value("choosing-file-exit"), QStringLiteral("1"));
        QVERIFY(!r.has("file-exit-did-not-quit"));
        QCOMPARE(r.value("finalizers-ran"), QStringLiteral("1"));
        QCOMPARE(r.value("window1-destroyed"), QStringLiteral("1"));
        QCOMPARE(r.value("qapp-destroyed"), QStringLiteral("1"));
        QCOMPARE(r.value("after-exit"), state(false, 0, true, false));
        QCOMPARE(r.value("unhandled"), QStringLiteral("0"));
        QCOMPARE(r.reportLines(), 0);
        QCOMPARE(r.value("exit"), QStringLiteral("0"));
        QCOMPARE(r.exitCode, 0);
    }

    void failingStepStopsTheChain_data()
    {
        QTest::addColumn<QString>("step");
        for (const QString& s : kChain)
            QTest::newRow(qPrintable(s)) << s;
    }

    // A step that fails skips every later step, its error reaches the
    // unhandled-exception report once (on stderr in the product), the
    // finalisers still run and the exit code is the run time's 1. What the
    // report finds: an application object only when registration was done,
    // the Qt application only once the framework initialisation had made
    // it, a window only when the default view was made.
    void failingStepStopsTheChain()
    {
        QFETCH(QString, step);
        const qsizetype at = kChain.indexOf(step);
        const bool registered = at > kChain.indexOf(QLatin1String("_RuntimeRegisterAppObject"));
        const bool qtApp = at > kChain.indexOf(QLatin1String("_RunFrameworkInitialization"));
        const bool window = at > kChain.indexOf(QLatin1String("_MakeDefaultView"));
        const bool bar = at > kChain.indexOf(QLatin1String("MenuBar"));

        // As the product runs: the report goes to stderr.
        const ProbeRun r = runProbe({QStringLiteral("--fail"), step});
        QVERIFY2(r.finished, qPrintable(r.err));
        QCOMPARE(r.steps(), kChain.mid(0, at + 1));
        QCOMPARE(r.reportLines(), 1);
        QVERIFY2(
            r.err.contains(QStringLiteral("Kelmora2: an exception of class RuntimeException was not handled: %1 failed")
                               .arg(step)),
            qPrintable(r.err));
        QVERIFY(!r.has("loop-running"));
        QCOMPARE(r.has("late-startup-done"), window);
        QCOMPARE(r.value("finalizers-ran"), QStringLiteral("1"));
        QCOMPARE(r.value("qapp-destroyed"), qtApp ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(r.value("window1-destroyed"), window ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(r.value("after-exit"), state(false, 0, bar, false));
        QCOMPARE(r.value("exit"), QStringLiteral("1"));
        QCOMPARE(r.exitCode, 1);

        // The state of the program at the moment of the report.
        const ProbeRun w = runProbe({QStringLiteral("--fail"), step, QStringLiteral("--watch-report")});
        QVERIFY2(w.finished, qPrintable(w.err));
        QCOMPARE(w.reportLines(), 0);
        QCOMPARE(w.value("report"),
                 QStringLiteral("RuntimeException ") + state(registered, window ? 1 : 0, bar, qtApp));
        QCOMPARE(w.value("report-message"), step + QStringLiteral(" failed"));
        QCOMPARE(w.value("unhandled"), QStringLiteral("1"));
        QCOMPARE(w.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
