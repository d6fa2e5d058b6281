#include "toolkit/Serial.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QTimer>

#include <iterator>

#include <poll.h>

// ------------------------------------------------------------------ devices

namespace {
// A list of serial devices kept between calls. Listing the machine's ports
// walks the udev database (several milliseconds), so the list is listed again
// only when an entry appears in or leaves the watched directory, with a
// second look shortly after (udev may still be busy with the device) and a
// full refresh every few seconds in case a change went unseen.
class WatchedSerialDevices : public QObject, public SerialDeviceSource {
public:
    WatchedSerialDevices(const QString& directory, SerialDevices::Lister lister) : lister_(std::move(lister))
    {
        if (watcher_.addPath(directory)) {
            connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
                valid_ = false;
                QTimer::singleShot(kSettleMs, this, [this] { valid_ = false; });
            });
            watching_ = true;
        }
    }

    QList<SerialDevice> Devices() override
    {
        if (!valid_ || !watching_ || age_.hasExpired(kRefreshMs)) {
            devices_ = lister_();
            valid_ = true;
            age_.start();
        }
        return devices_;
    }

private:
    static constexpr int kSettleMs = 300;
    static constexpr qint64 kRefreshMs = 10000;
    SerialDevices::Lister lister_;
    QFileSystemWatcher watcher_;
    QList<SerialDevice> devices_;
    QElapsedTimer age_;
    bool valid_ = false;
    bool watching_ = false;
};

SerialDevices::PortQuery& portQuery()
{
    static SerialDevices::PortQuery query;
    return query;
}

std::shared_ptr<SerialDeviceSource>& currentSource()
{
    static std::shared_ptr<SerialDeviceSource> s;
    return s;
}
}  // namespace

std::shared_ptr<SerialDeviceSource> SerialDevices::WatchedSource(const QString& directory, Lister lister)
{
    return std::make_shared<WatchedSerialDevices>(directory, std::move(lister));
}

QList<SerialDevice> SerialDevices::SystemPorts()
{
    const QList<QSerialPortInfo> ports = portQuery() ? portQuery()() : QSerialPortInfo::availablePorts();
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : ports)
        devices.append(SerialDevice(info.portName(), info.systemLocation()));
    return devices;
}

std::shared_ptr<SerialDeviceSource> SerialDevices::SystemSource(const QString& directory)
{
    return WatchedSource(directory, SystemPorts);
}

void SerialDevices::SetPortQueryForTesting(PortQuery query)
{
    portQuery() = std::move(query);
}

void SerialDevices::SetSource(std::shared_ptr<SerialDeviceSource> source)
{
    currentSource() = std::move(source);
}

std::shared_ptr<SerialDeviceSource> SerialDevices::Source()
{
    if (!currentSource()) {
        currentSource() = SystemSource(QStringLiteral("/dev"));
        // The source watches /dev through Qt; it ends with the application.
        qAddPostRoutine([] { currentSource().reset(); });
    }
    return currentSource();
}

qint64 SerialDevice::Count()
{
    return SerialDevices::Source()->Devices().size();
}

std::optional<SerialDevice> SerialDevice::At(qint64 index)
{
    const QList<SerialDevice> all = SerialDevices::Source()->Devices();
    if (index < 0 || index >= all.size())
        return std::nullopt;
    return all[index];
}

std::optional<SerialDevice> SerialDevice::Named(const QString& name)
{
    for (const SerialDevice& device : SerialDevices::Source()->Devices())
        if (device.Name() == name)
            return device;
    return std::nullopt;
}

// --------------------------------------------------------------- connection

namespace {
// The line settings in Qt's terms.
struct PortSettings {
    qint32 baudRate;
    QSerialPort::DataBits dataBits;
    QSerialPort::Parity parity;
    QSerialPort::StopBits stopBits;
    QSerialPort::FlowControl flowControl;
};

// The entry of the table for a setting's index number.
template <typename Setting, typename Value, std::size_t N>
Value entry(const Value (&table)[N], Setting setting, const char* what)
{
    const int index = int(setting);
    if (index < 0 || index >= int(N))
        throw UnsupportedOperationException(QStringLiteral("no %1 with index %2").arg(QLatin1String(what)).arg(index));
    return table[index];
}

PortSettings portSettings(const SerialSettings& s)
{
    // By index number.
    static constexpr qint32 rates[] = {300,  600,   1200,  1800,  2400,  3600,  4800,   7200,
                                       9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400};
    static constexpr QSerialPort::DataBits dataBits[] = {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7,
                                                         QSerialPort::Data8};
    static constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity};
    static constexpr QSerialPort::StopBits stopBits[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                         QSerialPort::TwoStop};
    static_assert(std::size(rates) == std::size_t(BaudRate::Baud230400) + 1);
    static_assert(std::size(dataBits) == std::size_t(DataBits::Data8) + 1);
    static_assert(std::size(parities) == std::size_t(Parity::Even) + 1);
    static_assert(std::size(stopBits) == std::size_t(StopBits::Two) + 1);

    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (s.cts)
        flow = QSerialPort::HardwareControl;
    else if (s.xon)
        flow = QSerialPort::SoftwareControl;
    // In this order: the first setting without an entry is the one reported.
    return {entry(rates, s.baud, "baud rate"), entry(dataBits, s.bits, "data bits"),
            entry(parities, s.parity, "parity"), entry(stopBits, s.stopBit, "stop bits"), flow};
}
}  // namespace

SerialConnection::SerialConnection(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialConnection::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialConnection::onError);
}

SerialConnection::~SerialConnection()
{
    flushAndClose();
}

void SerialConnection::Connect()
{
    if (!device_)
        throw IOException(QStringLiteral("no serial device is set"));
    if (port_.isOpen())
        flushAndClose();

    quiet_ = true;
    struct Loud {
        bool& q;
        ~Loud() { q = false; }
    } loud{quiet_};

    port_.setPortName(device_->Location());
    const PortSettings line = portSettings(settings_);
    port_.setBaudRate(line.baudRate);
    port_.setDataBits(line.dataBits);
    port_.setParity(line.parity);
    port_.setStopBits(line.stopBits);
    port_.setFlowControl(line.flowControl);
    if (!port_.open(QIODevice::ReadWrite))
        throw IOException(port_.errorString(), int(port_.error()));
    // Opening raises DTR and RTS; the settings say what they are to be. A
    // pseudo-terminal or an adapter without the lines refuses, which changes
    // nothing for the link.
    port_.setDataTerminalReady(settings_.dataTerminalReady);
    if (!settings_.cts)
        port_.setRequestToSend(settings_.requestToSend);
    port_.clearError();
    pending_.clear();
    searched_ = 0;
}

void SerialConnection::Close()
{
    flushAndClose();
}

void SerialConnection::flushAndClose()
{
    if (!port_.isOpen())
        return;
    quiet_ = true;
    // The device may take the bytes in several portions (a full output
    // buffer): wait for each until all have left or the time is up.
    const QDeadlineTimer deadline(kCloseFlushMs);
    while (port_.bytesToWrite() > 0 && !deadline.hasExpired()) {
        port_.flush();
        if (port_.bytesToWrite() > 0 && !port_.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    port_.close();
    quiet_ = false;
}

bool SerialConnection::Write(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    if (bytes.isEmpty())
        return true;
    const qint64 queued = port_.write(bytes);
    // Hand the bytes to the operating system now rather than on the next
    // turn of the event loop: a stop line must not wait.
    port_.flush();
    return queued == bytes.size();
}

qsizetype SerialConnection::LookAheadIndexOf(const QByteArray& needle)
{
    const qsizetype from = std::max<qsizetype>(0, searched_ - (needle.size() - 1));
    const qsizetype at = pending_.indexOf(needle, from);
    searched_ = at >= 0 ? at : pending_.size();
    return at;
}

QString SerialConnection::ReadAll()
{
    const QString text = QString::fromLatin1(pending_);
    pending_.clear();
    searched_ = 0;
    return text;
}

void SerialConnection::onReadyRead()
{
    pending_.append(port_.readAll());
    Q_EMIT DataReceived();
}

namespace {
// Whether the line behind the descriptor is gone (an unplugged adapter hangs
// its terminal up).
bool hungUp(qintptr fd)
{
    pollfd p{int(fd), POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
}  // namespace

void SerialConnection::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || quiet_)
        return;
    if (error == QSerialPort::NotOpenError && !port_.isOpen())
        return;
    if (error == QSerialPort::ResourceError && !hungUp(port_.handle())) {
        // The device takes no more bytes for now (its output buffer is
        // full). Qt keeps them and sends them as soon as it takes more: not
        // an error of the connection.
        port_.clearError();
        return;
    }
    const IOException e(port_.errorString(), int(error));
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        // The device is gone. Qt keeps the port open and repeats the error as
        // fast as it can; closing it here ends that, once.
        quiet_ = true;
        port_.close();
        quiet_ = false;
    }
    port_.clearError();
    Q_EMIT Error(e);
}

void SerialConnection::WindowEnded()
{
    flushAndClose();
}
