#include "toolkit/Platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace Platform {
Seams& seams()
{
    static Seams s;
    return s;
}
}  // namespace Platform

void MessageBox(const QString& text)
{
    if (auto& f = Platform::seams().messageBox) {
        f(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void System::Beep()
{
    if (auto& f = Platform::seams().beep) {
        f();
        return;
    }
    QApplication::beep();
}

void ShowURL(const QString& url)
{
    const QUrl u(url);
    if (auto& f = Platform::seams().showUrl) {
        f(u);
        return;
    }
    QDesktopServices::openUrl(u);
}

DateTime DateTime::Now()
{
    if (auto& f = Platform::seams().now)
        return DateTime(f());
    return DateTime(QDateTime::currentDateTime());
}
