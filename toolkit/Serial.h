#pragma once
// Serial devices of the machine and the serial connection.

#include "toolkit/Runtime.h"
#include "toolkit/WindowControl.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <functional>
#include <memory>
#include <optional>

// One serial device as the operating system lists it.
class SerialDevice {
public:
    SerialDevice(QString name, QString location) : name_(std::move(name)), location_(std::move(location)) {}
    QString Name() const { return name_; }
    // The path the port is opened by (/dev/ttyUSB0).
    QString Location() const { return location_; }

    // The machine's serial devices, by index, as the source lists them now.
    static qint64 Count();
    static qint64 LastIndex() { return Count() - 1; }
    // The device with that index; none for an index outside the list.
    static std::optional<SerialDevice> At(qint64 index);
    // The device listed under that name now; none when no device has it.
    static std::optional<SerialDevice> Named(const QString& name);

private:
    QString name_;
    QString location_;
};

// Where the list of serial devices comes from. The product lists the
// machine's ports through QSerialPortInfo; tests put pseudo-terminals there.
class SerialDeviceSource {
public:
    virtual ~SerialDeviceSource() = default;
    virtual QList<SerialDevice> Devices() = 0;
};

namespace SerialDevices {
void SetSource(std::shared_ptr<SerialDeviceSource> source);  // null: the product's source
std::shared_ptr<SerialDeviceSource> Source();

// The devices that `lister` gives, kept between calls and listed again when
// an entry appears in or leaves `directory` (and shortly after, and every
// few seconds). Tests pass a directory and a lister of their own.
using Lister = std::function<QList<SerialDevice>()>;
std::shared_ptr<SerialDeviceSource> WatchedSource(const QString& directory, Lister lister);

// The machine's serial devices as Qt lists them now: Qt is asked on every
// call.
QList<SerialDevice> SystemPorts();
// The product's source: SystemPorts watched over `directory` (/dev).
std::shared_ptr<SerialDeviceSource> SystemSource(const QString& directory);
// The Qt call behind SystemPorts (null: QSerialPortInfo::availablePorts).
// Tests count the calls through it.
using PortQuery = std::function<QList<QSerialPortInfo>()>;
void SetPortQueryForTesting(PortQuery query);
}  // namespace SerialDevices

// The line settings. Each value is the index number the layouts store for
// it; Connect refuses a number outside these lists.
enum class BaudRate {
    Baud300 = 0,
    Baud600 = 1,
    Baud1200 = 2,
    Baud1800 = 3,
    Baud2400 = 4,
    Baud3600 = 5,
    Baud4800 = 6,
    Baud7200 = 7,
    Baud9600 = 8,
    Baud14400 = 9,
    Baud19200 = 10,
    Baud28800 = 11,
    Baud38400 = 12,
    Baud57600 = 13,
    Baud115200 = 14,
    Baud230400 = 15,
};
enum class DataBits { Data5 = 0, Data6 = 1, Data7 = 2, Data8 = 3 };
enum class Parity { None = 0, Odd = 1, Even = 2 };
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

struct SerialSettings {
    BaudRate baud = BaudRate::Baud9600;
    DataBits bits = DataBits::Data8;
    Parity parity = Parity::None;
    StopBits stopBit = StopBits::One;
    bool xon = false;  // XON/XOFF flow control
    bool cts = false;  // RTS/CTS flow control
    bool dataTerminalReady = false;
    bool requestToSend = false;
};

// The one serial connection of a window.
//
// What it promises its window:
// - Connect opens the device set with SetDevice with the line settings, or
//   raises IOException (no device, or the device cannot be opened).
// - Write sends the bytes in order and at once and says whether they went to
//   an open port; on a port that is not open it sends nothing.
// - Close, and the end of the window, first let the bytes already written
//   leave (a short bounded wait), so a stop line written just before a
//   disconnection still reaches the device.
// - DataReceived is raised when bytes have arrived; Error when the open port
//   meets an error. Qt's own bookkeeping signals (NoError, the failures of an
//   opening, a line setting that a pseudo-terminal refuses) are not errors
//   of the connection, and neither is a full output buffer (the bytes wait
//   and leave when the device takes them). A read or resource error of a
//   line that is gone (the adapter was unplugged) closes the port
//   underneath and is reported once.
class SerialConnection : public QObject, public WindowControl {
    Q_OBJECT
public:
    explicit SerialConnection(QObject* parent = nullptr);
    ~SerialConnection() override;

    const SerialSettings& Settings() const { return settings_; }
    void SetSettings(const SerialSettings& s) { settings_ = s; }

    std::optional<SerialDevice> Device() const { return device_; }
    void SetDevice(std::optional<SerialDevice> device) { device_ = std::move(device); }

    void Connect();
    void Close();
    bool IsConnected() const { return port_.isOpen(); }
    // True when the bytes went to the open port; false when the port is not
    // open (nothing is sent then).
    bool Write(const QByteArray& bytes);
    bool Write(const QString& text) { return Write(text.toLatin1()); }
    // Bytes written but not yet taken by the operating system.
    qsizetype BytesQueued() const { return port_.bytesToWrite(); }

    // All received bytes not read yet, without consuming them (each byte is
    // one character).
    QString LookAhead() const { return QString::fromLatin1(pending_); }
    // Where needle first stands in the received bytes not read yet, or -1.
    // Only bytes that arrived since the last call are searched again.
    qsizetype LookAheadIndexOf(const QByteArray& needle);
    // All received bytes not read yet, consuming them.
    QString ReadAll();
    qsizetype BytesAvailable() const { return pending_.size(); }

    // Takes bytes as if they had just been read from the port: they join the
    // received bytes and DataReceived is raised. Tests and the fuzzing
    // harness drive the reply path with it at full speed, without a device.
    void InjectReceivedForTesting(const QByteArray& bytes)
    {
        pending_.append(bytes);
        Q_EMIT DataReceived();
    }

    void WindowEnded() override;

    // How long Close waits at most for written bytes to leave.
    static constexpr int kCloseFlushMs = 250;

Q_SIGNALS:
    void DataReceived();
    void Error(const RuntimeException& error);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void flushAndClose();

    QSerialPort port_;
    SerialSettings settings_;
    std::optional<SerialDevice> device_;
    QByteArray pending_;
    qsizetype searched_ = 0;
    bool quiet_ = false;  // inside Connect or Close: Qt's signals are ours to judge
};
