#include "toolkit/Clipboard.h"

#include "toolkit/Platform.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Answer = std::function<void(std::optional<QString>)>;

// The display Qt's own X connection goes to (defined at the end of the file,
// away from the names Xlib's header brings in).
QByteArray QtDisplayName();

// Delivers what the clipboard of this process holds, read now, later on the
// thread of `context`.
void AnswerFromQClipboard(QClipboard::Mode mode, QObject* context, Answer answer)
{
    std::optional<QString> text;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode); data && data->hasText())
        text = data->text();
    QTimer::singleShot(0, context, [answer = std::move(answer), text = std::move(text)] { answer(text); });
}

// ---------------------------------------------------------------------------
// Asking another X client for the text of a selection, as ICCCM lays it down,
// on an X connection of our own (Qt's connection belongs to its event reader).

// What asking the owner came to.
struct Outcome {
    enum Kind {
        Text,     // the owner handed over this text
        Nothing,  // no owner, or it offers no text
        Failed,   // the owner did not answer in time, or the X connection failed
        Stopped,  // nobody waits for the answer any more
    };
    Kind kind = Nothing;
    QString text;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// How much of a property one GetProperty request reads, in 32-bit units: a
// property of many megabytes is read in parts of 4 MB.
constexpr uint32_t kPropertyPartWords = 1u << 20;

// One conversion of a selection to text, on a connection and a window of its
// own: ConvertSelection into a property of that unmapped window, the owner's
// SelectionNotify, then the property read and deleted; a large text comes in
// parts (INCR). UTF8_STRING is asked first; an owner that refuses it is asked
// for STRING (Latin-1).
class SelectionReader {
public:
    SelectionReader(QByteArray display, QClipboard::Mode mode, int stopFd)
        : display_(std::move(display)), mode_(mode), stopFd_(stopFd)
    {
    }
    ~SelectionReader()
    {
        if (c_) {
            if (window_ != XCB_NONE)
                xcb_destroy_window(c_, window_);
            xcb_disconnect(c_);
        }
    }
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    Outcome Read();

private:
    struct Property {
        xcb_atom_t type = XCB_NONE;  // XCB_NONE: there is no such property
        uint8_t format = 0;
        QByteArray bytes;
    };

    Outcome Fail() const { return {stopped_ ? Outcome::Stopped : Outcome::Failed, {}}; }
    bool Connect();
    XcbPtr<xcb_generic_event_t> NextEvent(Clock::time_point deadline);
    bool AwaitNotify(xcb_atom_t& property);
    bool ReadProperty(xcb_atom_t property, Property& out);
    bool ReadIncrements(xcb_atom_t property, Property& out);
    std::optional<QString> Decode(const Property& p) const;
    bool IsOurWindowGone(const xcb_generic_event_t* e) const;

    QByteArray display_;
    QClipboard::Mode mode_;
    int stopFd_;
    bool stopped_ = false;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_ATOM_PRIMARY;
    xcb_atom_t utf8_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
};

Outcome SelectionReader::Read()
{
    if (!Connect())
        return Fail();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
    if (!owner)
        return Fail();
    if (owner->owner == XCB_NONE)
        return {};
    for (const xcb_atom_t target : {utf8_, xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(c_, window_, selection_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        xcb_atom_t property = XCB_NONE;
        if (!AwaitNotify(property))
            return Fail();
        if (property == XCB_NONE)
            continue;  // refused (or the owner has gone meanwhile)
        Property p;
        if (!ReadProperty(property, p))
            return Fail();
        // Reading the INCR property deleted it, which tells the owner to
        // start handing over the parts.
        if (p.type == incr_ && !ReadIncrements(property, p))
            return Fail();
        if (std::optional<QString> text = Decode(p))
            return {Outcome::Text, std::move(*text)};
        // A type that is not text: taken as a refusal.
    }
    return {};
}

bool SelectionReader::Connect()
{
    int screen = 0;
    c_ = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), &screen);
    if (xcb_connection_has_error(c_))
        return false;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
    if (roots.rem == 0)
        return false;
    for (int i = 0; i < screen && roots.rem > 1; ++i)
        xcb_screen_next(&roots);

    // The window is never mapped; it receives the property and the events
    // about it, and tells when another client destroys it.
    window_ = xcb_generate_id(c_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, roots.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

    const char* const names[] = {"CLIPBOARD", "UTF8_STRING", "INCR", "KELMORA_PASTE"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c_, 0, uint16_t(strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)] = {};
    bool ok = true;
    for (size_t i = 0; i < std::size(names); ++i) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        ok = ok && reply;
        atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    if (!ok)
        return false;
    if (mode_ == QClipboard::Clipboard)
        selection_ = atoms[0];
    utf8_ = atoms[1];
    incr_ = atoms[2];
    property_ = atoms[3];
    return true;
}

// The next event, waited for until `deadline`; none when the time is up, the
// connection broke or the fetch was stopped (then stopped_ is set).
XcbPtr<xcb_generic_event_t> SelectionReader::NextEvent(Clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            return XcbPtr<xcb_generic_event_t>(e);
        if (xcb_connection_has_error(c_))
            return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        pollfd fds[] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, int(left)) < 0 && errno != EINTR)
            return nullptr;
        if (fds[1].revents != 0) {
            stopped_ = true;
            return nullptr;
        }
    }
}

bool SelectionReader::IsOurWindowGone(const xcb_generic_event_t* e) const
{
    return (e->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
           reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == window_;
}

// Waits for the owner's SelectionNotify: `property` is where the owner put
// the text, XCB_NONE when it refused. False when it did not answer in time,
// an X error came or the connection broke.
bool SelectionReader::AwaitNotify(xcb_atom_t& property)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kClipboardAnswerMs);
    while (XcbPtr<xcb_generic_event_t> e = NextEvent(deadline)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == 0 || IsOurWindowGone(e.get()))
            return false;
        if (type != XCB_SELECTION_NOTIFY)
            continue;  // the property being written, before the answer
        const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e.get());
        if (n->requestor == window_ && n->selection == selection_) {
            property = n->property;
            return true;
        }
    }
    return false;
}

// Reads the property whole, in parts when it is large, and deletes it (the
// server deletes it with the request that reads its end). False on an X
// error (a property name that is no atom, our window destroyed), a broken
// connection, or a property that changed its type while it was read.
bool SelectionReader::ReadProperty(xcb_atom_t property, Property& out)
{
    out = {};
    for (uint32_t offset = 0;;) {
        xcb_generic_error_t* error = nullptr;
        XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kPropertyPartWords),
            &error));
        std::free(error);
        if (!r)
            return false;
        if (r->type == XCB_NONE)
            return offset == 0;
        const int length = xcb_get_property_value_length(r.get());
        if (offset == 0) {
            out.type = r->type;
            out.format = r->format;
            out.bytes.reserve(qsizetype(length) + qsizetype(r->bytes_after));
        } else if (r->type != out.type || r->format != out.format) {
            return false;
        }
        out.bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())), length);
        if (r->bytes_after == 0)
            return true;
        offset += uint32_t(length) / 4;
    }
}

// An INCR transfer, after its INCR property has been read and deleted: each
// new value of the property is the next part, read and deleted, until an
// empty one. `out` gets the type and all the bytes of the parts. The owner
// may take kClipboardAnswerMs for each part.
bool SelectionReader::ReadIncrements(xcb_atom_t property, Property& out)
{
    out = {};
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kClipboardAnswerMs);
    while (XcbPtr<xcb_generic_event_t> e = NextEvent(deadline)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == 0 || IsOurWindowGone(e.get()))
            return false;
        if (type != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
        if (n->window != window_ || n->atom != property || n->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        Property part;
        if (!ReadProperty(property, part))
            return false;
        if (part.type == XCB_NONE || part.type == incr_)
            continue;  // already read, or the INCR property's own news
        if (part.bytes.isEmpty()) {
            if (out.type == XCB_NONE) {
                out.type = part.type;
                out.format = part.format;
            }
            return true;
        }
        if (out.type == XCB_NONE) {
            out.type = part.type;
            out.format = part.format;
        }
        out.bytes.append(part.bytes);
        deadline = Clock::now() + std::chrono::milliseconds(kClipboardAnswerMs);
    }
    return false;
}

// The text of a property, by its type (whatever was asked for): UTF-8
// (malformed bytes become U+FFFD) or Latin-1. NULs are kept as they came.
std::optional<QString> SelectionReader::Decode(const Property& p) const
{
    if (p.format != 8)
        return std::nullopt;
    if (p.type == utf8_)
        return QString::fromUtf8(p.bytes);
    if (p.type == XCB_ATOM_STRING)
        return QString::fromLatin1(p.bytes);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The fetches under way. Each runs on a thread of its own and hands its answer
// to the thread of its context; a fetch whose context is destroyed, or that is
// still running when the application ends, is stopped and answers nothing.

struct Fetch {
    Fetch() : stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Fetch()
    {
        if (stopFd >= 0)
            close(stopFd);
    }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    void Stop() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stopFd, &one, sizeof one);
    }

    const int stopFd;
    // Both under Fetches::lock: the context while it lives, and the answer
    // until it is given (or dropped, on the context's thread).
    QObject* context = nullptr;
    Answer answer;
    QMetaObject::Connection watch;  // the context's destroyed()
};

struct Fetches {
    std::mutex lock;
    std::condition_variable ended;
    std::list<std::shared_ptr<Fetch>> running;
    // No answers are given while no application is there to take them.
    bool closed = true;
    bool hooked = false;
};

// Never destroyed: a fetch thread that outlives the application (one stuck
// in a call to an X server that does not reply) may still take the lock.
Fetches& fetches()
{
    static Fetches* f = new Fetches;
    return *f;
}

// At the application's end: stops every fetch and waits a little for their
// threads to finish, so that none outlives what it answers to.
void StopAll()
{
    Fetches& f = fetches();
    std::vector<Answer> dropped;
    std::unique_lock hold(f.lock);
    f.closed = true;
    f.hooked = false;
    for (const std::shared_ptr<Fetch>& fetch : f.running) {
        fetch->context = nullptr;
        dropped.push_back(std::move(fetch->answer));
        fetch->Stop();
    }
    f.ended.wait_for(hold, std::chrono::milliseconds(kClipboardAnswerMs), [&] { return f.running.empty(); });
}

// On the fetch's thread, once its X connection is closed.
void Finish(std::shared_ptr<Fetch> fetch, Outcome outcome)
{
    Fetches& f = fetches();
    std::lock_guard hold(f.lock);
    f.running.remove(fetch);
    f.ended.notify_all();
    if (f.closed || !fetch->context || outcome.kind == Outcome::Stopped)
        return;
    if (outcome.kind == Outcome::Failed)
        QMetaObject::invokeMethod(
            qApp, [] { System::Beep(); }, Qt::QueuedConnection);
    std::optional<QString> text;
    if (outcome.kind == Outcome::Text)
        text = std::move(outcome.text);
    QMetaObject::invokeMethod(
        fetch->context,
        [fetch, text = std::move(text)] {
            Answer answer;
            {
                std::lock_guard hold(fetches().lock);
                answer = std::move(fetch->answer);
            }
            QObject::disconnect(fetch->watch);
            if (answer)
                answer(text);
        },
        Qt::QueuedConnection);
}

void AskOwner(QClipboard::Mode mode, QObject* context, Answer answer)
{
    auto fetch = std::make_shared<Fetch>();
    fetch->context = context;
    fetch->answer = std::move(answer);
    fetch->watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Fetch>(fetch)] {
        Answer dropped;
        if (std::shared_ptr<Fetch> fetch = weak.lock()) {
            std::lock_guard hold(fetches().lock);
            fetch->context = nullptr;
            dropped = std::move(fetch->answer);
            fetch->Stop();
        }
    });

    Fetches& f = fetches();
    {
        std::lock_guard hold(f.lock);
        if (!f.hooked) {
            qAddPostRoutine(StopAll);
            f.hooked = true;
            f.closed = false;
        }
        static const bool atExit = (std::atexit(StopAll), true);
        Q_UNUSED(atExit);
        f.running.push_back(fetch);
    }
    auto run = [fetch, display = QtDisplayName(), mode]() mutable {
        Outcome outcome;
        if (fetch->stopFd < 0) {
            outcome.kind = Outcome::Failed;
        } else {
            SelectionReader reader(std::move(display), mode, fetch->stopFd);
            outcome = reader.Read();
        }
        Finish(std::move(fetch), std::move(outcome));
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to ask the owner from: the paste is given up.
        Finish(fetch, {Outcome::Failed, {}});
    }
}

}  // namespace

void FetchClipboardText(QClipboard::Mode mode, QObject* context, std::function<void(std::optional<QString>)> done)
{
    QPointer<QObject> guard(context);
    auto answer = [guard, done = std::move(done)](std::optional<QString> text) {
        if (guard)
            done(std::move(text));
    };
    if (auto& f = Platform::seams().fetchClipboardText) {
        // The seam answers when it likes; the answer is still never given
        // before this call returns.
        f(mode, [guard, answer](std::optional<QString> text) {
            QTimer::singleShot(0, guard ? guard.data() : qApp, [answer, text = std::move(text)] { answer(text); });
        });
        return;
    }
    if (!context)
        return;
    // Off X, and for what this process offers itself, QClipboard answers
    // without waiting on another program.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool ours = mode == QClipboard::Clipboard   ? clipboard->ownsClipboard()
                      : mode == QClipboard::Selection ? clipboard->ownsSelection()
                                                      : true;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || ours) {
        AnswerFromQClipboard(mode, context, std::move(answer));
        return;
    }
    AskOwner(mode, context, std::move(answer));
}

// Xlib's header last: its macros (None, Bool, Status...) would clash with
// the names above. Only DisplayString() is used, a macro that reads the
// Display Qt opened; nothing of libX11 is linked.
#include <X11/Xlib.h>

namespace {
QByteArray QtDisplayName()
{
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display* display = x11->display())
            return QByteArray(DisplayString(display));
    }
    return qgetenv("DISPLAY");
}
}  // namespace
