// Which keys reach the windows' KeyDown from a focused control. Space is the
// emergency stop: with any button, slider or the port list focused it must
// reach the window exactly once and never act on the control itself (a push
// button would click on Space). Letters go on to the window as well. Text
// entry keeps its typed keys, but a stop key that a field refuses (a
// digits-only run-value field, a read-only field) still stops; the connect
// and start letters it refuses go nowhere.
//
// The stop keys win over the menus as well: an open menu, or the menu bar
// holding the keyboard after Escape, gives them to the window's KeyDown. A
// control the program disables while it has the keyboard hands it to one
// where the stop keys work. In front, the About window passes them to the
// main window's stop.
//
// Keys go to QApplication::focusWidget() (or the open menu), as a real key
// press does. The stop lines counted at the device show that KeyDown ran
// once; an event filter on the window counts the key presses that reached it.

// Mouse presses go through the window, as the platform's do: Qt hands out
// the keyboard on a press there.
#define QTEST_QPA_MOUSE_HANDLING
#include "TestSupport.h"
#include "about/About_Win.h"
#include "control/Commands.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/StopKeys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

namespace {

const QByteArray kStopLine("<0,0,0,0,0>\n");  // the main window's stop
const QByteArray kStop2("<0,0,0,0,0>");       // the timed-run window's stop
const QByteArray kMotionLine("<250,10,0,0,0>\n");

// Counts the key presses delivered to the object it watches, as the text
// its KeyDown would get; a modifier key alone (Ctrl going down before the
// key it modifies) is not counted.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(QObject* watched) { watched->installEventFilter(this); }
    QStringList keys;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (!QList<int>{Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta}.contains(key->key()))
            keys.append(KeyDownText(key));
        return false;
    }
};

// Presses and releases the key at `target`, as the X11 platform delivers
// it. "Ctrl+<key>" is pressed with Ctrl held: Ctrl+D (Shift as well for an
// upper-case letter) types a control character, Ctrl+Space nothing.
void sendKey(QWidget* target, const QString& key)
{
    if (!key.startsWith(QLatin1String("Ctrl+"))) {
        if (key == QLatin1String(" "))
            QTest::keyClick(target, Qt::Key_Space);
        else
            QTest::keyClick(target, key.at(0).toLatin1());
        return;
    }
    const QChar k = key.at(5);
    if (k == u' ') {
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_Space, QString(), Qt::ControlModifier);
        return;
    }
    const int letter = k.toUpper().unicode() - 'A';
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(Qt::Key_A + letter), QString(QChar(letter + 1)),
                        k.isUpper() ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
}

// The text the window's KeyDown gets for the key sendKey() presses.
QString keyDownTextOf(const QString& key)
{
    return key.startsWith(QLatin1String("Ctrl+")) ? key.mid(5) : key;
}

void press(const QString& key)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    sendKey(target, key);
}

// Closes the live window of that accessor key, if any, and waits until it
// is gone, so the next test builds a fresh one.
void closeWindow(const char* key)
{
    auto* live = DesktopWindow::GetImplicitDesktopWindow_(QLatin1String(key));
    if (!live)
        return;
    QPointer<DesktopWindow> w(live);
    w->Close();
    WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull();
    });
}

bool activate(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Closes the next message box with its OK button once it is up, as the
// operator would; counts how many it closed.
class MessageBoxCloser : public QObject {
public:
    MessageBoxCloser()
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

}  // namespace

class KeyboardRouting : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams;
    std::unique_ptr<PtyDevice> device;
    std::shared_ptr<FakeSerialDevices> devices;

    // The main window, shown, active, with the two devices listed and the
    // first one (the pty) selected.
    Window1* openWindow1()
    {
        Window1* w = Window1::Window1_();
        if (!WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 2; }))
            return nullptr;
        w->DevicesPopupMenu()->SetSelectedRowIndex(0);
        if (!activate(w))
            return nullptr;
        return w;
    }

    // The main window connected to the pty, with run values 250 and 10 set
    // in their fields. The greeting is not under test here: its timer is
    // switched off so that only the keys' lines reach the device.
    Window1* openConnected()
    {
        Window1* w = openWindow1();
        if (!w)
            return nullptr;
        w->Connect();
        w->Welcome()->SetRunMode(Timer::RunModes::Off);
        if (!w->SerialConnection1()->IsConnected())
            return nullptr;
        w->RPMFLD()->SetText(QStringLiteral("250"));
        w->ROTFLD()->SetText(QStringLiteral("10"));
        return w;
    }

private Q_SLOTS:
    void init()
    {
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = Module2::SEC2 = 0;
        seams = std::make_unique<SeamRecorder>();
        device = std::make_unique<PtyDevice>();
        devices = FakeSerialDevices::Install();
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device->SlavePath()),
                            SerialDevice(QStringLiteral("sdev"), QStringLiteral("/nonexistent/sdev"))};
    }

    void cleanup()
    {
        closeWindow("About_Win.About_Win");
        closeWindow("Window2.Window2");
        closeWindow("Window1.Window1");
        device.reset();
        SerialDevices::SetSource(nullptr);
        devices.reset();
        seams.reset();
    }

    // ------------------------------------------------------- main window

    // clang-format off
    void window1ControlsLetKeysThrough_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("startFirst");  // the STOP button is enabled only while running

        // With Ctrl held a stop key still stops (the key, not the control
        // character it types, tells it); in the writable log too, where it
        // types nothing.
        for (const char* name : {"ConnectButton", "Button1", "Button2", "STARTButton", "RPMSlider", "ROTSlider",
                                 "PROTSlider", "PAUSESlider", "RAMPSlider", "TextField2"})
            for (const char* key : {" ", "d", "D", "Ctrl+ ", "Ctrl+d", "Ctrl+D"})
                QTest::addRow("%s, '%s'", name, key) << QString::fromLatin1(name) << key << false;
        for (const char* key : {"Ctrl+ ", "Ctrl+d", "Ctrl+D"})
            QTest::addRow("TextArea1, '%s'", key) << "TextArea1" << key << false;
        QTest::newRow("STOPButton, Space") << "STOPButton" << " " << true;
        for (const char* name : {"RPMSlider", "ROTSlider", "PROTSlider", "PAUSESlider", "RAMPSlider", "Button1",
                                 "STARTButton"})
            QTest::addRow("%s, s", name) << QString::fromLatin1(name) << "s" << false;
        QTest::newRow("STOPButton, d") << "STOPButton" << "d" << true;
        QTest::newRow("STOPButton, D") << "STOPButton" << "D" << true;
        QTest::newRow("TextField2, S") << "TextField2" << "S" << false;
    }
    // clang-format on

    void window1ControlsLetKeysThrough()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(bool, startFirst);

        Window1* w = openConnected();
        QVERIFY(w);
        if (startFirst) {
            w->START();
            QCOMPARE(device->Read(kMotionLine.size()), kMotionLine);
        }
        w->TextArea1()->AppendText(QStringLiteral("OK 1\r\n"));
        w->Timer1_Action(w->Timer1());  // the preview is there, and stays
        QCOMPARE(w->TextField2()->Text(), QString::fromLatin1(kMotionLine));

        auto* target = qobject_cast<QWidget*>(w->ControlByName_(control));
        QVERIFY(target);
        QVERIFY(target->isEnabled());
        QVERIFY(w->Timer2()->RunMode() == Timer::RunModes::Off);
        target->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);

        auto* button = qobject_cast<QAbstractButton*>(target);
        std::unique_ptr<QSignalSpy> clicks;
        if (button)
            clicks = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
        auto* slider = qobject_cast<DesktopSlider*>(target);
        const qint64 sliderValue = slider ? slider->Value() : 0;
        const QString preview = w->TextField2()->Text();
        KeyCounter atWindow(w);

        press(key);

        const QByteArray expected = key.toLower() == QLatin1String("s") ? kMotionLine : kStopLine;
        QByteArray written = device->Read(expected.size());
        written += device->ReadFor(200);  // a second line would be here by now
        QCOMPARE(written, expected);
        QCOMPARE(atWindow.keys, QStringList{keyDownTextOf(key)});

        // The control itself did nothing with the key.
        if (clicks)
            QCOMPARE(clicks->count(), 0);
        QVERIFY(w->SerialConnection1()->IsConnected());                // Connect/Disconnect
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK 1\r\n"));  // Clear
        QVERIFY(w->isVisible());                                       // Timer
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
        QCOMPARE(w->TextField2()->Text(), preview);
        if (slider)
            QCOMPARE(slider->Value(), sliderValue);
        QVERIFY(seams->events.isEmpty());
    }

    // clang-format off
    void portListLetsKeysThrough_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("startCaption");  // shows which command KeyDown ran
        QTest::newRow("Space") << " " << "START";
        QTest::newRow("d") << "d" << "START";
        QTest::newRow("D") << "D" << "START";
        QTest::newRow("Ctrl+d (would search the list)") << "Ctrl+d" << "START";
        QTest::newRow("Ctrl+Space") << "Ctrl+ " << "START";
        QTest::newRow("s") << "s" << "Update";
        QTest::newRow("t (would search the list)") << "t" << "START";
    }
    // clang-format on

    void portListLetsKeysThrough()
    {
        QFETCH(QString, key);
        QFETCH(QString, startCaption);

        // The list can take the focus only while not connected.
        Window1* w = openWindow1();
        QVERIFY(w);
        DesktopPopupMenu* list = w->DevicesPopupMenu();
        list->SetSelectedRowIndex(1);  // "sdev"; typing "t" would select "ttyTEST0"
        list->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), list);
        KeyCounter atWindow(w);
        QSignalSpy selection(list, &DesktopPopupMenu::SelectionChanged);
        if (QStringList{" ", "d", "D"}.contains(keyDownTextOf(key)))
            w->START();  // so that the stop shows in the caption

        press(key);

        QCOMPARE(atWindow.keys, QStringList{keyDownTextOf(key)});
        QCOMPARE(w->STARTButton()->Caption(), startCaption);
        QVERIFY(!list->view()->isVisible());
        QCOMPARE(list->SelectedRowIndex(), 1);
        QCOMPARE(selection.count(), 0);
        QCOMPARE(device->ReadFor(100), QByteArray());  // not connected: nothing is sent
    }

    void textEntryKeepsItsKeys()
    {
        Window1* w = openConnected();
        QVERIFY(w);
        KeyCounter atWindow(w);

        // A run-value field: the connect and start letters are refused by its
        // mask and go nowhere (a stray letter in a number must not start the
        // device); digits are typed.
        w->RPMFLD()->SetText(QString());
        w->RPMFLD()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), w->RPMFLD());
        for (const QString& key : {QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("A")})
            press(key);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
        QCOMPARE(w->RPMFLD()->Text(), QStringLiteral("42"));
        QCOMPARE(Module1::RPM, 42);

        // The reply log: the operator's typing stays in it.
        w->TextArea1()->SetText(QStringLiteral("OK 1\r\n"));
        w->TextArea1()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), w->TextArea1());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s d S D a"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK 1\r\ns d S D a"));

        QCOMPARE(device->ReadFor(300), QByteArray());
        QVERIFY(atWindow.keys.isEmpty());
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(w->SerialConnection1()->IsConnected());
        QVERIFY(w->Timer2()->RunMode() == Timer::RunModes::Off);
    }

    // Typed into a run-value field, the stop keys stop the device, once; the
    // connect and start letters stay refused by the field's mask.
    void runValueFieldsPassOnlyTheStopKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("stops");
        for (const char* name : {"RPMFLD", "ROTFLD", "PROTFLD", "PAUSEFLD", "RAMPFLD"}) {
            for (const char* key : {" ", "d", "D", "Ctrl+ ", "Ctrl+d", "Ctrl+D"})
                QTest::addRow("%s, '%s' stops", name, key) << QString::fromLatin1(name) << key << true;
            for (const char* key : {"a", "A", "s", "S"})
                QTest::addRow("%s, '%s' refused", name, key) << QString::fromLatin1(name) << key << false;
        }
    }

    void runValueFieldsPassOnlyTheStopKeys()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(bool, stops);

        Window1* w = openConnected();
        QVERIFY(w);
        w->START();
        QCOMPARE(device->Read(kMotionLine.size()), kMotionLine);
        auto* f = w->ControlAs<DesktopTextField>(field);
        f->SetText(QString());
        f->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), f);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));  // the operator types a value
        QCOMPARE(f->Text(), QStringLiteral("7"));
        KeyCounter atWindow(w);
        QSignalSpy keyUp(f, &DesktopTextField::KeyUp);

        press(key);

        QByteArray written = device->ReadNow(kStopLine.size(), stops ? 500 : 0);
        written += device->ReadFor(50);  // a second line would be here by now
        QCOMPARE(written, stops ? kStopLine : QByteArray());
        QCOMPARE(atWindow.keys, stops ? QStringList{keyDownTextOf(key)} : QStringList());
        QCOMPARE(w->STARTButton()->Caption(), stops ? QStringLiteral("START") : QStringLiteral("Update"));
        QCOMPARE(w->Timer2()->RunMode(), stops ? Timer::RunModes::Single : Timer::RunModes::Off);
        QCOMPARE(f->Text(), QStringLiteral("7"));
        // A refused key's release is not reported (Ctrl's and Shift's own
        // are, as any key's the field does not refuse).
        int keyReleased = 0;
        for (const QList<QVariant>& up : keyUp)
            keyReleased += !up.at(0).toString().isEmpty();
        QCOMPARE(keyReleased, 0);
        QVERIFY(w->SerialConnection1()->IsConnected());
        QVERIFY(seams->events.isEmpty());
    }

    // Wherever the focus lands in the main window after what the operator
    // does (the window as it opens, a run-value field just typed into, a
    // message box or the About window closed, back from the timed-run
    // window, the Connect button disabled under the focus), the stop keys
    // reach the window once and stop the device once.
    void stopKeysFromEveryFocusPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("key");
        for (const char* place :
             {"as opened", "RPMFLD typed into", "PAUSEFLD typed into", "after the open-failure message",
              "after the read-error message", "after About", "back by Exit", "back by the close box",
              "Connect disabled under the focus", "after the focus timer"})
            for (const char* key : {" ", "d", "D"})
                QTest::addRow("%s, '%s'", place, key) << QString::fromLatin1(place) << key;
    }

    void stopKeysFromEveryFocusPlace()
    {
        QFETCH(QString, place);
        QFETCH(QString, key);
        Platform::seams().messageBox = nullptr;  // real message boxes
        bool connected = true;

        Window1* w = nullptr;
        if (place == QLatin1String("as opened")) {
            w = openConnected();
        } else if (place.endsWith(QLatin1String("typed into"))) {
            w = openConnected();
            QVERIFY(w);
            auto* f = w->ControlAs<DesktopTextField>(place.section(QLatin1Char(' '), 0, 0));
            QTest::mouseClick(f, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), f);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
        } else if (place == QLatin1String("after the open-failure message")) {
            w = openWindow1();
            QVERIFY(w);
            w->DevicesPopupMenu()->SetSelectedRowIndex(1);  // a device that cannot be opened
            MessageBoxCloser closer;
            QTest::mouseClick(w->ConnectButton(), Qt::LeftButton);
            QCOMPARE(closer.texts, QStringList{"The selected serial device could not be opened."});
            connected = false;
        } else if (place == QLatin1String("after the read-error message")) {
            w = openConnected();
            QVERIFY(w);
            MessageBoxCloser closer;
            w->SerialConnection1_Error(w->SerialConnection1(), IOException(QStringLiteral("read")));
            QCOMPARE(closer.texts, QStringList{"An error occured while reading data from the device."});
        } else if (place == QLatin1String("after About")) {
            w = openConnected();
            QVERIFY(w);
            QPointer<About_Win> about(About_Win::About_Win_());
            about->Show();
            QVERIFY(activate(about));
            about->Close();
            QVERIFY(WaitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return about.isNull();
            }));
        } else if (place.startsWith(QLatin1String("back by"))) {
            w = openConnected();
            QVERIFY(w);
            QTest::mouseClick(w->Button2(), Qt::LeftButton);
            QCOMPARE(device->Read(kStopLine.size()), kStopLine);
            Window2* w2 = Window2::Window2_();
            QVERIFY(activate(w2));
            if (place.endsWith(QLatin1String("Exit")))
                QTest::mouseClick(w2->EXIT_BTN(), Qt::LeftButton);
            else
                w2->close();
            closeWindow("Window2.Window2");
            QVERIFY(w->isVisible());
        } else if (place == QLatin1String("Connect disabled under the focus")) {
            w = openWindow1();
            QVERIFY(w);
            w->ConnectButton()->setFocus(Qt::OtherFocusReason);
            devices->devices.clear();
            w->DeviceListUpdater_Action(w->DeviceListUpdater());
            QVERIFY(!w->ConnectButton()->isEnabled());
            connected = false;
        } else {
            w = openConnected();
            QVERIFY(w);
            w->Timer2_Action(w->Timer2());
        }
        QVERIFY(w);
        // A window the operator comes back to is active again.
        QVERIFY(activate(w));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->window(), w);
        QVERIFY2(!qobject_cast<QPlainTextEdit*>(focus), qPrintable(focus->objectName()));

        w->START();  // running: the stop shows in the caption as well
        const QByteArray motion = Commands::MotionCommand(LineForm::MainWindow);
        if (connected)
            QCOMPARE(device->Read(motion.size()), motion);
        KeyCounter atWindow(w);
        const QString textBefore =
            qobject_cast<QLineEdit*>(focus) ? qobject_cast<QLineEdit*>(focus)->text() : QString();

        press(key);

        QByteArray written = device->ReadNow(kStopLine.size(), connected ? 500 : 0);
        written += device->ReadFor(50);  // a second line would be here by now
        QCOMPARE(written, connected ? kStopLine : QByteArray());
        QCOMPARE(atWindow.keys, QStringList{key});
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(!w->STOPButton()->isEnabled());
        QCOMPARE(w->SerialConnection1()->IsConnected(), connected);
        if (auto* field = qobject_cast<QLineEdit*>(focus))
            QCOMPARE(field->text(), textBefore);
    }

    // -------------------------------------------------- timed-run window

    // The timed-run window opens with the focus on START, so a stop key
    // typed at once stops (and does not start) the device; the log takes
    // the keys as text only once the operator has clicked into it.
    void timedRunWindowOpensOnStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Space") << " ";
        QTest::newRow("d") << "d";
        QTest::newRow("D") << "D";
    }

    void timedRunWindowOpensOnStart()
    {
        QFETCH(QString, key);
        Window1* w1 = openConnected();
        QVERIFY(w1);
        QTest::mouseClick(w1->Button2(), Qt::LeftButton);
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        auto* w2 = qobject_cast<Window2*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
        QVERIFY(w2);
        QVERIFY(QTest::qWaitForWindowActive(w2));
        QCOMPARE(QApplication::focusWidget(), w2->START_BTN());
        KeyCounter atWindow(w2);

        press(key);

        QByteArray written = device->ReadNow(kStop2.size(), 500);
        written += device->ReadFor(50);
        w2->Timer1()->SetRunMode(Timer::RunModes::Off);  // the extra tick is not under test
        QCOMPARE(written, kStop2);
        QCOMPARE(atWindow.keys, QStringList{key});

        // Clicked into, the log keeps what is typed.
        QTest::mouseClick(w2->TextArea1()->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), w2->TextArea1());
        const QString log = w2->TextArea1()->Text();
        press(key);
        QCOMPARE(w2->TextArea1()->Text(), log + key);
        QCOMPARE(device->ReadFor(50), QByteArray());
        QCOMPARE(atWindow.keys, QStringList{key});
    }

    void window2ControlsLetKeysThrough_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        // Every button with Space (a push button clicks on it), the three big
        // ones with the letters as well; every read-only field with all three.
        for (const char* name :
             {"START_BTN", "STOP_BTN", "EXIT_BTN", "SECBTN2UP", "SECBTN2DWN", "SECBTN1UP", "SECBTN1DWN", "MINBTN2UP",
              "MINBTN2DWN", "MINBTN1UP", "MINBTN1DWN", "HRBTN2UP", "HRBTN2DWN", "HRBTN1UP", "HRBTN1DWN"})
            QTest::addRow("%s, ' '", name) << QString::fromLatin1(name) << " ";
        for (const char* name : {"START_BTN", "STOP_BTN", "EXIT_BTN"})
            for (const char* key : {"d", "D", "Ctrl+ ", "Ctrl+d", "Ctrl+D"})
                QTest::addRow("%s, '%s'", name, key) << QString::fromLatin1(name) << key;
        for (const char* key : {"Ctrl+ ", "Ctrl+d", "Ctrl+D"})
            QTest::addRow("TextArea1, '%s'", key) << "TextArea1" << key;
        for (const char* name : {"SEC2FLD", "SEC1FLD", "MIN2FLD", "MIN1FLD", "HR2FLD", "HR1FLD", "RPM_FLD", "ROT_FLD",
                                 "PROT_FLD", "PAUSE_FLD", "RAMP_FLD"})
            for (const char* key : {" ", "d", "D", "Ctrl+d"})
                QTest::addRow("%s, '%s'", name, key) << QString::fromLatin1(name) << key;
    }

    void window2ControlsLetKeysThrough()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);

        Window1* w1 = openConnected();
        QVERIFY(w1);
        Window2* w2 = Window2::Window2_();
        QVERIFY(activate(w2));
        // Every digit at 1, so that a "-" press would show as well.
        for (DesktopButton* up :
             {w2->HRBTN1UP(), w2->HRBTN2UP(), w2->MINBTN1UP(), w2->MINBTN2UP(), w2->SECBTN1UP(), w2->SECBTN2UP()})
            up->Press();
        const QList<qint64> digits{Module2::HR1,  Module2::HR2,  Module2::MIN1,
                                   Module2::MIN2, Module2::SEC1, Module2::SEC2};
        QCOMPARE(digits, (QList<qint64>{1, 1, 1, 1, 1, 1}));
        QList<DesktopTextField*> fields{w2->HR1FLD(),  w2->HR2FLD(),  w2->MIN1FLD(),
                                        w2->MIN2FLD(), w2->SEC1FLD(), w2->SEC2FLD()};

        auto* target = qobject_cast<QWidget*>(w2->ControlByName_(control));
        QVERIFY(target);
        QVERIFY(target->isEnabled());
        target->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        auto* button = qobject_cast<QAbstractButton*>(target);
        std::unique_ptr<QSignalSpy> clicks;
        if (button)
            clicks = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
        KeyCounter atWindow(w2);

        press(key);

        QByteArray written = device->Read(kStop2.size());
        written += device->ReadFor(200);
        // The extra tick that follows a stop by key is not under test here.
        w2->Timer1()->SetRunMode(Timer::RunModes::Off);
        QCOMPARE(written, kStop2);
        QCOMPARE(atWindow.keys, QStringList{keyDownTextOf(key)});

        // The control itself did nothing with the key.
        if (clicks)
            QCOMPARE(clicks->count(), 0);
        QVERIFY(!w2->IsClosed());  // Exit
        QCOMPARE(
            (QList<qint64>{Module2::HR1, Module2::HR2, Module2::MIN1, Module2::MIN2, Module2::SEC1, Module2::SEC2}),
            digits);
        for (DesktopTextField* f : fields)
            QCOMPARE(f->Text(), QStringLiteral("1"));
        const QString log = w2->TextArea1()->Text();
        QVERIFY2(log.startsWith(QStringLiteral("Stop: <0,0,0,0,0> [")) && log.count(u'\n') == 1, qPrintable(log));
        QVERIFY(seams->events.isEmpty());
    }

    // -------------------------------------------------------------- menus

    // A stop key while a menu is open, or while the menu bar holds the
    // keyboard after Escape closed one of its menus: the menus close and the
    // window stops the device, once, as from its controls; the keyboard is
    // back where it was. d and D stay the Edit menu's (its Delete item's
    // access key) only while Delete can be chosen and Ctrl is not held: a
    // greyed item's access key does nothing. A field's context menu has no
    // item with that access key.
    void stopKeysPastOpenMenus_data()
    {
        QTest::addColumn<QString>("menu");   // "Edit", "File", "Help", "<title> closed by Escape", "context"
        QTest::addColumn<bool>("selected");  // the field's text is selected: Edit's Delete can be chosen
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("stops");
        for (const char* key : {" ", "d", "D", "Ctrl+ ", "Ctrl+d", "Ctrl+D"}) {
            // An access key only without Ctrl, and only of an item that can
            // be chosen.
            const bool letter = QByteArray(key) == "d" || QByteArray(key) == "D";
            QTest::addRow("Edit open, '%s'", key) << "Edit" << false << key << true;
            QTest::addRow("Edit open, text selected, '%s'", key) << "Edit" << true << key << !letter;
            QTest::addRow("File open, '%s'", key) << "File" << false << key << true;
            QTest::addRow("Help open, '%s'", key) << "Help" << false << key << true;
            QTest::addRow("Edit closed by Escape, '%s'", key) << "Edit closed by Escape" << false << key << true;
            QTest::addRow("Help closed by Escape, '%s'", key) << "Help closed by Escape" << false << key << true;
            QTest::addRow("a field's context menu, '%s'", key) << "context" << false << key << true;
            QTest::addRow("a field's context menu, text selected, '%s'", key) << "context" << true << key << true;
        }
    }

    void stopKeysPastOpenMenus()
    {
        QFETCH(QString, menu);
        QFETCH(bool, selected);
        QFETCH(QString, key);
        QFETCH(bool, stops);

        Window1* w = openConnected();
        QVERIFY(w);
        w->START();
        QCOMPARE(device->Read(kMotionLine.size()), kMotionLine);
        // The keyboard is in a run-value field, which must neither take the
        // key nor see it go up.
        DesktopTextField* field = w->RPMFLD();
        field->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), field);
        if (selected)
            field->selectAll();
        QSignalSpy keyUp(field, &DesktopTextField::KeyUp);

        QWidget* open = nullptr;  // the menu open in front
        if (menu == QLatin1String("context")) {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, field->rect().center(),
                                    field->mapToGlobal(field->rect().center()));
            QCoreApplication::sendEvent(field, &event);
            open = QApplication::activePopupWidget();
        } else {
            QAction* title = w->MenuAction(menu.section(QLatin1Char(' '), 0, 0) + QStringLiteral("Menu"));
            w->menuBar()->setActiveAction(title);
            open = title->menu();
            QVERIFY(WaitFor([&] { return QApplication::activePopupWidget() == open; }));
            if (menu.endsWith(QLatin1String("Escape"))) {
                QTest::keyClick(open, Qt::Key_Escape);
                QVERIFY(!QApplication::activePopupWidget());
                QCOMPARE(QApplication::focusWidget(), w->menuBar());  // Qt's keyboard navigation of the bar
                open = w->menuBar();
            }
        }
        QVERIFY(open);
        KeyCounter atWindow(w);

        // The key goes where a real key press goes: to the open menu.
        const auto keyboard = [] {
            return QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        };
        sendKey(keyboard(), key);

        QByteArray written = device->ReadNow(kStopLine.size(), stops ? 500 : 0);
        written += device->ReadFor(50);
        QCOMPARE(written, stops ? kStopLine : QByteArray());
        QCOMPARE(w->STARTButton()->Caption(), stops ? QStringLiteral("START") : QStringLiteral("Update"));
        QVERIFY(atWindow.keys.isEmpty());  // no second delivery by the window's own key path
        if (stops) {
            QVERIFY(!QApplication::activePopupWidget());
            QVERIFY(QApplication::focusWidget() != w->menuBar());
            QCOMPARE(w->focusWidget(), field);
            QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Single);  // as the window's KeyDown leaves it
        }
        // Unless it stopped, d chose Delete, which took the selected text
        // (the field then shows the value its slider is left with).
        QCOMPARE(field->Text(), stops ? QStringLiteral("250") : QStringLiteral("0"));
        QCOMPARE(keyUp.count(), 0);
        QVERIFY(seams->events.isEmpty());
    }

    // With the menus closed again, the access keys still open them and
    // choose their items.
    void accessKeysStillWork()
    {
        Window1* w = openConnected();
        QVERIFY(w);
        w->Button1()->setFocus(Qt::OtherFocusReason);
        QAction* help = w->MenuAction(QStringLiteral("HelpMenu"));
        w->menuBar()->setActiveAction(help);
        QVERIFY(WaitFor([&] { return QApplication::activePopupWidget() == help->menu(); }));
        QTest::keyClick(help->menu(), Qt::Key_Space);  // a stop, which closes it
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        w->menuBar()->setActiveAction(help);
        QVERIFY(WaitFor([&] { return QApplication::activePopupWidget() == help->menu(); }));
        QTest::keyClick(help->menu(), 'a');  // "&About"
        QVERIFY(WaitFor([] { return LiveAbout() != nullptr; }));
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(device->ReadFor(50), QByteArray());
    }

    // ----------------------------------------------- focus after disabling

    // Where the keyboard goes when the program disables the control that
    // has it, and that a stop key works there: never the log, where it would
    // be typed.
    // clang-format off
    void focusAfterTheProgramDisablesIt_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("focusNow");
        QTest::newRow("timed run: STOP_BTN pressed") << "STOP_BTN pressed" << "START_BTN";
        QTest::newRow("timed run: stop key on STOP_BTN") << "STOP_BTN key" << "START_BTN";
        QTest::newRow("timed run: countdown ends on STOP_BTN") << "STOP_BTN countdown" << "START_BTN";
        QTest::newRow("main: STOPButton pressed") << "STOPButton pressed" << "STARTButton";
        QTest::newRow("main: stop key on STOPButton") << "STOPButton key" << "STARTButton";
        QTest::newRow("main: the port list empties under Connect") << "ConnectButton no port" << "DevicesPopupMenu";
        QTest::newRow("main: disconnect from STOPButton") << "STOPButton disconnect" << "Button1";
        QTest::newRow("main: disconnect from STARTButton") << "STARTButton disconnect" << "Button1";
        QTest::newRow("main: disconnect from Timer") << "Button2 disconnect" << "Button1";
        QTest::newRow("main: adapter lost on STOPButton") << "STOPButton lost" << "Button1";
        QTest::newRow("main: connect from the port list") << "DevicesPopupMenu connect" << "RPMSlider";
    }
    // clang-format on

    void focusAfterTheProgramDisablesIt()
    {
        QFETCH(QString, place);
        QFETCH(QString, focusNow);
        const QString control = place.section(QLatin1Char(' '), 0, 0);
        const QString how = place.section(QLatin1Char(' '), 1);

        Window1* w1 = nullptr;
        DesktopWindow* w = nullptr;
        bool connected = true;
        if (control.endsWith(QLatin1String("_BTN"))) {
            w1 = openConnected();
            QVERIFY(w1);
            QTest::mouseClick(w1->Button2(), Qt::LeftButton);
            QCOMPARE(device->Read(kStopLine.size()), kStopLine);
            Window2* w2 = Window2::Window2_();
            QVERIFY(activate(w2));
            w2->SECBTN1UP()->Press();  // 00:00:10
            w2->START_BTN()->Press();
            QCOMPARE(device->Read(kMotionLine.size() - 1), kMotionLine.chopped(1));
            w2->STOP_BTN()->setFocus(Qt::OtherFocusReason);
            QCOMPARE(QApplication::focusWidget(), w2->STOP_BTN());
            if (how == QLatin1String("pressed")) {
                QTest::mouseClick(w2->STOP_BTN(), Qt::LeftButton);
            } else if (how == QLatin1String("key")) {
                press(QStringLiteral(" "));
            } else {
                Module2::ClearDigits();
                w2->Timer1_Action(w2->Timer1());
            }
            QCOMPARE(device->Read(kStop2.size()), kStop2);
            w2->Timer1()->SetRunMode(Timer::RunModes::Off);  // the tick after a stop key is not under test
            w = w2;
        } else if (control == QLatin1String("DevicesPopupMenu")) {
            w1 = openWindow1();
            QVERIFY(w1);
            w1->DevicesPopupMenu()->setFocus(Qt::OtherFocusReason);
            press(QStringLiteral("a"));
            QVERIFY(w1->SerialConnection1()->IsConnected());
            w1->Welcome()->SetRunMode(Timer::RunModes::Off);
        } else if (control == QLatin1String("ConnectButton")) {
            w1 = openWindow1();
            QVERIFY(w1);
            w1->ConnectButton()->setFocus(Qt::OtherFocusReason);
            devices->devices.clear();
            w1->DeviceListUpdater_Action(w1->DeviceListUpdater());
            QVERIFY(!w1->ConnectButton()->isEnabled());
            connected = false;
        } else {
            w1 = openConnected();
            QVERIFY(w1);
            w1->START();
            QCOMPARE(device->Read(kMotionLine.size()), kMotionLine);
            auto* from = w1->ControlAs<QWidget>(control);
            from->setFocus(Qt::OtherFocusReason);
            QCOMPARE(QApplication::focusWidget(), from);
            if (how == QLatin1String("pressed")) {
                QTest::mouseClick(from, Qt::LeftButton);
                QCOMPARE(device->Read(kStopLine.size()), kStopLine);
            } else if (how == QLatin1String("key")) {
                press(QStringLiteral(" "));
                QCOMPARE(device->Read(kStopLine.size()), kStopLine);
            } else if (how == QLatin1String("disconnect")) {
                press(QStringLiteral("a"));
                connected = false;
            } else {
                device->Vanish();
                QVERIFY(WaitFor([&] { return w1->ConnectButton()->Caption() == QStringLiteral("Connect"); }));
                connected = false;
            }
        }
        if (!w)
            w = w1;
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(now->window(), w);
        QCOMPARE(now->objectName(), focusNow);

        // A stop key there reaches the window, once.
        KeyCounter atWindow(w);
        const bool timed = w != w1;
        const QString log = timed ? static_cast<Window2*>(w)->TextArea1()->Text() : QString();
        press(QStringLiteral(" "));
        const QByteArray stop = timed ? kStop2 : kStopLine;
        QByteArray written = device->IsOpen() ? device->ReadNow(stop.size(), connected ? 500 : 0) : QByteArray();
        if (device->IsOpen())
            written += device->ReadFor(50);
        QCOMPARE(written, connected ? stop : QByteArray());
        QCOMPARE(atWindow.keys, QStringList{QStringLiteral(" ")});
        if (timed) {
            auto* w2 = static_cast<Window2*>(w);
            w2->Timer1()->SetRunMode(Timer::RunModes::Off);
            const QString added = w2->TextArea1()->Text().mid(log.size());
            QVERIFY2(w2->TextArea1()->Text().startsWith(log) &&
                         added.startsWith(QStringLiteral("Stop: <0,0,0,0,0> [")) && added.count(u'\n') == 1,
                     qPrintable(w2->TextArea1()->Text()));
        }
    }

    // ------------------------------------------------------- About window

    // The About window in front: Space, d and D stop the device as the main
    // window does (its line, with LF), from its button and from its
    // read-only contact text; no other key does anything, and with no main
    // window none is built. Its KeyDown is its own event now.
    void aboutWindowPassesTheStopKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("stops");
        for (const char* focus : {"Exit_Btn", "TextArea1"}) {
            for (const char* key : {" ", "d", "D"})
                QTest::addRow("%s, '%s'", focus, key) << focus << key << true;
            for (const char* key : {"a", "A", "s", "S", "x"})
                QTest::addRow("%s, '%s'", focus, key) << focus << key << false;
        }
    }

    void aboutWindowPassesTheStopKeys()
    {
        QFETCH(QString, focus);
        QFETCH(QString, key);
        QFETCH(bool, stops);

        Window1* w = openConnected();
        QVERIFY(w);
        w->START();
        QCOMPARE(device->Read(kMotionLine.size()), kMotionLine);
        QVERIFY(w->AboutItem_Action_());
        About_Win* about = LiveAbout();
        QVERIFY(about);
        QVERIFY(activate(about));
        auto* target = about->ControlAs<QWidget>(focus);
        target->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        const QString contact = about->TextArea1()->Text();
        const int scrolled = about->TextArea1()->verticalScrollBar()->value();

        press(key);

        QByteArray written = device->ReadNow(kStopLine.size(), stops ? 500 : 0);
        written += device->ReadFor(50);
        QCOMPARE(written, stops ? kStopLine : QByteArray());
        QCOMPARE(w->STARTButton()->Caption(), stops ? QStringLiteral("START") : QStringLiteral("Update"));
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(LiveAbout(), about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->TextArea1()->Text(), contact);
        QCOMPARE(about->TextArea1()->verticalScrollBar()->value(), scrolled);
        QVERIFY(seams->events.isEmpty());
    }

    void aboutWindowWithoutAMainWindow()
    {
        QPointer<About_Win> about(About_Win::About_Win_());
        QVERIFY(activate(about));
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
        about->Exit_Btn()->setFocus(Qt::OtherFocusReason);
        for (const char* key : {" ", "d", "D"})
            press(QLatin1String(key));
        QVERIFY(!about->Event_KeyDown(QStringLiteral(" ")));
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
        QCOMPARE(DesktopWindow::LiveWindows(), QList<DesktopWindow*>{about.data()});

        // The window answers for KeyDown now, and for nothing else it did not
        // answer for before.
        QVERIFY(about->IsEventImplemented(QStringLiteral("KeyDown")));
        for (const char* event : {"Opening", "Closing", "CancelClosing", "AddMenuHandlers"})
            QVERIFY2(!about->IsEventImplemented(QLatin1String(event)), event);
        for (const char* event : {"Layout", "CreateControls"})
            QVERIFY2(about->IsEventImplemented(QLatin1String(event)), event);
    }

    // The About window in front of a timed run: its stop keys do what they
    // do in the timed-run window (its line without LF, its log, its STOP
    // button and countdown), and the main window, hidden, sends nothing.
    void aboutWindowStopsTheTimedRun_data()
    {
        QTest::addColumn<QString>("key");
        for (const char* key : {" ", "d", "D", "Ctrl+d"})
            QTest::addRow("'%s'", key) << key;
    }

    void aboutWindowStopsTheTimedRun()
    {
        QFETCH(QString, key);
        Window1* w1 = openConnected();
        QVERIFY(w1);
        QVERIFY(w1->AboutItem_Action_());
        QPointer<About_Win> about(LiveAbout());
        w1->Button2()->Press();
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        auto* w2 = qobject_cast<Window2*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
        QVERIFY(w2);
        for (int i = 0; i < 5; ++i)
            w2->SECBTN2UP()->Press();  // 00:00:05
        w2->START_BTN()->Press();
        QCOMPARE(device->Read(14), QByteArray("<250,10,0,0,0>"));
        QCOMPARE(w2->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QVERIFY(!w1->isVisible());

        QVERIFY(about);
        QVERIFY(activate(about));
        about->Exit_Btn()->setFocus(Qt::OtherFocusReason);
        press(key);

        QByteArray written = device->ReadNow(kStop2.size(), 500);
        written += device->ReadFor(50);
        QCOMPARE(written, kStop2);
        QVERIFY(!w2->STOP_BTN()->isEnabled());
        QCOMPARE(w2->Timer1()->RunMode(), Timer::RunModes::Single);  // the one more tick of a stop key
        const QStringList log = w2->TextArea1()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(log.size(), 2);
        QVERIFY2(log.at(1).startsWith(QStringLiteral("Stop: <0,0,0,0,0> [")), qPrintable(log.at(1)));
        QVERIFY(!w1->isVisible());
        QCOMPARE(w1->STARTButton()->Caption(), QStringLiteral("START"));
        // The tick that follows takes one more second off and sends nothing.
        w2->Timer1_Action(w2->Timer1());
        w2->Timer1()->SetRunMode(Timer::RunModes::Off);
        QCOMPARE(device->ReadFor(100), QByteArray());
        QVERIFY(about->isVisible());
    }

    // A press on a log's scroll bar scrolls it, and a right click opens its
    // context menu, without taking the keyboard from where the operator put
    // it: a stop key typed next still stops. A click into the text is
    // choosing to type, and takes it.
    void scrollingAndTheContextMenuLeaveTheKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("press");
        for (const char* window : {"Window1", "Window2"})
            for (const char* press : {"scroll bar arrow", "scroll bar trough", "scroll bar handle, dragged",
                                      "right click, menu closed by Escape", "right click, menu closed by a click"})
                QTest::addRow("%s, %s", window, press) << window << press;
    }

    void scrollingAndTheContextMenuLeaveTheKeyboard()
    {
        QFETCH(QString, window);
        QFETCH(QString, press);
        const bool timed = window == QLatin1String("Window2");

        Window1* w1 = openConnected();
        QVERIFY(w1);
        DesktopWindow* w = w1;
        DesktopTextArea* log = w1->TextArea1();
        QWidget* keyboard = w1->Button1();
        if (timed) {
            w1->Button2()->Press();
            QCOMPARE(device->Read(kStopLine.size()), kStopLine);
            auto* w2 = Window2::Window2_();
            QVERIFY(activate(w2));
            w = w2;
            log = w2->TextArea1();
            keyboard = w2->START_BTN();
        }
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += QStringLiteral("OK %1\r\n").arg(i);
        log->SetText(lines);
        QScrollBar* bar = log->verticalScrollBar();
        QVERIFY(WaitFor([&] { return bar->isVisible() && bar->maximum() > 0; }));
        bar->setValue(bar->maximum() / 2);
        keyboard->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), keyboard);
        const int before = bar->value();

        if (press.startsWith(QLatin1String("scroll bar"))) {
            if (press.endsWith(QLatin1String("arrow"))) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
            } else if (press.endsWith(QLatin1String("trough"))) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 25));
            } else {
                QStyleOptionSlider opt;
                opt.initFrom(bar);
                opt.orientation = Qt::Vertical;
                opt.minimum = bar->minimum();
                opt.maximum = bar->maximum();
                opt.sliderPosition = opt.sliderValue = bar->value();
                opt.pageStep = bar->pageStep();
                opt.singleStep = bar->singleStep();
                const QRect handle =
                    bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
                QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
                QTest::mouseMove(bar, handle.center() + QPoint(0, 20));
                QTest::mouseRelease(bar, Qt::LeftButton, {}, handle.center() + QPoint(0, 20));
            }
            QVERIFY(WaitFor([&] { return bar->value() != before; }));  // it scrolled
        } else {
            QTest::mouseClick(log->viewport(), Qt::RightButton, {}, log->viewport()->rect().center());
            QVERIFY(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (press.endsWith(QLatin1String("Escape")))
                QTest::keyClick(menu, Qt::Key_Escape);
            else
                menu->close();  // as a click elsewhere closes it
            QVERIFY(WaitFor([] { return !QApplication::activePopupWidget(); }));
        }
        QCOMPARE(QApplication::focusWidget(), keyboard);

        const QString text = log->Text();
        KeyCounter atWindow(w);
        ::press(QStringLiteral(" "));
        QByteArray written = device->ReadNow(timed ? kStop2.size() : kStopLine.size(), 500);
        written += device->ReadFor(50);
        if (timed)
            qobject_cast<Window2*>(w)->Timer1()->SetRunMode(Timer::RunModes::Off);
        QCOMPARE(written, timed ? kStop2 : kStopLine);
        QCOMPARE(atWindow.keys, QStringList{" "});
        if (!timed)
            QCOMPARE(log->Text(), text);

        // Into the text: the keyboard goes there, and Space is typed.
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->viewport()->rect().center());
        QCOMPARE(QApplication::focusWidget(), log);
    }

    // A stop key that an open menu gave to the window takes its release
    // with it, and only that one: the next Space on a push button (the OK
    // of a message box) presses and releases it, and it clicks; also when
    // that release never came.
    void aStopFromAMenuTakesOneReleaseOnly()
    {
        Window1* w = openConnected();
        QVERIFY(w);
        w->Button1()->setFocus(Qt::OtherFocusReason);
        QAction* file = w->MenuAction(QStringLiteral("FileMenu"));
        w->menuBar()->setActiveAction(file);
        QVERIFY(WaitFor([&] { return QApplication::activePopupWidget() == file->menu(); }));
        QTest::keyClick(file->menu(), Qt::Key_Space);
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        QVERIFY(!QApplication::activePopupWidget());

        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kelmora"), QStringLiteral("a message"), QMessageBox::Ok);
        box.show();
        QVERIFY(activate(&box));
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        ok->setFocus(Qt::OtherFocusReason);
        QSignalSpy clicked(ok, &QAbstractButton::clicked);
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(ok, Qt::Key_Space);
            QVERIFY(!ok->isDown());
        }
        QCOMPARE(clicked.count(), 2);

        // The release taken with a stop from a menu may go to the closing
        // menu's window and never reach the program: the next press of the
        // key is the button's, release and all.
        box.hide();
        QVERIFY(activate(w));
        w->menuBar()->setActiveAction(file);
        QVERIFY(WaitFor([&] { return QApplication::activePopupWidget() == file->menu(); }));
        QTest::keyPress(file->menu(), Qt::Key_Space);
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        box.show();
        QVERIFY(activate(&box));
        ok->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(ok, Qt::Key_Space);
        QVERIFY(!ok->isDown());
        QCOMPARE(clicked.count(), 3);
    }

    // A digits-only field composes nothing: with a dead key in the layout, a
    // dead key and the space after it stay plain keys, and the space stops.
    // (The input method asks the field whether it takes composed text.)
    void digitFieldsTakeNoComposedText()
    {
        Window1* w = openConnected();
        QVERIFY(w);
        const auto composes = [](QWidget* control) {
            QInputMethodQueryEvent query(Qt::ImEnabled);
            QCoreApplication::sendEvent(control, &query);
            return query.value(Qt::ImEnabled).toBool();
        };
        for (DesktopTextField* f : {w->RPMFLD(), w->ROTFLD(), w->PROTFLD(), w->PAUSEFLD(), w->RAMPFLD()})
            QVERIFY2(!composes(f), qPrintable(f->objectName()));
        QVERIFY(composes(w->TextArea1()));  // the log takes what the operator composes
    }
};

QTEST_MAIN(KeyboardRouting)
#include "tst_keyboard_routing.moc"
