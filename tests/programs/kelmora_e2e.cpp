// The real program for the end-to-end test under an X server:
//   kelmora_e2e <device path>
// runs the same start-up as the product, with one difference: the serial
// device list holds a single device, "ttyE2E0", opened at <device path> (the
// test's pseudo-terminal). The test drives it with real X key and mouse
// events; to let it aim, the program tells on stdout, one line each:
//   window <class> <X window id> shown|hidden
//   control <class> <name> <x> <y> <w> <h>     (buttons, relative to the window)
//   text <class> <name> <text>                 (text fields, as they change)
//   devices <row count> <selected row> <selected text>
//   focus <class> <name>
//   menu <title> shown
// Nothing here changes how the program reacts to input.

#include "app/Startup.h"
#include "control/Window1.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdio>

namespace {
void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString className(const QWidget* w)
{
    return w ? QString::fromLatin1(w->window()->metaObject()->className()) : QStringLiteral("-");
}

QString nameOf(const QWidget* w)
{
    if (!w)
        return QStringLiteral("-");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Reports windows as they are shown and hidden, with the places of their
// buttons, and, as they change, their text fields, the main window's device
// list and the open menus.
class Reporter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (auto* menu = qobject_cast<QMenu*>(w); menu && e->type() == QEvent::Show)
                say(QStringLiteral("menu %1 shown").arg(menu->title().remove(QLatin1Char('&'))));
            if (w->isWindow() && w->inherits("DesktopWindow")) {
                if (e->type() == QEvent::Show)
                    reportShown(w);
                else
                    say(QStringLiteral("window %1 %2 hidden").arg(className(w)).arg(w->winId()));
            }
        }
        return false;
    }

private:
    void reportShown(QWidget* w)
    {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->objectName().isEmpty())
                continue;
            const QPoint p = b->mapTo(w, QPoint(0, 0));
            say(QStringLiteral("control %1 %2 %3 %4 %5 %6")
                    .arg(className(w), b->objectName())
                    .arg(p.x())
                    .arg(p.y())
                    .arg(b->width())
                    .arg(b->height()));
        }
        for (QLineEdit* field : w->findChildren<QLineEdit*>()) {
            if (field->objectName().isEmpty() || !watch(field))
                continue;
            connect(field, &QLineEdit::textChanged, this, [field](const QString& text) {
                say(QStringLiteral("text %1 %2 %3").arg(className(field), field->objectName(), text));
            });
        }
        if (auto* list = w->findChild<QComboBox*>(QStringLiteral("DevicesPopupMenu"))) {
            if (watch(list)) {
                auto report = [list] {
                    say(QStringLiteral("devices %1 %2 %3")
                            .arg(list->count())
                            .arg(list->currentIndex())
                            .arg(list->currentText().isEmpty() ? QStringLiteral("-") : list->currentText()));
                };
                connect(list, &QComboBox::currentIndexChanged, this, report);
                report();
            }
        }
        say(QStringLiteral("window %1 %2 shown").arg(className(w)).arg(w->winId()));
    }

    // True the first time an object is seen: its signals are connected once.
    bool watch(QObject* o)
    {
        if (watched_.contains(o))
            return false;
        watched_.insert(o);
        connect(o, &QObject::destroyed, this, [this, o] { watched_.remove(o); });
        return true;
    }

    QSet<QObject*> watched_;
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelmora_e2e <device path>\n");
        return 2;
    }
    auto devices = FakeSerialDevices::Install();
    devices->devices = {SerialDevice(QStringLiteral("ttyE2E0"), QString::fromLocal8Bit(argv[1]))};

    Reporter reporter;
    StartupProbe probe;
    // The application exists from the framework's initialisation on; the
    // reporter goes in before the main window is built.
    probe.stepRan = [&reporter](const QString& step) {
        static bool installed = false;
        if (installed || !qApp || step != QLatin1String("_MakeDefaultView"))
            return;
        installed = true;
        qApp->installEventFilter(&reporter);
        QObject::connect(qApp, &QApplication::focusChanged, &reporter, [](QWidget*, QWidget* now) {
            say(QStringLiteral("focus %1 %2").arg(className(now), nameOf(now)));
        });
    };
    SetStartupProbe(&probe);
    int argc1 = 1;  // the product takes no arguments
    return wWinMain(argc1, argv);
}
