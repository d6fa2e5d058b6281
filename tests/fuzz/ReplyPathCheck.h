#pragma once
// Drives the reply path of a main window (received bytes -> look-ahead for
// CR LF -> everything buffered appended to the reply log) one read at a
// time, and checks after every read what the log and the connection must
// hold. Shared by the seeded test and the libFuzzer target.
//
// What must hold after each read:
// - the log, followed by the bytes still buffered, is everything received
//   since the log was last cleared, in order (nothing lost, reordered or
//   changed; each byte is one character);
// - the bytes still buffered hold no CR LF pair (a pair releases at once);
// - log and buffer are exactly what a plain model of the rule gives: on each
//   read, the new bytes join the buffer; if the buffer now holds CR LF,
//   all of it moves to the log.

#include "control/Window1.h"

#include <QByteArray>
#include <QString>

class ReplyPathCheck {
public:
    explicit ReplyPathCheck(Window1* w) : connection_(w->SerialConnection1()), log_(w->TextArea1()) { Reset(); }

    // Empties the log and drops what the connection still buffers.
    void Reset()
    {
        log_->SetText(QString());
        connection_->ReadAll();
        released_.clear();
        pending_.clear();
    }

    // The operator's Clear: the log empties, buffered bytes stay buffered.
    void ClearLog()
    {
        log_->SetText(QString());
        released_.clear();
    }

    // One read of `chunk` from the port. Returns what went wrong, or an
    // empty text.
    QString Feed(const QByteArray& chunk)
    {
        pending_ += chunk;
        if (pending_.contains("\r\n")) {
            released_ += pending_;
            pending_.clear();
        }
        connection_->InjectReceivedForTesting(chunk);
        return Verify();
    }

    QString Verify() const
    {
        const QString log = log_->Text();
        const QString buffered = connection_->LookAhead();
        const QString expectedLog = QString::fromLatin1(released_);
        if (buffered.contains(QLatin1String("\r\n")))
            return QStringLiteral("a CR LF pair stayed buffered: %1").arg(hex(buffered));
        if (log + buffered != QString::fromLatin1(released_ + pending_))
            return QStringLiteral("log + buffered is not what was received: first difference at %1")
                .arg(firstDifference(log + buffered, QString::fromLatin1(released_ + pending_)));
        if (log != expectedLog)
            return QStringLiteral("log holds %1 characters, %2 were released; first difference at %3")
                .arg(log.size())
                .arg(expectedLog.size())
                .arg(firstDifference(log, expectedLog));
        if (connection_->BytesAvailable() != pending_.size())
            return QStringLiteral("%1 bytes buffered, %2 expected")
                .arg(connection_->BytesAvailable())
                .arg(pending_.size());
        return QString();
    }

    const QByteArray& Released() const { return released_; }
    const QByteArray& Pending() const { return pending_; }

    static QString hex(const QString& s) { return QString::fromLatin1(s.toLatin1().toHex(' ')); }

private:
    static qsizetype firstDifference(const QString& a, const QString& b)
    {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i)
            if (a[i] != b[i])
                return i;
        return n;
    }

    SerialConnection* connection_;
    DesktopTextArea* log_;
    QByteArray released_;  // what the model says the log holds
    QByteArray pending_;   // what the model says is still buffered
};
