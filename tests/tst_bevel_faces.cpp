// The coloured faces of the START and STOP buttons and of the status lamp
// as the operator sees them, read from the rendered buttons in the states
// that switch them: a shown face is exactly its colour all over (no shading
// that turns the emergency red into salmon), enabled or disabled, and a
// face that is off leaves the desktop's plain push button.

#include "Pixels.h"
#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/Runtime.h"

#include <QtTest>
#include <optional>

namespace {

enum class State {
    MainFirstSeen,     // the main window before any connection
    MainConnected,     // connected: START shows its face
    MainRunning,       // after START: STOP shows its face too
    MainDisconnected,  // disconnected while running: both faces off
    TimedIdle,         // the timed-run window as it opens
    TimedRunning,      // after its START: both faces on, the lamp green
    TimedStopped,      // after its STOP: the lamp red, the faces off
};

// The windows brought into one state by the operator's own steps.
struct Scene {
    TimedRun run;
    Window1* main = nullptr;
    Window2* timed = nullptr;

    bool reach(State s)
    {
        if (s == State::MainFirstSeen) {
            main = Window1::Window1_();
            return true;
        }
        if (s >= State::TimedIdle) {
            if (!run.open())
                return false;
            timed = run.w;
            if (s >= State::TimedRunning)
                timed->START_BTN()->Press();
            if (s == State::TimedStopped)
                timed->STOP_BTN()->Press();
            return true;
        }
        if (!run.link.open())
            return false;
        main = run.link.w;
        if (s >= State::MainRunning)
            main->STARTButton()->Press();
        if (s == State::MainDisconnected)
            main->Connect();
        return true;
    }

    DesktopBevelButton* button(const QString& name) const
    {
        DesktopWindow* w = timed ? static_cast<DesktopWindow*>(timed) : main;
        return w->ControlAs<DesktopBevelButton>(name);
    }
};

}  // namespace

Q_DECLARE_METATYPE(State)

class BevelFaces : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;

private Q_SLOTS:
    void initTestCase() { unhandled_.Install(); }

    void init()
    {
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        // A timed run of 5 s: a tick that comes while a picture is taken
        // does not end it.
        Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = 0;
        Module2::SEC2 = 5;
        unhandled_.Clear();
    }

    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    void faces_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::optional<QRgb>>("face");  // none: the face is off
        using S = State;
        const std::optional<QRgb> off;
        auto row = [](const char* tag, S s, const char* name, bool enabled, std::optional<QRgb> face) {
            QTest::newRow(tag) << s << QString::fromLatin1(name) << enabled << face;
        };
        row("main first seen: START", S::MainFirstSeen, "STARTButton", false, off);
        row("main first seen: STOP", S::MainFirstSeen, "STOPButton", false, off);
        row("main connected: START", S::MainConnected, "STARTButton", true, 0x80FF80);
        row("main connected: STOP", S::MainConnected, "STOPButton", false, off);
        row("main running: START", S::MainRunning, "STARTButton", true, 0x80FF80);
        row("main running: STOP", S::MainRunning, "STOPButton", true, 0xFF1B0F);
        row("main disconnected: START", S::MainDisconnected, "STARTButton", false, off);
        row("main disconnected: STOP", S::MainDisconnected, "STOPButton", false, off);
        row("timed idle: START", S::TimedIdle, "START_BTN", true, off);
        row("timed idle: STOP", S::TimedIdle, "STOP_BTN", true, off);
        row("timed idle: lamp", S::TimedIdle, "ColorBar", false, off);
        row("timed running: START", S::TimedRunning, "START_BTN", true, 0x00FF00);
        row("timed running: STOP", S::TimedRunning, "STOP_BTN", true, 0xFF0000);
        row("timed running: lamp green", S::TimedRunning, "ColorBar", false, 0x00FF00);
        row("timed stopped: START", S::TimedStopped, "START_BTN", true, off);
        row("timed stopped: STOP", S::TimedStopped, "STOP_BTN", false, off);
        row("timed stopped: lamp red", S::TimedStopped, "ColorBar", false, 0xFF0000);
    }

    void faces()
    {
        QFETCH(State, state);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(std::optional<QRgb>, face);
        Scene scene;
        QVERIFY(scene.reach(state));
        DesktopBevelButton* b = scene.button(name);
        QVERIFY(b);
        QVERIFY(QTest::qWaitForWindowExposed(b->window()));
        QCOMPARE(b->isEnabled(), enabled);
        QCOMPARE(b->HasBackgroundColor(), face.has_value());

        if (face) {
            const QString wrong = FaceMismatch(b, QColor(*face));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            // The caption keeps its black on the face.
            if (!b->text().isEmpty()) {
                const QImage img = Rendered(b);
                bool black = false;
                for (int y = 0; y < img.height() && !black; ++y)
                    for (int x = 0; x < img.width() && !black; ++x)
                        black = img.pixel(x, y) == qRgb(0, 0, 0);
                QVERIFY2(black, "no pixel of the caption is black");
            }
        } else {
            // Nothing of the stored colour shows: it is the plain button.
            b->clearFocus();
            const QString wrong = PlainButtonMismatch(b);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QVERIFY(!FaceMismatch(b, QColor(b->BackgroundColor())).isEmpty());
        }
    }
};

QTEST_MAIN(BevelFaces)
#include "tst_bevel_faces.moc"
