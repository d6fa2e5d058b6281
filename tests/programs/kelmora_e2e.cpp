// The real program for the end-to-end test under an X server:
//   kelmora_e2e <device path>
// runs the same start-up as the product, with one difference: the serial
// device list holds a single device, "ttyE2E0", opened at <device path> (the
// test's pseudo-terminal). The test drives it with real X key and mouse
// events; to let it aim, the program tells on stdout, one line each:
//   window <class> <X window id> shown|hidden  (its own windows and dialogs)
//   control <class> <name> <x> <y> <w> <h>     (named controls, relative to the window)
//   menubar <class> <title> <x> <y> <w> <h>    (menu titles, relative to the window)
//   caption <class> <name> <caption>           (button captions, as they change)
//   text <class> <name> <text>                 (text fields, as they change)
//   devices <row count> <selected row> <selected text>
//   focus <class> <name>
//   menu <title> shown|hidden
//   item <menu title> <item text> <x> <y> <w> <h>  (open menu's items, on the screen)
//   message <text>                             (a message box's text, as it is shown)
// and takes commands on stdin, one a line:
//   device <path>   the device "ttyE2E0" is at <path> from now on (a new pty
//                   after the test pulled the old one away)
//   ping <n>        answered by "pong <n>": the event loop is turning
//   textof <class> <name>  answered by "textof <class> <name> <text>": the
//                   text of a text field or text area of a live window, with
//                   backslash, CR and LF written as \\, \r and \n
//   view <n> <class> <name>  answered by "view <n> key=value ..." for a text
//                   area of a live window: cursor= the paragraph of its
//                   cursor, first= and last= the first and last paragraphs
//                   in view (partly or wholly), inview= 1 when the cursor is
//                   wholly within the visible rows, pending= 1 while text is
//                   still on its way in, length= the length of its text
//   scrollbar <n> <class> <name>  answered by "scrollbar <n> <value>
//                   <maximum> <part>=<x>,<y>,<w>,<h> ..." for the vertical
//                   scroll bar of a text area of a live window, in the
//                   window's coordinates: up and down (the arrows), handle,
//                   above and below (the trough either side of the handle);
//                   "scrollbar <n> -" while the bar is not shown
//   log <n>         answered by "log <n> <scroll value> <scroll maximum>
//                   <pending 0|1> <text length> <bottom>" for the main
//                   window's reply log, where <bottom> is the start of the
//                   lowest non-empty paragraph wholly in view ("-" for none)
//   logtext <n> <path>  writes the reply log's text to <path> as UTF-8,
//                   answered by "logtext <n> <text length>"
//   turns <n>       answered by "turns <n> <ms>": the longest turn of the
//                   event loop since the last "turns" (a 5 ms timer measures
//                   it from the first "turns" on)
//   state <n>       answered by "state <n> key=value ...": active= the active
//                   window's class, focus= <class>/<name> of the focused
//                   control, popup= the open menu's title, connect= the
//                   Connect button's caption, welcome= and countdown= the
//                   modes (0 off, 1 single, 2 repeating) of the timers that
//                   send on their own (- for a window that is not there),
//                   digits= the countdown's hhmmss, disabled= the disabled
//                   controls of the open windows (<class>/<name>, comma-separated),
//                   buttons= the mouse buttons Qt takes as held, drags= the
//                   drags under way, access= the access keys (lower case) of
//                   the enabled items of the open menu (- for none)
//   barrier <n>     answered by "barrier <n> armed"; the next press of the
//                   Pause key is then answered by "state <n> ...", once every
//                   X event the test sent before that key has been delivered.
//                   The program has no use for Pause: it is taken here and
//                   goes no further.
// Nothing here changes how the program reacts to input.

#include "TestSupport.h"
#include "app/Startup.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/TextArea.h"
#include "toolkit/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDrag>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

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

QString stateLine(const QString& n);

// The number of the barrier that the next Pause key answers, if any.
QString armedBarrier;

// Reports windows as they are shown and hidden, with the places of their
// buttons, and, as they change, their text fields, the main window's device
// list and the open menus.
class Reporter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Pause) {
            if (e->type() == QEvent::KeyPress && !armedBarrier.isEmpty()) {
                say(stateLine(armedBarrier));
                armedBarrier.clear();
            }
            return true;
        }
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                if (e->type() == QEvent::Show)
                    reportMenu(menu);
                else
                    say(QStringLiteral("menu %1 hidden").arg(menu->title().remove(QLatin1Char('&'))));
            }
            if (w->isWindow() && (w->inherits("DesktopWindow") || qobject_cast<QDialog*>(w))) {
                if (e->type() == QEvent::Show)
                    reportShown(w);
                else
                    say(QStringLiteral("window %1 %2 hidden").arg(className(w)).arg(w->winId()));
            }
        }
        return false;
    }

    // Button captions change without an event of their own: they are
    // looked at a few times a second.
    void reportCaptions()
    {
        captions_.removeIf([](const auto& c) { return c.first.isNull(); });
        for (auto& [b, seen] : captions_) {
            if (b->text() != seen) {
                seen = b->text();
                say(QStringLiteral("caption %1 %2 %3").arg(className(b), b->objectName(), seen));
            }
        }
    }

private:
    static QString rect(const QRect& r)
    {
        return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    static void reportMenu(QMenu* menu)
    {
        const QString title = menu->title().remove(QLatin1Char('&'));
        say(QStringLiteral("menu %1 shown").arg(title));
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QRect g = menu->actionGeometry(a);
            say(QStringLiteral("item %1 %2 %3")
                    .arg(title, a->text().remove(QLatin1Char('&')).remove(QLatin1Char(' ')),
                         rect(QRect(menu->mapToGlobal(g.topLeft()), g.size()))));
        }
    }

    void reportShown(QWidget* w)
    {
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")) || c->isWindow())
                continue;
            say(QStringLiteral("control %1 %2 %3")
                    .arg(className(w), c->objectName(), rect(QRect(c->mapTo(w, QPoint(0, 0)), c->size()))));
            if (auto* b = qobject_cast<QAbstractButton*>(c); b && watch(b))
                captions_.append({b, b->text()});
        }
        if (auto* bar = w->findChild<QMenuBar*>()) {
            for (QAction* a : bar->actions()) {
                const QRect g = bar->actionGeometry(a);
                say(QStringLiteral("menubar %1 %2 %3")
                        .arg(className(w), a->text().remove(QLatin1Char('&')),
                             rect(QRect(bar->mapTo(w, g.topLeft()), g.size()))));
            }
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
        if (auto* box = qobject_cast<QMessageBox*>(w))
            say(QStringLiteral("message %1").arg(box->text()));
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
    QList<std::pair<QPointer<QAbstractButton>, QString>> captions_;
};

// The text of a text field or text area of the live window of that class.
QString textOf(const QString& windowClass, const QString& name)
{
    for (DesktopWindow* w : DesktopWindow::LiveWindows()) {
        if (QLatin1String(w->metaObject()->className()) != windowClass)
            continue;
        QObject* c = w->ControlByName_(name);
        if (auto* field = qobject_cast<QLineEdit*>(c))
            return field->text();
        if (auto* area = qobject_cast<DesktopTextArea*>(c))
            return area->Text();
    }
    return QString();
}

QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

DesktopTextArea* textAreaOf(const QString& windowClass, const QString& name)
{
    for (DesktopWindow* w : DesktopWindow::LiveWindows())
        if (QLatin1String(w->metaObject()->className()) == windowClass)
            return qobject_cast<DesktopTextArea*>(w->ControlByName_(name));
    return nullptr;
}

// Where a text area's cursor is against the rows in view.
QString viewState(const QString& windowClass, const QString& name)
{
    DesktopTextArea* area = textAreaOf(windowClass, name);
    if (!area)
        return QStringLiteral("-");
    const QRect port = area->viewport()->rect();
    const QRect cursor = area->cursorRect();
    return QStringLiteral("cursor=%1 first=%2 last=%3 inview=%4 pending=%5 length=%6")
        .arg(area->textCursor().blockNumber())
        .arg(area->cursorForPosition(port.topLeft()).blockNumber())
        .arg(area->cursorForPosition(port.bottomLeft()).blockNumber())
        .arg(port.contains(cursor) ? 1 : 0)
        .arg(area->HasPendingText() ? 1 : 0)
        .arg(area->Text().size());
}

// The parts of a text area's vertical scroll bar, for the test to click.
QString scrollBarState(const QString& windowClass, const QString& name)
{
    DesktopTextArea* area = textAreaOf(windowClass, name);
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar || !bar->isVisible())
        return QStringLiteral("-");
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    QString out = QStringLiteral("%1 %2").arg(bar->value()).arg(bar->maximum());
    const std::pair<const char*, QStyle::SubControl> parts[] = {{"up", QStyle::SC_ScrollBarSubLine},
                                                                {"down", QStyle::SC_ScrollBarAddLine},
                                                                {"handle", QStyle::SC_ScrollBarSlider},
                                                                {"above", QStyle::SC_ScrollBarSubPage},
                                                                {"below", QStyle::SC_ScrollBarAddPage}};
    for (const auto& [part, control] : parts) {
        const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, control, bar);
        const QPoint at = bar->mapTo(bar->window(), r.topLeft());
        out += QStringLiteral(" %1=%2,%3,%4,%5")
                   .arg(QLatin1String(part))
                   .arg(at.x())
                   .arg(at.y())
                   .arg(r.width())
                   .arg(r.height());
    }
    return out;
}

// The access keys of the open menu's enabled items, lower case.
QString accessKeys()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QString keys;
    for (const QAction* a : menu ? menu->actions() : QList<QAction*>()) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
            continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
        if (!mnemonic.isEmpty())
            keys += QChar(int(mnemonic[0].key())).toLower();
    }
    return keys.isEmpty() ? QStringLiteral("-") : keys;
}

// Where the main window's reply log stands: its scroll bar, whether text is
// still on its way in, the length of its text, and the lowest non-empty
// paragraph wholly in view.
QString logState()
{
    DesktopTextArea* log = Window1::Window1_()->TextArea1();
    const QScrollBar* bar = log->verticalScrollBar();
    const int height = log->viewport()->height();
    QString bottom = QStringLiteral("-");
    int looked = 0;
    for (QTextBlock b = log->document()->lastBlock(); b.isValid() && looked < 1000; b = b.previous(), ++looked) {
        const QRect top = log->cursorRect(QTextCursor(b));
        if (top.bottom() < 0)
            break;
        QTextCursor end(b);
        end.movePosition(QTextCursor::EndOfBlock);
        if (b.length() > 1 && top.top() >= 0 && log->cursorRect(end).bottom() < height) {
            bottom = b.text().left(40);
            break;
        }
    }
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(bar->value())
        .arg(bar->maximum())
        .arg(log->HasPendingText() ? 1 : 0)
        .arg(log->Text().size())
        .arg(bottom);
}

// The longest turn of the event loop, as a 5 ms timer sees it.
class TurnMeter : public QObject {
public:
    qint64 TakeLongest()
    {
        if (!timer_.isActive()) {
            timer_.setTimerType(Qt::PreciseTimer);
            connect(&timer_, &QTimer::timeout, this, [this] { longest_ = std::max(longest_, clock_.restart()); });
            timer_.start(5);
            clock_.start();
        }
        const qint64 longest = std::max(longest_, clock_.elapsed());
        longest_ = 0;
        return longest;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

QString timerMode(const char* windowKey, const char* timerName)
{
    DesktopWindow* w = DesktopWindow::GetImplicitDesktopWindow_(QLatin1String(windowKey));
    auto* timer = w ? w->findChild<Timer*>(QLatin1String(timerName)) : nullptr;
    return timer ? QString::number(int(timer->RunMode())) : QStringLiteral("-");
}

// What the test's model of the program needs to know at one moment; see the
// head of the file.
QString stateLine(const QString& n)
{
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    QString popup = QStringLiteral("-");
    if (QWidget* p = QApplication::activePopupWidget()) {
        auto* menu = qobject_cast<QMenu*>(p);
        popup = menu ? menu->title().remove(QLatin1Char('&')) : QString::fromLatin1(p->metaObject()->className());
    }
    QString connect = QStringLiteral("-");
    if (DesktopWindow* w1 = DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")))
        if (auto* b = w1->findChild<QAbstractButton*>(QStringLiteral("ConnectButton")))
            connect = b->text();
    using namespace Module2;
    const QString digits = QStringLiteral("%1%2%3%4%5%6").arg(HR1).arg(HR2).arg(MIN1).arg(MIN2).arg(SEC1).arg(SEC2);
    QStringList disabled;
    for (DesktopWindow* w : DesktopWindow::LiveWindows()) {
        for (const QString& name : w->ControlNames()) {
            auto* c = qobject_cast<QWidget*>(w->ControlByName_(name));
            if (c && !c->isEnabled())
                disabled.append(className(w) + QLatin1Char('/') + name);
        }
    }
    // A drag under way keeps every key but Escape (and the stop keys where
    // they go to a window): told so that a lost key can be understood.
    int drags = 0;
    for (QWidget* w : QApplication::allWidgets())
        drags += int(w->findChildren<QDrag*>(Qt::FindDirectChildrenOnly).size());
    return QStringLiteral("state %1 active=%2 focus=%3/%4 popup=%5 connect=%6 welcome=%7 countdown=%8 digits=%9 "
                          "disabled=%10 buttons=%11 drags=%12 access=%13")
        .arg(n, active ? className(active) : QStringLiteral("-"), focus ? className(focus) : QStringLiteral("-"),
             nameOf(focus), popup, connect, timerMode("Window1.Window1", "Welcome"),
             timerMode("Window2.Window2", "Timer1"), digits)
        .arg(disabled.isEmpty() ? QStringLiteral("-") : disabled.join(QLatin1Char(',')))
        .arg(int(QGuiApplication::mouseButtons()))
        .arg(drags)
        .arg(accessKeys());
}

// The test's commands on stdin.
class StdinCommands : public QObject {
public:
    explicit StdinCommands(std::shared_ptr<FakeSerialDevices> devices)
        : devices_(std::move(devices)), notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &StdinCommands::read);
    }

private:
    void read()
    {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier_.setEnabled(false);  // end of input: no more commands
            return;
        }
        pending_.append(chunk, n);
        for (qsizetype lf; (lf = pending_.indexOf('\n')) != -1; pending_.remove(0, lf + 1)) {
            const QString line = QString::fromUtf8(pending_.left(lf));
            const QString arg = line.section(QLatin1Char(' '), 1);
            if (line.startsWith(QLatin1String("device "))) {
                devices_->devices = {SerialDevice(QStringLiteral("ttyE2E0"), arg)};
                say(QStringLiteral("device %1").arg(arg));
            } else if (line.startsWith(QLatin1String("ping "))) {
                say(QStringLiteral("pong %1").arg(arg));
            } else if (line.startsWith(QLatin1String("textof "))) {
                say(QStringLiteral("textof %1 %2")
                        .arg(arg, escaped(textOf(arg.section(QLatin1Char(' '), 0, 0),
                                                 arg.section(QLatin1Char(' '), 1, 1)))));
            } else if (line.startsWith(QLatin1String("view "))) {
                say(QStringLiteral("view %1 %2")
                        .arg(arg.section(QLatin1Char(' '), 0, 0),
                             viewState(arg.section(QLatin1Char(' '), 1, 1), arg.section(QLatin1Char(' '), 2, 2))));
            } else if (line.startsWith(QLatin1String("scrollbar "))) {
                say(QStringLiteral("scrollbar %1 %2")
                        .arg(arg.section(QLatin1Char(' '), 0, 0),
                             scrollBarState(arg.section(QLatin1Char(' '), 1, 1), arg.section(QLatin1Char(' '), 2, 2))));
            } else if (line.startsWith(QLatin1String("log "))) {
                say(QStringLiteral("log %1 %2").arg(arg, logState()));
            } else if (line.startsWith(QLatin1String("logtext "))) {
                const QString text = Window1::Window1_()->TextArea1()->Text();
                QFile file(arg.section(QLatin1Char(' '), 1));
                if (file.open(QIODevice::WriteOnly))
                    file.write(text.toUtf8());
                say(QStringLiteral("logtext %1 %2").arg(arg.section(QLatin1Char(' '), 0, 0)).arg(text.size()));
            } else if (line.startsWith(QLatin1String("turns "))) {
                say(QStringLiteral("turns %1 %2").arg(arg).arg(turns_.TakeLongest()));
            } else if (line.startsWith(QLatin1String("state "))) {
                say(stateLine(arg));
            } else if (line.startsWith(QLatin1String("barrier "))) {
                armedBarrier = arg;
                say(QStringLiteral("barrier %1 armed").arg(arg));
            }
        }
    }

    std::shared_ptr<FakeSerialDevices> devices_;
    QSocketNotifier notifier_;
    QByteArray pending_;
    TurnMeter turns_;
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
    probe.stepRan = [&](const QString& step) {
        static bool installed = false;
        if (installed || !qApp || step != QLatin1String("_MakeDefaultView"))
            return;
        installed = true;
        qApp->installEventFilter(&reporter);
        // Both end with the application.
        (new StdinCommands(devices))->setParent(qApp);
        auto* captions = new QTimer(qApp);
        QObject::connect(captions, &QTimer::timeout, &reporter, [&reporter] { reporter.reportCaptions(); });
        captions->start(50);
        QObject::connect(qApp, &QApplication::focusChanged, &reporter, [](QWidget*, QWidget* now) {
            say(QStringLiteral("focus %1 %2").arg(className(now), nameOf(now)));
        });
    };
    SetStartupProbe(&probe);
    int argc1 = 1;  // the product takes no arguments
    return wWinMain(argc1, argv);
}
