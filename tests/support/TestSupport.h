#pragma once
// Shared test support: a pseudo-terminal that plays the rotation device, a
// device source the tests fill, and recorders for the platform seams.

#include "toolkit/Platform.h"
#include "toolkit/Serial.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMimeData>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

// A pseudo-terminal pair. The program opens the slave by its path; the test
// holds the master end: it reads there, byte-exact, what the program wrote,
// and writes the device's replies. The slave is put in raw mode at once (a
// fresh pty echoes and turns CR into LF).
class PtyDevice {
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    QString SlavePath() const { return slavePath_; }
    bool IsOpen() const { return master_ >= 0; }

    // Reads until `count` bytes have arrived or the time is up; returns what
    // arrived (the event loop runs meanwhile, so the program can write).
    QByteArray Read(qsizetype count, int timeoutMs = 2000);
    // Reads whatever arrives within the time.
    QByteArray ReadFor(int ms);
    // Reads what is already there without waiting or running the event loop.
    QByteArray ReadAvailable();
    // Reads until `count` bytes have arrived or the time is up, without
    // running the event loop, so no timer of the program can fire meanwhile.
    QByteArray ReadNow(qsizetype count, int timeoutMs = 2000);
    // Writes the reply bytes as the device would send them.
    void Write(const QByteArray& bytes);
    // The device vanishes, like an unplugged adapter: the master is closed.
    void Vanish();

    int MasterFd() const { return master_; }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

// A serial-device list the test decides: names and the paths they open.
class FakeSerialDevices : public SerialDeviceSource {
public:
    QList<SerialDevice> Devices() override { return devices; }
    QList<SerialDevice> devices;
    static std::shared_ptr<FakeSerialDevices> Install();  // becomes the source
};

// Records the platform seams instead of showing, sounding or opening.
struct SeamRecorder {
    SeamRecorder();
    ~SeamRecorder();
    // Every event in order: "beep", "message:<text>", "url:<url>".
    QStringList events;
    QStringList Messages() const;
    int Beeps() const;
    // The clock the program reads (invalid: the real one).
    QDateTime now;
};

class About_Win;
class DesktopWindow;
class Window1;
class Window2;

// The main window connected to a pseudo-terminal that plays the device. The
// greeting that follows every connection is switched off: it would land
// among the bytes under test. The destructor closes every window.
struct ConnectedMain {
    SeamRecorder seams;
    PtyDevice device;
    std::shared_ptr<FakeSerialDevices> devices = FakeSerialDevices::Install();
    Window1* w = nullptr;

    ConnectedMain() = default;
    ~ConnectedMain();
    // Lists the device, selects it and connects.
    bool open();
};

// The main window connected as above and switched to the timed-run window
// by its Timer button.
struct TimedRun {
    ConnectedMain link;
    PtyDevice& device = link.device;
    SeamRecorder& seams = link.seams;
    Window1* main = nullptr;
    Window2* w = nullptr;

    bool open();
    // The main window's Timer button: its stop line, then the new window.
    bool switchToTimedRun();
    // One countdown tick, driven by hand.
    void tick();
};

// The main window with its port list filled at once from the device source
// (one tick of the list's poll, done by hand).
Window1* NewMainWindow();

// The texts of the main window's port list, row by row.
QStringList PortListRows(Window1* w);

// The About window if one is live, without building one.
About_Win* LiveAbout();

// Records what escapes the windows' handlers (the runtime reports it and
// carries on) so that a test can require that nothing did.
struct UnhandledExceptions {
    QList<QPair<QString, QString>> reports;  // (class, message), in order
    void Install();                          // becomes the runtime's hook
    void Clear() { reports.clear(); }
    bool IsEmpty() const { return reports.isEmpty(); }
    // The reports, one "<class>: <message>" line each.
    QString Text() const;
};

// Closes every live window (the timed-run window first: its closing shows
// the main window again) and waits until they are deleted.
void CloseAllWindows();

// Closes the window and waits until Qt has deleted it; false if it is still
// there after 5 s.
bool CloseAndWait(DesktopWindow* w);

// Runs the event loop until pred holds or the time is up; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000);

// Writes `data` to `fd` (a pty master) at a steady rate, as a device sends,
// until all of it is out or `stop` is set. A write the program does not
// read fast enough waits. Returns the bytes written.
qint64 WriteAtRate(int fd, const QByteArray& data, double bytesPerSecond, const std::atomic<bool>& stop);

// The resident memory of this process, MB.
double ResidentMb();

// Clipboard data that counts how often it is asked for its formats or its
// data: each time is a read of the clipboard, which under X waits for the
// program that owns it.
class CountingMimeData : public QMimeData {
public:
    static inline int reads = 0;
    QStringList formats() const override
    {
        ++reads;
        return QMimeData::formats();
    }
    bool hasFormat(const QString& mimeType) const override
    {
        ++reads;
        return QMimeData::hasFormat(mimeType);
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        ++reads;
        return QMimeData::retrieveData(mimeType, type);
    }
};

// Puts the text on the clipboard (none: an empty clipboard) as data that
// counts its reads, and starts the count.
void setCountingClipboard(const QString& text);
