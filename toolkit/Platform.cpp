#include "toolkit/Platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QWindow>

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
    // The box has no parent: its own event loop runs the deferred deletion
    // of any window closed meanwhile (the one in front may be closing as the
    // box opens), and a parent would take the box with it. It still stands
    // in front of that window and blocks every window of the program.
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (QWidget* front = QApplication::activeWindow(); front && front->windowHandle()) {
        box.winId();  // the box's own window, to stand in front of `front`
        box.windowHandle()->setTransientParent(front->windowHandle());
    }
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
