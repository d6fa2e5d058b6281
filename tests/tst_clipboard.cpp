// Fetching the text to paste (toolkit/Clipboard.h). Off X (CTest runs this
// offscreen) only the clipboard of this process and the seam are there. The
// rest needs a real X server: tests/clipboard_x11_test.sh runs this program
// under Xvfb, where another X client of the test's own (Owner, below) owns
// CLIPBOARD or PRIMARY and answers well, in parts, strangely or never.

#include "TestSupport.h"
#include "toolkit/Clipboard.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace {

bool OnX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#define REQUIRE_X()                                                                    \
    do {                                                                               \
        if (!OnX())                                                                    \
            QSKIP("needs a real X server: run tests/clipboard_x11_test.sh BUILD_DIR"); \
    } while (false)

qsizetype EntriesIn(const char* dir)
{
    return QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// Another X client that owns a selection, on an X connection and a thread of
// its own, until it is destroyed (or vanishes by itself).
class Owner {
public:
    enum Way {
        Utf8,               // UTF8_STRING, the bytes in one property; refuses anything else
        StringOnly,         // refuses UTF8_STRING; STRING, the bytes in one property
        Utf8AsString,       // answers UTF8_STRING with the bytes typed STRING
        Incr,               // UTF8_STRING in parts of `part` bytes (INCR)
        Hung,               // never answers
        HungMidIncr,        // INCR: two parts, then nothing more
        VanishesMidIncr,    // INCR: one part, then its connection closes
        Refuses,            // refuses every target
        NotText,            // answers every target with a property of type ATOM
        NamesNoAtom,        // answers with a property name that is no atom
        DestroysRequestor,  // destroys the window that asked, answers nothing
    };

    Owner(const char* selection, Way way, QByteArray bytes = {}, qsizetype part = 256 * 1024)
        : way_(way), bytes_(std::move(bytes)), part_(part)
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            qFatal("the selection owner cannot connect to the X server");
        maxPut_ = std::min<qsizetype>(qsizetype(xcb_get_maximum_request_length(c_)) * 4 - 64, 4 << 20);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = Atom(selection);
        utf8_ = Atom("UTF8_STRING");
        incr_ = Atom("INCR");
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr), &free);
        if (!owner || owner->owner != window_)
            qFatal("the test's client could not take the selection");
        stop_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Owner()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // The targets asked for, in order.
    QList<QByteArray> Asked()
    {
        std::lock_guard hold(lock_);
        return asked_;
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        qsizetype offset = 0;
        int parts = 0;
    };

    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr), &free);
        return r ? r->atom : XCB_NONE;
    }

    QByteArray AtomName(xcb_atom_t atom)
    {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> r(
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr), &free);
        return r ? QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
                 : QByteArray::number(atom);
    }

    // Writes a property of format 8, in as many requests as its size needs.
    void Put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const char* data, qsizetype size)
    {
        qsizetype at = 0;
        do {
            const qsizetype n = std::min(size - at, maxPut_);
            xcb_change_property(c_, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w, property, type, 8,
                                uint32_t(n), data + at);
            at += n;
        } while (at < size);
    }

    void Notify(const xcb_selection_request_event_t* r, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n = {};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = property;
        char event[32] = {};  // an event is sent as 32 bytes
        memcpy(event, &n, sizeof n);
        xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, event);
    }

    void Answer(const xcb_selection_request_event_t* r)
    {
        {
            const QByteArray name = AtomName(r->target);
            std::lock_guard hold(lock_);
            asked_.append(name);
        }
        const xcb_atom_t property = r->property != XCB_NONE ? r->property : r->target;
        const bool utf8 = r->target == utf8_;
        switch (way_) {
        case Hung:
            return;
        case DestroysRequestor:
            xcb_destroy_window(c_, r->requestor);
            return;
        case Refuses:
            return Notify(r, XCB_NONE);
        case NamesNoAtom:
            return Notify(r, 0x1fffffff);
        case NotText: {
            const uint32_t atom = utf8_;
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 1, &atom);
            return Notify(r, property);
        }
        case Utf8:
        case Utf8AsString:
            if (!utf8)
                return Notify(r, XCB_NONE);
            Put(r->requestor, property, way_ == Utf8 ? utf8_ : xcb_atom_t(XCB_ATOM_STRING), bytes_.constData(),
                bytes_.size());
            return Notify(r, property);
        case StringOnly:
            if (r->target != XCB_ATOM_STRING)
                return Notify(r, XCB_NONE);
            Put(r->requestor, property, XCB_ATOM_STRING, bytes_.constData(), bytes_.size());
            return Notify(r, property);
        case Incr:
        case HungMidIncr:
        case VanishesMidIncr: {
            if (!utf8)
                return Notify(r, XCB_NONE);
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c_, r->requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = uint32_t(bytes_.size());
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, incr_, 32, 1, &size);
            transfers_.push_back({r->requestor, property});
            return Notify(r, property);
        }
        }
    }

    // The requestor deleted the property: the next part, or the empty one
    // that ends the transfer. False when the client vanishes instead.
    bool NextPart(const xcb_property_notify_event_t* e)
    {
        for (auto t = transfers_.begin(); t != transfers_.end(); ++t) {
            if (t->requestor != e->window || t->property != e->atom)
                continue;
            if (way_ == HungMidIncr && t->parts == 2)
                return true;
            if (way_ == VanishesMidIncr && t->parts == 1)
                return false;
            const qsizetype n = std::min(part_, bytes_.size() - t->offset);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t->requestor, t->property, utf8_, 8, uint32_t(n),
                                bytes_.constData() + t->offset);
            t->offset += n;
            ++t->parts;
            if (n == 0)
                transfers_.erase(t);
            return true;
        }
        return true;
    }

    void Serve()
    {
        for (bool live = true; live;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST)
                    Answer(reinterpret_cast<xcb_selection_request_event_t*>(e));
                if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    if (p->state == XCB_PROPERTY_DELETE)
                        live = NextPart(p);
                }
                free(e);
                xcb_flush(c_);
            }
            if (!live || xcb_connection_has_error(c_))
                break;
            pollfd fds[] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stop_, POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents != 0)
                break;
        }
        xcb_disconnect(c_);
    }

    const Way way_;
    const QByteArray bytes_;
    const qsizetype part_;
    xcb_connection_t* c_ = nullptr;
    qsizetype maxPut_ = 0;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t utf8_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    std::vector<Transfer> transfers_;
    int stop_ = -1;
    std::thread thread_;
    std::mutex lock_;
    QList<QByteArray> asked_;
};

// One fetch and its answer.
struct Fetched {
    int calls = 0;
    bool synchronous = false;
    std::optional<QString> text;
    qint64 ms = -1;  // from the call to the answer
    int beepsBefore = -1;
};

// Measures the longest time between two turns of a 10 ms timer.
class GapMeter {
public:
    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(10);
    }
    qint64 Longest() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Fetches from the clipboard and destroys the context at once; how often
// `done` ran in the 50 ms that follow.
int CallsAfterTheContextDied()
{
    int calls = 0;
    auto* context = new QObject;
    FetchClipboardText(QClipboard::Clipboard, context, [&](std::optional<QString>) { ++calls; });
    delete context;
    QTest::qWait(50);
    return calls;
}

QString AllLatin1()
{
    QString s;
    for (int c = 0; c < 256; ++c)
        s.append(QChar(c));
    return s;
}

// About `bytes` bytes of UTF-8 text: lines with characters of one, two,
// three and four bytes and all three line ends.
QString Sample(qsizetype bytes)
{
    const QString line = QStringLiteral("Zeile %1: Grüße, €100, 水, ") + QString::fromUcs4(U"\U0001D11E\U0001F600") +
                         QStringLiteral(" RPM=1200");
    const QString ends[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    QString s;
    s.reserve(bytes);
    for (int n = 0; s.size() * 5 / 4 < bytes; ++n)
        s += line.arg(n) + ends[n % 3];
    return s;
}

}  // namespace

class TestClipboard : public QObject {
    Q_OBJECT

private:
    SeamRecorder* seams_ = nullptr;
    qsizetype threads_ = 0;
    qsizetype fds_ = 0;

    // Fetches and waits for the answer (or until `waitMs` has passed).
    Fetched Fetch(QClipboard::Mode mode, int waitMs = 3 * kClipboardAnswerMs)
    {
        Fetched f;
        QObject context;
        QElapsedTimer clock;
        clock.start();
        FetchClipboardText(mode, &context, [&](std::optional<QString> text) {
            ++f.calls;
            f.text = std::move(text);
            f.ms = clock.elapsed();
            f.beepsBefore = seams_->Beeps();
        });
        f.synchronous = f.calls != 0;
        WaitFor([&] { return f.calls != 0; }, waitMs);
        QTest::qWait(20);  // an answer given twice would come now
        return f;
    }

private Q_SLOTS:
    void init()
    {
        seams_ = new SeamRecorder;
        threads_ = EntriesIn("/proc/self/task");
        fds_ = EntriesIn("/proc/self/fd");
    }

    void cleanup()
    {
        delete seams_;
        seams_ = nullptr;
        // No fetch leaves a thread or an X connection behind.
        QTRY_COMPARE_WITH_TIMEOUT(EntriesIn("/proc/self/task"), threads_, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(EntriesIn("/proc/self/fd"), fds_, 3000);
    }

    // What this process offers itself is read from QClipboard, never through
    // the X server from another thread: the window's thread busy for longer
    // than an owner may take cannot make it fail. The answer comes later.
    void ownTextIsReadHere_data()
    {
        QTest::addColumn<QClipboard::Mode>("mode");
        QTest::newRow("clipboard") << QClipboard::Clipboard;
        QTest::newRow("selection") << QClipboard::Selection;
    }
    void ownTextIsReadHere()
    {
        QFETCH(QClipboard::Mode, mode);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection() && mode == QClipboard::Selection)
            QSKIP("no selection on this platform");
        const QString text = QStringLiteral("ours: ") + AllLatin1() + QString::fromUcs4(U"\U0001F600\r\n");
        clipboard->setText(text, mode);
        Fetched f;
        QObject context;
        FetchClipboardText(mode, &context, [&](std::optional<QString> t) {
            ++f.calls;
            f.text = std::move(t);
        });
        QCOMPARE(f.calls, 0);
        QThread::msleep(kClipboardAnswerMs + 300);
        QVERIFY(WaitFor([&] { return f.calls != 0; }));
        QTest::qWait(20);
        QCOMPARE(f.calls, 1);
        QCOMPARE(f.text, std::optional<QString>(text));
        QCOMPARE(seams_->Beeps(), 0);
        clipboard->clear(mode);
    }

    // A context destroyed before the answer: the answer is never given.
    void noAnswerAfterTheContextDied()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("gone"));
        QCOMPARE(CallsAfterTheContextDied(), 0);
        QGuiApplication::clipboard()->clear();
    }

    // The seam stands in for the owner: its answer, even one given at once,
    // reaches `done` later, and not after the context died.
    void seamAnswersLater()
    {
        Platform::seams().fetchClipboardText = [](QClipboard::Mode mode, auto answer) {
            answer(mode == QClipboard::Selection ? QStringLiteral("sel") : QStringLiteral("clip"));
        };
        const Fetched f = Fetch(QClipboard::Selection);
        QVERIFY(!f.synchronous);
        QCOMPARE(f.calls, 1);
        QCOMPARE(f.text, std::optional<QString>(QStringLiteral("sel")));
        QCOMPARE(CallsAfterTheContextDied(), 0);
    }

    // The text another X client hands over arrives exactly as it was meant,
    // by the type the owner gave it: Latin-1 for STRING, UTF-8 for
    // UTF8_STRING (malformed bytes as U+FFFD), NULs and every line end kept,
    // parts of an INCR transfer joined where they split a character.
    void textArrivesExactly_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("part");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<QByteArray>>("asked");

        const QList<QByteArray> utf8Only{"UTF8_STRING"};
        const QList<QByteArray> bothAsked{"UTF8_STRING", "STRING"};
        QByteArray latin1(256, '\0');
        for (int c = 0; c < 256; ++c)
            latin1[c] = char(c);
        QTest::newRow("every Latin-1 value as STRING")
            << int(Owner::StringOnly) << latin1 << qsizetype(0) << AllLatin1() << bothAsked;

        const QString mixed =
            QStringLiteral("a\r\nb\rc\nd\r\n\r\n€ 水 ") + QString::fromUcs4(U"\U0001D11E\U0001F600\n");
        QTest::newRow("UTF-8 beyond the BMP, CR LF, CR, LF")
            << int(Owner::Utf8) << mixed.toUtf8() << qsizetype(0) << mixed << utf8Only;
        const QString big = Sample(300 * 1024);
        QTest::newRow("INCR in parts of 4093 bytes")
            << int(Owner::Incr) << big.toUtf8() << qsizetype(4093) << big << utf8Only;
        QTest::newRow("UTF8_STRING answered as STRING") << int(Owner::Utf8AsString) << QByteArray("caf\xe9 \xb5")
                                                        << qsizetype(0) << QStringLiteral("café µ") << utf8Only;
        QTest::newRow("malformed UTF-8") << int(Owner::Utf8)
                                         << QByteArray("a\xff"
                                                       "b\xc3")
                                         << qsizetype(0) << QStringLiteral("a\uFFFDb\uFFFD") << utf8Only;
        QTest::newRow("NULs") << int(Owner::Utf8) << QByteArray("\0a\0b\0", 5) << qsizetype(0)
                              << QString::fromUtf16(u"\0a\0b\0", 5) << utf8Only;
    }
    void textArrivesExactly()
    {
        REQUIRE_X();
        QFETCH(int, way);
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, part);
        QFETCH(QString, expected);
        QFETCH(QList<QByteArray>, asked);
        Owner owner("CLIPBOARD", Owner::Way(way), bytes, part ? part : 256 * 1024);
        const Fetched f = Fetch(QClipboard::Clipboard);
        QVERIFY(!f.synchronous);
        QCOMPARE(f.calls, 1);
        QVERIFY(f.text);
        QCOMPARE(f.text->size(), expected.size());
        QCOMPARE(*f.text, expected);
        QCOMPARE(owner.Asked(), asked);
        QCOMPARE(seams_->Beeps(), 0);
    }

    // Nothing to paste, and no alert, when nobody owns the selection or its
    // owner offers no text.
    void nothingToPaste_data()
    {
        QTest::addColumn<int>("way");  // -1: no owner
        QTest::addColumn<QList<QByteArray>>("asked");
        QTest::newRow("no owner") << -1 << QList<QByteArray>{};
        QTest::newRow("refuses all") << int(Owner::Refuses) << QList<QByteArray>{"UTF8_STRING", "STRING"};
        QTest::newRow("answers with no text") << int(Owner::NotText) << QList<QByteArray>{"UTF8_STRING", "STRING"};
    }
    void nothingToPaste()
    {
        REQUIRE_X();
        QFETCH(int, way);
        QFETCH(QList<QByteArray>, asked);
        std::optional<Owner> owner;
        if (way >= 0)
            owner.emplace("PRIMARY", Owner::Way(way));
        const Fetched f = Fetch(QClipboard::Selection);
        QCOMPARE(f.calls, 1);
        QCOMPARE(f.text, std::nullopt);
        QVERIFY2(f.ms < kClipboardAnswerMs / 2, qPrintable(QString::number(f.ms)));
        QCOMPARE(seams_->Beeps(), 0);
        if (owner)
            QCOMPARE(owner->Asked(), asked);
    }

    // An owner that does not answer in time, stalls between parts, vanishes
    // or breaks the exchange: nothing is pasted, the alert sounds once
    // (before the answer), and the window's thread is never held. An owner
    // that does not answer is given kClipboardAnswerMs; an X error or our
    // window destroyed ends the fetch at once.
    void ownerFails_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("earliestMs");
        QTest::addColumn<int>("latestMs");
        const int late = kClipboardAnswerMs + 500;
        QTest::newRow("hung") << int(Owner::Hung) << kClipboardAnswerMs - 10 << late;
        QTest::newRow("hung mid-INCR") << int(Owner::HungMidIncr) << kClipboardAnswerMs - 10 << late;
        QTest::newRow("vanishes mid-INCR") << int(Owner::VanishesMidIncr) << kClipboardAnswerMs - 10 << late;
        QTest::newRow("names no atom") << int(Owner::NamesNoAtom) << 0 << kClipboardAnswerMs / 2;
        QTest::newRow("destroys the requestor") << int(Owner::DestroysRequestor) << 0 << kClipboardAnswerMs / 2;
    }
    void ownerFails()
    {
        REQUIRE_X();
        QFETCH(int, way);
        QFETCH(int, earliestMs);
        QFETCH(int, latestMs);
        Owner owner("CLIPBOARD", Owner::Way(way), Sample(64 * 1024).toUtf8(), 1000);
        GapMeter gaps;
        const Fetched f = Fetch(QClipboard::Clipboard);
        const qint64 held = gaps.Longest();
        QCOMPARE(f.calls, 1);
        QCOMPARE(f.text, std::nullopt);
        QCOMPARE(f.beepsBefore, 1);
        QCOMPARE(seams_->Beeps(), 1);
        QVERIFY2(f.ms >= earliestMs && f.ms <= latestMs, qPrintable(QStringLiteral("%1 ms").arg(f.ms)));
        qInfo("answered after %lld ms; the window's thread was never held longer than %lld ms", f.ms, held);
        QVERIFY2(held < 250, qPrintable(QStringLiteral("held %1 ms").arg(held)));
    }

    // Our own X connection fails (the server takes no more clients): the
    // paste is given up with the alert, at once.
    void connectionFails()
    {
        REQUIRE_X();
        Owner owner("CLIPBOARD", Owner::Utf8, "text");
        std::vector<xcb_connection_t*> taken;
        for (int i = 0; i < 4096; ++i) {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const bool failed = xcb_connection_has_error(c);
            if (failed) {
                xcb_disconnect(c);
                break;
            }
            taken.push_back(c);
        }
        const Fetched f = Fetch(QClipboard::Clipboard);
        for (xcb_connection_t* c : taken)
            xcb_disconnect(c);
        QVERIFY2(taken.size() < 4096, "the X server never refused a client");
        QCOMPARE(f.calls, 1);
        QCOMPARE(f.text, std::nullopt);
        QCOMPARE(seams_->Beeps(), 1);
        QVERIFY2(f.ms < kClipboardAnswerMs / 2, qPrintable(QString::number(f.ms)));
    }

    // The owner is asked on the display Qt uses, whatever DISPLAY says now.
    void asksOnTheDisplayQtUses()
    {
        REQUIRE_X();
        Owner owner("CLIPBOARD", Owner::Utf8, "on Qt's display");
        const QByteArray display = qgetenv("DISPLAY");
        const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
        qputenv("DISPLAY", ":32767");
        const Fetched f = Fetch(QClipboard::Clipboard);
        QCOMPARE(f.text, std::optional<QString>(QStringLiteral("on Qt's display")));
        QCOMPARE(seams_->Beeps(), 0);
    }

    // Fetches under way at once each get their own answer, once: a hung
    // owner of the clipboard holds up none of the fetches of the selection.
    void fetchesAtOnce()
    {
        REQUIRE_X();
        Owner hung("CLIPBOARD", Owner::Hung);
        const QString text = Sample(20 * 1024);
        Owner answering("PRIMARY", Owner::Incr, text.toUtf8(), 3000);
        QList<Fetched> fetched(6);
        std::vector<std::unique_ptr<QObject>> contexts;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < fetched.size(); ++i) {
            contexts.push_back(std::make_unique<QObject>());
            Fetched& f = fetched[i];
            FetchClipboardText(i % 3 == 0 ? QClipboard::Clipboard : QClipboard::Selection, contexts.back().get(),
                               [&f, &clock](std::optional<QString> t) {
                                   ++f.calls;
                                   f.text = std::move(t);
                                   f.ms = clock.elapsed();
                               });
        }
        QVERIFY(WaitFor([&] { return std::all_of(fetched.begin(), fetched.end(), [](auto& f) { return f.calls; }); },
                        3 * kClipboardAnswerMs));
        QTest::qWait(50);
        for (int i = 0; i < fetched.size(); ++i) {
            QCOMPARE(fetched[i].calls, 1);
            if (i % 3 == 0) {
                QCOMPARE(fetched[i].text, std::nullopt);
            } else {
                QCOMPARE(fetched[i].text, std::optional<QString>(text));
                QVERIFY2(fetched[i].ms < kClipboardAnswerMs / 2, qPrintable(QString::number(fetched[i].ms)));
            }
        }
        QCOMPARE(seams_->Beeps(), 2);
    }

    // A context destroyed while its fetch waits on a hung owner: `done` is
    // never called, nothing sounds, and the fetch ends with it (cleanup()
    // finds its thread and connection gone well before the owner's time).
    void contextDiesWhileTheOwnerHangs()
    {
        REQUIRE_X();
        Owner owner("CLIPBOARD", Owner::Hung);
        int calls = 0;
        auto* context = new QObject;
        FetchClipboardText(QClipboard::Clipboard, context, [&](std::optional<QString>) { ++calls; });
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        delete context;
        QVERIFY(WaitFor([&] { return EntriesIn("/proc/self/task") == threads_ + 1; }, 3000));  // the owner's
        QVERIFY2(clock.elapsed() < kClipboardAnswerMs / 2, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(kClipboardAnswerMs);
        QCOMPARE(calls, 0);
        QCOMPARE(seams_->Beeps(), 0);
    }

    // The application quits with a fetch under way: it ends at once and
    // cleanly (no crash, no leak in the sanitizer build), and never answers.
    void quitWithAFetchUnderWay_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("hung") << int(Owner::Hung);
        QTest::newRow("hung mid-INCR") << int(Owner::HungMidIncr);
    }
    void quitWithAFetchUnderWay()
    {
        REQUIRE_X();
        QFETCH(int, way);
        Owner owner("CLIPBOARD", Owner::Way(way), Sample(64 * 1024).toUtf8(), 1000);
        QProcess probe;
        probe.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/paste_at_quit"));
        probe.setArguments({QStringLiteral("300")});
        probe.start();
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray out = probe.readAllStandardOutput();
        const QByteArray err = probe.readAllStandardError();
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, (out + err).constData());
        const qsizetype at = out.indexOf("ended after ");
        QVERIFY2(at >= 0, (out + err).constData());
        const int endedMs = out.mid(at + 12).split(' ').first().toInt();
        qInfo("quitting with a fetch under way took %d ms", endedMs);
        QVERIFY2(endedMs < kClipboardAnswerMs / 2, (out + err).constData());
    }

    // Large texts, in one property and in INCR parts: exact, and how long
    // they take from the call to the answer.
    void largeTexts_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<int>("way");
        for (int mb : {1, 10}) {
            QTest::addRow("%d MB in one property", mb) << mb << int(Owner::Utf8);
            QTest::addRow("%d MB by INCR, parts of 256 KB", mb) << mb << int(Owner::Incr);
        }
    }
    void largeTexts()
    {
        REQUIRE_X();
        QFETCH(int, megabytes);
        QFETCH(int, way);
        const QString text = Sample(qsizetype(megabytes) << 20);
        const QByteArray bytes = text.toUtf8();
        Owner owner("CLIPBOARD", Owner::Way(way), bytes, 256 * 1024);
        GapMeter gaps;
        const Fetched f = Fetch(QClipboard::Clipboard, 20000);
        const qint64 held = gaps.Longest();
        QCOMPARE(f.calls, 1);
        QVERIFY(f.text);
        QCOMPARE(f.text->size(), text.size());
        QVERIFY(*f.text == text);
        QCOMPARE(seams_->Beeps(), 0);
        qInfo("%.1f MiB: %lld ms from the call to the answer; the window's thread was never held longer than %lld ms",
              double(bytes.size()) / (1 << 20), f.ms, held);
    }
};

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
