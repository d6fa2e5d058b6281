// The accessor rule every window class follows: one live window per class,
// returned as it is (hidden or not, with all its state), built anew in its
// start state once the old one was closed, while the module globals keep
// their values; and a window whose construction fails is never live.

#include "TestSupport.h"
#include "about/About_Win.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/Layout.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

namespace {

void waitUntilDeleted(QPointer<DesktopWindow> p)
{
    WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return p.isNull();
    });
}

int liveOfClass(const char* className)
{
    int n = 0;
    for (DesktopWindow* w : DesktopWindow::LiveWindows())
        if (QByteArray(w->metaObject()->className()) == className)
            ++n;
    return n;
}

}  // namespace

// A window class of the tests' own that follows the same accessor rule and
// can be made to fail at any stage of its construction.
class ProbeWindow : public DesktopWindow {
    Q_OBJECT
public:
    enum class FailAt { Nowhere, Layout, CreateControls, AddMenuHandlers, Opening };
    static inline FailAt failAt = FailAt::Nowhere;
    static inline int destroyed = 0;

    ProbeWindow() : DesktopWindow(QStringLiteral("Probe.Probe")) {}
    ~ProbeWindow() override { ++destroyed; }

    static ProbeWindow* Probe_() { return ImplicitWindow<ProbeWindow>("Probe.Probe"); }

    void Layout() override
    {
        fail(FailAt::Layout);
        SetProperties_(WindowLayout{.width = 200, .height = 100, .title = "Probe"});
    }
    void CreateControls() override
    {
        static const std::vector<ControlLayout> controls = {
            {.name = "Field", .kind = ControlKind::TextField, .rect = {10, 10, 100, 24}},
        };
        CreateControlsFrom(*this, controls, 0);
        fail(FailAt::CreateControls);
    }
    void AddMenuHandlers(QObject*) override { fail(FailAt::AddMenuHandlers); }
    void Event_Opening() override { fail(FailAt::Opening); }
    QSet<QString> HandledEvents() const override { return HandledEventsOf<ProbeWindow>(); }

private:
    static void fail(FailAt at)
    {
        if (failAt == at)
            throw IOException(QStringLiteral("construction failed"));
    }
};

// A window of another class registered under Window1's key.
class Impostor : public DesktopWindow {
    Q_OBJECT
public:
    Impostor() : DesktopWindow(QStringLiteral("Window1.Window1")) {}
    QSet<QString> HandledEvents() const override { return {}; }
};

class TstWindowAccessor : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams_;

private Q_SLOTS:
    void init()
    {
        CloseAllWindows();
        seams_ = std::make_unique<SeamRecorder>();
        FakeSerialDevices::Install();
        Module1::Reset();
        Module2::ClearDigits();
        ProbeWindow::failAt = ProbeWindow::FailAt::Nowhere;
        ProbeWindow::destroyed = 0;
    }

    void cleanup()
    {
        CloseAllWindows();
        QVERIFY(DesktopWindow::LiveWindows().isEmpty());
        seams_.reset();
        SerialDevices::SetSource(nullptr);
        Module1::Reset();
        Module2::ClearDigits();
    }

    void window1TwiceIsTheSameWindow()
    {
        Window1* a = Window1::Window1_();
        Window1* b = Window1::Window1_();
        QCOMPARE(a, b);
        QCOMPARE(liveOfClass("Window1"), 1);
        QVERIFY(a->isVisible());
    }

    // A hidden window is still the live one: returned hidden, with what it
    // holds, and not shown, reset or activated by the accessor.
    void hiddenWindow1ReturnedAsItIs()
    {
        Window1* w = Window1::Window1_();
        w->RPMFLD()->SetText(QStringLiteral("250"));
        w->TextArea1()->SetText(QStringLiteral("OK 1\r\n"));
        w->Hide();
        QVERIFY(!w->isVisible());
        Window1* again = Window1::Window1_();
        QCOMPARE(again, w);
        QVERIFY(!again->isVisible());
        QCOMPARE(again->RPMFLD()->Text(), QStringLiteral("250"));
        QCOMPARE(again->TextArea1()->Text(), QStringLiteral("OK 1\r\n"));
        QCOMPARE(liveOfClass("Window1"), 1);
    }

    // Once closed, the window is no longer live: the next call builds a new
    // one in its start state, while the run values and the countdown digits
    // keep what they held.
    void closedWindow1IsBuiltAfreshGlobalsKept()
    {
        QPointer<DesktopWindow> old = Window1::Window1_();
        auto* w = static_cast<Window1*>(old.data());
        w->RPMFLD()->SetText(QStringLiteral("250"));
        w->PAUSEFLD()->SetText(QStringLiteral("1000"));
        w->TextArea1()->SetText(QStringLiteral("OK 1\r\n"));
        w->START();
        QCOMPARE(Module1::RPM, 250);
        QCOMPARE(Module1::PAUSE, 1000);
        Module2::MIN2 = 5;

        w->Close();
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
        waitUntilDeleted(old);
        QVERIFY(old.isNull());

        Window1* fresh = Window1::Window1_();
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->RPMFLD()->Text(), QString());
        QCOMPARE(fresh->PAUSEFLD()->Text(), QString());
        QCOMPARE(fresh->RPMSlider()->Value(), 0);
        QCOMPARE(fresh->TextArea1()->Text(), QString());
        QCOMPARE(fresh->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(!fresh->STOPButton()->isEnabled());
        QCOMPARE(fresh->ConnectButton()->Caption(), QStringLiteral("CONNECT"));
        QVERIFY(fresh->ConnectButton()->isEnabled());
        QCOMPARE(fresh->DeviceListUpdater()->RunMode(), Timer::RunModes::Multiple);
        QCOMPARE(Module1::RPM, 250);
        QCOMPARE(Module1::PAUSE, 1000);
        QCOMPARE(Module2::MIN2, 5);
        QCOMPARE(liveOfClass("Window1"), 1);
    }

    // The same rule for the timed-run and About windows.
    void window2SameRule()
    {
        Window2* a = Window2::Window2_();
        QCOMPARE(Window2::Window2_(), a);
        a->TextArea1()->AppendText(QStringLiteral("Start: <0,0,0,0,0> [1:2:3] 4\n"));
        a->Hide();
        QCOMPARE(Window2::Window2_(), a);
        QVERIFY(!a->isVisible());
        Module2::HR2 = 3;

        QPointer<DesktopWindow> old(a);
        a->Close();
        waitUntilDeleted(old);
        QVERIFY(old.isNull());
        Window2* fresh = Window2::Window2_();
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->TextArea1()->Text(), QString());
        QCOMPARE(Module2::HR2, 3);
        QCOMPARE(liveOfClass("Window2"), 1);
    }

    void aboutSameRule()
    {
        About_Win* a = About_Win::About_Win_();
        QCOMPARE(About_Win::About_Win_(), a);
        QPointer<DesktopWindow> old(a);
        a->Close();
        waitUntilDeleted(old);
        QVERIFY(old.isNull());
        About_Win* fresh = About_Win::About_Win_();
        QVERIFY(fresh);
        QVERIFY(fresh->isVisible());
        QCOMPARE(liveOfClass("About_Win"), 1);
    }

    // Each class has its own live window: asking for one builds no other.
    void accessorsDoNotBuildOtherWindows()
    {
        Window2::Window2_();
        QCOMPARE(liveOfClass("Window1"), 0);
        About_Win::About_Win_();
        QCOMPARE(DesktopWindow::LiveWindows().size(), 2);
    }

    void failingConstruction_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("Layout") << int(ProbeWindow::FailAt::Layout);
        QTest::newRow("CreateControls") << int(ProbeWindow::FailAt::CreateControls);
        QTest::newRow("AddMenuHandlers") << int(ProbeWindow::FailAt::AddMenuHandlers);
        QTest::newRow("Opening") << int(ProbeWindow::FailAt::Opening);
    }

    // An error at any stage of the construction leaves the accessor through
    // its caller: no window is returned, none is live or left on screen, and
    // the next call builds a new one.
    void failingConstruction()
    {
        QFETCH(int, failAt);
        ProbeWindow::failAt = ProbeWindow::FailAt(failAt);
        const int topLevelsBefore = int(QApplication::topLevelWidgets().size());
        try {
            ProbeWindow::Probe_();
            QFAIL("no exception");
        } catch (const IOException& e) {
            QCOMPARE(e.Message(), QStringLiteral("construction failed"));
        }
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Probe.Probe")));
        QVERIFY(DesktopWindow::LiveWindows().isEmpty());
        QCOMPARE(ProbeWindow::destroyed, 1);
        QCOMPARE(int(QApplication::topLevelWidgets().size()), topLevelsBefore);

        ProbeWindow::failAt = ProbeWindow::FailAt::Nowhere;
        ProbeWindow* w = ProbeWindow::Probe_();
        QVERIFY(w->isVisible());
        QCOMPARE(ProbeWindow::Probe_(), w);
        QCOMPARE(DesktopWindow::LiveWindows().size(), 1);
    }

    // The accessor hands out only a window of its own class.
    void accessorChecksTheClass()
    {
        auto* impostor = new Impostor;
        impostor->Constructor();
        QCOMPARE(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")),
                 static_cast<DesktopWindow*>(impostor));
        try {
            Window1::Window1_();
            QFAIL("no exception");
        } catch (const TypeMismatchException& e) {
            QVERIFY2(e.Message().contains(QLatin1String("Window1")), qPrintable(e.Message()));
        }
        QCOMPARE(liveOfClass("Window1"), 0);
        QPointer<DesktopWindow> p(impostor);
        impostor->Close();
        waitUntilDeleted(p);
    }

    // The registry: a name is taken once, a control is found only as a
    // direct control of its window (not as a part inside another control,
    // not in another window), and names keep the order of creation.
    void registryNamesAControlOnce()
    {
        ProbeWindow* w = ProbeWindow::Probe_();
        DesktopTextField* field = w->ControlAs<DesktopTextField>(QStringLiteral("Field"));
        auto* second = new DesktopTextField;
        try {
            w->AddControl_(QStringLiteral("Field"), second);
            QFAIL("no exception");
        } catch (const RuntimeException& e) {
            QVERIFY2(e.Message().contains(QLatin1String("\"Field\"")), qPrintable(e.Message()));
        }
        delete second;
        QCOMPARE(w->ControlAs<DesktopTextField>(QStringLiteral("Field")), field);

        // A text area's own parts carry names too; they are not controls.
        Window1* main = Window1::Window1_();
        int named = 0;
        for (QObject* part : main->TextArea1()->findChildren<QObject*>()) {
            if (part->objectName().isEmpty())
                continue;
            ++named;
            QVERIFY2(!main->ControlByName_(part->objectName()), qPrintable(part->objectName()));
        }
        QVERIFY(named > 0);
        QVERIFY(!w->ControlByName_(QStringLiteral("content")));

        auto* timer = new Timer;
        w->AddControl_(QStringLiteral("Ticker"), timer);
        QCOMPARE(w->ControlAs<Timer>(QStringLiteral("Ticker")), timer);
        QCOMPARE(w->ControlNames(), (QStringList{"Field", "Ticker"}));
        QVERIFY(!main->ControlByName_(QStringLiteral("Ticker")));
    }
};

QTEST_MAIN(TstWindowAccessor)
#include "tst_window_accessor.moc"
