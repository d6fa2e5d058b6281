// The program's message boxes run an event loop of their own while they are
// open. Timers fire and closed windows are deleted in it: a window that ends
// while a box is open must take nothing with it that the box or the code
// after it still uses.

#include "TestSupport.h"
#include "about/About_Win.h"
#include "control/Window1.h"
#include "timed/Window2.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {
const QString kReadError = QStringLiteral("An error occured while reading data from the device.");
const QString kOpenError = QStringLiteral("The selected serial device could not be opened.");

// Closes the program's message box once it has been open for a while,
// after the window under test has ended, and remembers what it said.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(std::function<bool()> windowEnded) : windowEnded_(std::move(windowEnded))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    QStringList texts;
    bool endedWhileOpen = false;
    std::function<bool()> windowDeleted;
    bool deletedWhileOpen = false;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            openFor_ = 0;
            return;
        }
        if (openFor_++ == 0)
            texts.append(box->text());
        // Open long enough for the window to end under it (or give up).
        if (!windowEnded_() && openFor_ < 100)
            return;
        endedWhileOpen = endedWhileOpen || windowEnded_();
        if (windowDeleted)
            deletedWhileOpen = deletedWhileOpen || windowDeleted();
        box->accept();
    }

    QTimer timer_;
    int openFor_ = 0;
    std::function<bool()> windowEnded_;
};
}  // namespace

class TestMessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { CloseAllWindows(); }

    // A window in front closes (its Exit button, pressed by a click that
    // fires late, as an access key's does) while a message opens: the box
    // stays until the operator closes it, the window ends, the program goes
    // on, and the main window follows the state of its link.
    void windowEndsUnderTheMessage_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<QString>("message");
        QTest::newRow("About, Exit button, device lost") << "About"
                                                         << "exit"
                                                         << "lost";
        QTest::newRow("About, close box, device lost") << "About"
                                                       << "close box"
                                                       << "lost";
        QTest::newRow("About, Exit button, port cannot open") << "About"
                                                              << "exit"
                                                              << "open";
        QTest::newRow("timed run, Exit button, device lost") << "Window2"
                                                             << "exit"
                                                             << "lost";
        QTest::newRow("timed run, close box, device lost") << "Window2"
                                                           << "close box"
                                                           << "lost";
    }
    void windowEndsUnderTheMessage()
    {
        QFETCH(QString, window);
        QFETCH(QString, closedBy);
        QFETCH(QString, message);

        ConnectedMain link;
        Platform::seams().messageBox = nullptr;  // the real box, with its own event loop
        if (message == QLatin1String("lost")) {
            QVERIFY(link.open());
        } else {
            // A port whose device is gone: opening it fails.
            link.devices->devices = {SerialDevice(QStringLiteral("ttyGONE"), QStringLiteral("/nonexistent/tty"))};
            link.w = NewMainWindow();
        }
        Window1* main = link.w;

        QPointer<DesktopWindow> front;
        if (window == QLatin1String("About")) {
            main->AboutItem_Action_();
            front = LiveAbout();
        } else {
            main->Button2()->Press();
            front = DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2"));
        }
        QVERIFY(front);
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));

        // The window closes from a timer that fires inside the box's loop.
        QTimer::singleShot(50, front, [front, closedBy] {
            if (closedBy == QLatin1String("close box"))
                front->close();
            else if (auto* about = qobject_cast<About_Win*>(front.data()))
                about->Exit_Btn()->Press();
            else
                qobject_cast<Window2*>(front.data())->EXIT_BTN()->Press();
        });
        BoxCloser closer([front] { return !front || front->IsClosed(); });
        closer.windowDeleted = [front] { return front.isNull(); };
        if (message == QLatin1String("lost"))
            link.device.Vanish();
        else
            main->ConnectButton()->Press();

        const QString want = message == QLatin1String("lost") ? kReadError : kOpenError;
        QVERIFY(WaitFor([&] { return !closer.texts.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
        QCOMPARE(closer.texts, QStringList{want});
        QVERIFY2(closer.endedWhileOpen, "the window was still open when the box closed");
        // Ended (closed, hidden, its controls stopped) but deleted only once
        // the box's event loop is over: what opened the box may be one of
        // its controls.
        QVERIFY2(!closer.deletedWhileOpen, "the window was deleted inside the box's event loop");
        QVERIFY(WaitFor([&] { return front.isNull(); }));
        QCOMPARE(link.seams.Beeps(), 1);

        // The main window is the one left, shown, and tells the truth
        // about its link.
        QVERIFY(main->isVisible());
        QCOMPARE(main->ConnectButton()->Caption(),
                 message == QLatin1String("lost") ? QStringLiteral("Connect") : QStringLiteral("CONNECT"));
        QVERIFY(main->DevicesPopupMenu()->isEnabled());
        QVERIFY(!main->STOPButton()->isEnabled());
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
