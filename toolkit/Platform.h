#pragma once
// Small platform services the windows call: the modal message box, the
// system alert sound, opening a URL in the browser, and the clock. Each one
// goes through a seam that tests replace to observe it without a modal loop,
// a real browser or the wall clock.

#include <QClipboard>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// A modal message box with the text; returns when the operator closes it.
void MessageBox(const QString& text);

namespace System {
// The system alert sound.
void Beep();
}  // namespace System

// Opens the URL in the default web browser.
void ShowURL(const QString& url);

// The current local date and time.
class DateTime {
public:
    static DateTime Now();
    explicit DateTime(QDateTime dt) : dt_(std::move(dt)) {}
    qint64 Hour() const { return dt_.time().hour(); }
    qint64 Minute() const { return dt_.time().minute(); }
    qint64 Second() const { return dt_.time().second(); }
    qint64 Day() const { return dt_.date().day(); }

private:
    QDateTime dt_;
};

namespace Platform {

struct Seams {
    std::function<void(const QString&)> messageBox;
    std::function<void()> beep;
    std::function<void(const QUrl&)> showUrl;
    std::function<QDateTime()> now;
    // The text of the clipboard or the X selection (Clipboard.h): called
    // with the source and a function to give the answer to, at any time
    // later, on the GUI thread.
    std::function<void(QClipboard::Mode, std::function<void(std::optional<QString>)> answer)> fetchClipboardText;
};

// The seams in force; an empty function means the real service.
Seams& seams();

}  // namespace Platform
