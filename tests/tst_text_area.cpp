// The log text area with long lines: a line without a line end for
// hundreds of kilobytes, line ends split across appends where a long line is
// broken into paragraphs, the operator's own edits in and around such a
// line and while a long release is still going in, and pastes of data that
// holds no text into the program's two logs.

#include "TestSupport.h"
#include "control/Window1.h"
#include "timed/Window2.h"
#include "toolkit/Controls.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <deque>
#include <functional>
#include <optional>

namespace {

constexpr qsizetype kCap = DesktopTextArea::kBlockChars;

// Characters of any Latin-1 value but CR and LF.
QString lineChars(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = char16_t(rng.bounded(256));
        s[i] = QChar(c == u'\r' || c == u'\n' ? u'.' : c);
    }
    return s;
}

// The paragraphs a text is shown in: one per line, and one more for every
// further kBlockChars characters of a line (none for a line that fills its
// last paragraph exactly).
int paragraphsOf(const QString& text)
{
    int paragraphs = 0;
    qsizetype line = 0;
    const auto endLine = [&] {
        paragraphs += int(std::max<qsizetype>(1, (line + kCap - 1) / kCap));
        line = 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endLine();
        } else {
            ++line;
        }
    }
    endLine();
    return paragraphs;
}

int longestParagraph(const QTextDocument* doc)
{
    int longest = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length() - 1);
    return longest;
}

// Splits text into appends of random sizes up to `most` characters.
QStringList randomChunks(const QString& text, qsizetype most, quint32 seed)
{
    QRandomGenerator rng(seed);
    QStringList out;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = std::min<qsizetype>(text.size() - at, 1 + rng.bounded(int(most)));
        out << text.mid(at, n);
        at += n;
    }
    return out;
}

// Counts the paints of a widget, and the most appends that came between two
// of them (or after the last).
struct PaintWatch : QObject {
    int paints = 0;
    int appends = 0;      // since the last paint
    int mostAppends = 0;  // between two paints
    void appended() { mostAppends = std::max(mostAppends, ++appends); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            appends = 0;
        }
        return false;
    }
};

struct ShownArea {
    QWidget host;
    DesktopTextArea* area = new DesktopTextArea(&host);

    ShownArea()
    {
        host.resize(480, 320);
        area->setGeometry(10, 10, 400, 200);
    }
    bool show()
    {
        host.show();
        host.activateWindow();
        if (!QTest::qWaitForWindowActive(&host))
            return false;
        area->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget() == area;
    }
    // Shown with the device's text in, the keyboard in the area.
    bool showWith(const QString& log)
    {
        if (!show())
            return false;
        area->AppendText(log);
        return drain() && area->Text() == log;
    }
    // Waits until text on its way is in, the text of pastes the clipboard's
    // owner has answered too (the answer comes on a turn of its own).
    bool drain(int timeoutMs = 60000)
    {
        return WaitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                return !area->HasPendingText();
            },
            timeoutMs);
    }
};

// Stands in for the program that owns the clipboard and the X selection:
// asked for their text, it answers with the text QClipboard holds here (as
// text/plain; none: nothing), or keeps the answers until the test gives
// them. Installed for every test.
struct ClipboardOwner {
    bool keepsAnswers = false;
    QList<QClipboard::Mode> asked;
    std::deque<std::function<void(std::optional<QString>)>> kept;

    void install()
    {
        keepsAnswers = false;
        asked.clear();
        kept.clear();
        Platform::seams().fetchClipboardText = [this](QClipboard::Mode mode,
                                                      std::function<void(std::optional<QString>)> answer) {
            asked << mode;
            if (keepsAnswers) {
                kept.push_back(std::move(answer));
                return;
            }
            const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
            const bool text = data && data->hasFormat(QStringLiteral("text/plain"));
            answer(text ? std::optional<QString>(data->text()) : std::nullopt);
        };
    }
    // Gives the first answer kept; it reaches the area on the next turn.
    void answer(std::optional<QString> text)
    {
        auto give = std::move(kept.front());
        kept.pop_front();
        give(std::move(text));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

ClipboardOwner& clipboardOwner()
{
    static ClipboardOwner owner;
    return owner;
}

// Reaches the paste path the widget has for a paste or a drop, and the data
// it gives for Copy, Cut, a drag and the X selection.
struct PastePath : DesktopTextArea {
    using DesktopTextArea::canInsertFromMimeData;
    using DesktopTextArea::createMimeDataFromSelection;
    using DesktopTextArea::insertFromMimeData;
};

// What Copy, Cut, a drag or the X selection would give now.
QString selectionData(const DesktopTextArea* area)
{
    const std::unique_ptr<QMimeData> data((area->*&PastePath::createMimeDataFromSelection)());
    return data->text();
}

// The operator's paste of the text (Edit > Paste), the clipboard's owner
// answering at once.
void pasteText(DesktopTextArea* area, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    area->paste();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// The operator's paste by the way named: a key, the Edit menu's command,
// the area's own context menu, or a middle click at the end of the text.
void pasteThrough(DesktopTextArea* area, const QString& way)
{
    QWidget* view = area->viewport();
    if (way == QLatin1String("Ctrl+V")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    } else if (way == QLatin1String("Shift+Insert")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::ShiftModifier);
    } else if (way == QLatin1String("Edit > Paste")) {
        QMetaObject::invokeMethod(area, "paste");
    } else if (way == QLatin1String("context menu")) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, view->rect().center(),
                                view->mapToGlobal(view->rect().center()));
        QCoreApplication::sendEvent(view, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QLatin1String("&Paste")) && a->isEnabled())
                a->trigger();
        menu->close();
        QVERIFY(WaitFor([] { return !QApplication::activePopupWidget(); }));
    } else if (way == QLatin1String("middle click")) {
        QTest::mouseClick(view, Qt::MiddleButton, {}, QPoint(view->width() / 2, view->height() - 2));
    } else {
        QFAIL(qPrintable(way));
    }
}

// A log that shows "head", with a Ctrl+V at its end whose text the
// clipboard's owner keeps until the test gives it.
struct AskedPaste : ShownArea {
    ClipboardOwner& owner = clipboardOwner();
    QWidget* keys = nullptr;

    bool ask()
    {
        if (!showWith(QStringLiteral("head\r\n")))
            return false;
        keys = QApplication::focusWidget();
        area->moveCursor(QTextCursor::End);
        owner.keepsAnswers = true;
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        return owner.asked.size() == 1;
    }
};

// Whether the text cursor is in view, whole.
bool cursorShown(const DesktopTextArea* area)
{
    const QRect at = area->cursorRect();
    return at.top() >= 0 && at.bottom() < area->viewport()->height();
}

// Whether some paragraph ends in the first half of a surrogate pair or
// starts with the second half: a character shown as two broken halves.
bool splitsAPair(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        if (!text.isEmpty() && (text.back().isHighSurrogate() || text.front().isLowSurrogate()))
            return true;
    }
    return false;
}

// The characters of Text() before a place in the document.
qsizetype textBefore(DesktopTextArea* area, int position)
{
    const QTextCursor kept = area->textCursor();
    QTextCursor c(area->document());
    c.setPosition(position);
    c.setPosition(0, QTextCursor::KeepAnchor);
    area->setTextCursor(c);
    const qsizetype n = selectionData(area).size();
    area->setTextCursor(kept);
    return n;
}

// The first place in the document with `offset` characters of Text()
// before it.
int placeOf(DesktopTextArea* area, qsizetype offset)
{
    int lo = 0;
    int hi = area->document()->characterCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (textBefore(area, mid) < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Selects the characters of Text() from `anchor` to `cursor`.
void selectText(DesktopTextArea* area, qsizetype anchor, qsizetype cursor)
{
    QTextCursor c(area->document());
    c.setPosition(placeOf(area, anchor));
    c.setPosition(placeOf(area, cursor), QTextCursor::KeepAnchor);
    area->setTextCursor(c);
}

// What Copy gives of all the text.
QString copyOfAll(DesktopTextArea* area)
{
    area->selectAll();
    return selectionData(area);
}

// The operator's edit through the way named, at the selection: a key, an
// Edit menu command, typing or pasting `put`.
void editThrough(DesktopTextArea* area, const QString& way, const QString& put)
{
    QWidget* keys = QApplication::focusWidget();
    if (way == QLatin1String("Delete"))
        QTest::keyClick(keys, Qt::Key_Delete);
    else if (way == QLatin1String("Backspace"))
        QTest::keyClick(keys, Qt::Key_Backspace);
    else if (way == QLatin1String("Enter"))
        QTest::keyClick(keys, Qt::Key_Return);
    else if (way == QLatin1String("Ctrl+X"))
        QTest::keyClick(keys, Qt::Key_X, Qt::ControlModifier);
    else if (way == QLatin1String("Edit > Cut"))
        QMetaObject::invokeMethod(area, "cut");
    else if (way == QLatin1String("Edit > Delete"))
        QMetaObject::invokeMethod(area, "DeleteSelectedText");
    else if (way == QLatin1String("typing"))
        QTest::keyClicks(keys, put);
    else if (way == QLatin1String("paste"))
        pasteText(area, put);
    else
        QFAIL(qPrintable(way));
}

// Puts the cursor at a paragraph and offset, and the anchor too when given.
void placeCursor(DesktopTextArea* area, QPoint cursor, QPoint anchor = QPoint(-1, -1))
{
    QTextCursor c(area->document());
    const auto at = [&](QPoint p) { return area->document()->findBlockByNumber(p.y()).position() + p.x(); };
    c.setPosition(at(anchor.y() >= 0 ? anchor : cursor));
    c.setPosition(at(cursor), QTextCursor::KeepAnchor);
    area->setTextCursor(c);
}

}  // namespace

class TextArea : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clipboardOwner().install(); }
    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        Platform::seams().fetchClipboardText = nullptr;
    }

    // ------------------------------------------------------- long lines

    void longLinesKeepText_data()
    {
        QTest::addColumn<QStringList>("appends");

        const QString big = lineChars(300 * 1000, 1);
        QTest::newRow("300 KB line in random appends, then CR LF")
            << (randomChunks(big, 40000, 2) << QStringLiteral("\r\n"));
        QTest::newRow("300 KB line in one append, CR LF, more") << QStringList{big + QStringLiteral("\r\nOK 1\r\n")};
        QTest::newRow("long line with lone CR and LF inside")
            << randomChunks(lineChars(9000, 3) + u'\r' + lineChars(9000, 4) + u'\n' + lineChars(9000, 5), 3000, 6);

        // A line end right at, just before and just after a full paragraph,
        // in one append or split across two.
        for (qsizetype n : {kCap - 1, kCap, kCap + 1, 2 * kCap}) {
            const QString line = lineChars(n, quint32(n));
            const QByteArray at = " at cap" + QByteArray(n >= kCap ? "+" : "") + QByteArray::number(n - kCap);
            QTest::newRow("CR | LF" + at) << QStringList{line + u'\r', QStringLiteral("\nnext")};
            QTest::newRow("CR LF" + at) << QStringList{line + QStringLiteral("\r\nnext")};
            QTest::newRow("text | CR LF" + at) << QStringList{line, QStringLiteral("\r\n"), QStringLiteral("x")};
            QTest::newRow("lone CR" + at) << QStringList{line + u'\r', line};
            QTest::newRow("lone LF" + at) << QStringList{line, QStringLiteral("\n"), line};
            QTest::newRow("CR | CR LF" + at) << QStringList{line + u'\r', QStringLiteral("\r\n")};
            QTest::newRow("one character at a time" + at)
                << (QStringList{line.chopped(3)} + randomChunks(line.right(3), 1, 7)
                    << QStringLiteral("\r") << QStringLiteral("\n"));
        }
    }

    void longLinesKeepText()
    {
        QFETCH(QStringList, appends);
        const QString all = appends.join(QString());

        ShownArea shown;
        QVERIFY(shown.show());
        for (const QString& a : appends)
            shown.area->AppendText(a);
        QCOMPARE(shown.area->Text().size(), all.size());
        QVERIFY(shown.area->Text() == all);
        QVERIFY(shown.drain());
        QVERIFY(shown.area->Text() == all);
        // Shown in paragraphs of at most kBlockChars, none of them empty
        // unless its line is.
        QVERIFY(longestParagraph(shown.area->document()) <= kCap);
        QCOMPARE(shown.area->document()->blockCount(), paragraphsOf(all));

        // Set as a whole, the same.
        DesktopTextArea set;
        set.SetText(all);
        QVERIFY(WaitFor([&] { return !set.HasPendingText(); }, 60000));
        QVERIFY(set.Text() == all);
        QCOMPARE(set.document()->blockCount(), paragraphsOf(all));
    }

    void surrogatePairsStayInOneParagraph_data()
    {
        // Appends, then pastes at the end of what they made, then the text
        // expected. A character beyond the Basic Multilingual Plane is two
        // UTF-16 units; where a paragraph fills up between them, the pair
        // goes on whole in the next one.
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QStringList>("pastes");
        const QString smile = QStringLiteral("\U0001F600");
        const QString a = QString(kCap - 1, u'a');
        QTest::newRow("appended in one") << QStringList{a + smile + u'b'} << QStringList{};
        QTest::newRow("appended in two, split inside the pair")
            << QStringList{a + smile.front(), smile.back() + QStringLiteral("b")} << QStringList{};
        QTest::newRow("the first half alone, then the second")
            << QStringList{a, smile.left(1), smile.mid(1), QStringLiteral("b")} << QStringList{};
        QTest::newRow("pairs all along a line")
            << QStringList{QStringLiteral("x") + smile.repeated(3 * kCap)} << QStringList{};
        QTest::newRow("one slice of an append ends inside a pair")
            << QStringList{QString(DesktopTextArea::kSliceChars - 1, u'a') + smile.repeated(10)} << QStringList{};
        QTest::newRow("pasted into an empty log") << QStringList{} << QStringList{a + smile + u'b'};
        QTest::newRow("pasted after device text") << QStringList{QStringLiteral("OK\r\n") + a.left(100)}
                                                  << QStringList{a.left(kCap - 101) + smile.repeated(2)};
        QTest::newRow("a long paste of pairs, in slices")
            << QStringList{} << QStringList{QStringLiteral("x") + smile.repeated(40000)};
    }

    void surrogatePairsStayInOneParagraph()
    {
        QFETCH(QStringList, appends);
        QFETCH(QStringList, pastes);
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        for (const QString& t : appends)
            area->AppendText(t);
        QVERIFY(shown.drain());
        for (const QString& t : pastes) {
            area->moveCursor(QTextCursor::End);
            pasteText(area, t);
            QVERIFY(shown.drain());
        }
        QVERIFY(area->Text() == appends.join(QString()) + pastes.join(QString()));
        QVERIFY(!splitsAPair(area->document()));
        QVERIFY(longestParagraph(area->document()) <= kCap);
    }

    void appendCostDoesNotGrowWithTheLine()
    {
        // A line of a megabyte without a line end, appended in pieces to a
        // shown log: a piece at its end costs what the first piece cost.
        // Laying out the whole line again for each piece costs seconds per
        // piece at this length; the bound is far above the honest cost.
        ShownArea shown;
        QVERIFY(shown.show());
        const QString piece = lineChars(DesktopTextArea::kSliceChars, 8);
        const auto timeEight = [&] {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 8; ++i) {
                shown.area->AppendText(piece);
                QCoreApplication::processEvents();  // layout and paint, as the window would
            }
            return t.elapsed();
        };
        const qint64 first = timeEight();
        for (int i = 0; i < 3; ++i)
            timeEight();
        const qint64 last = timeEight();
        QVERIFY2(last <= 5 * first + 200,
                 qPrintable(QStringLiteral("8 pieces: %1 ms at the start, %2 ms at 1 MB").arg(first).arg(last)));
        QVERIFY(longestParagraph(shown.area->document()) <= kCap);
        QCOMPARE(shown.area->Text(), piece.repeated(5 * 8));
    }

    void followsTheEndThroughALongLine_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("before");
        // Lines on both sides of a slice, of several slices, of megabytes;
        // into an empty log (whose scroll bar comes with the line, and
        // narrows the view), one that shows its end, one scrolled up, one
        // whose window is hidden meanwhile.
        for (qsizetype n :
             {qsizetype(32000), qsizetype(33000), qsizetype(40000), qsizetype(100 * 1000), qsizetype(1000 * 1000)})
            for (const char* before : {"empty", "at the end", "scrolled up", "hidden"})
                QTest::addRow("%lld characters, %s", qlonglong(n), before) << n << QString::fromLatin1(before);
    }

    void followsTheEndThroughALongLine()
    {
        // A log that shows its end before a long line comes shows the short
        // line after it once all is in, however many slices it took; one
        // the operator scrolled up stays where it is, also while the line
        // is going in.
        QFETCH(qsizetype, length);
        QFETCH(QString, before);
        const bool scrolledUp = before == QLatin1String("scrolled up");
        ShownArea shown;
        shown.host.resize(1000, 300);
        shown.area->setGeometry(20, 20, 960, 182);
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        QScrollBar* bar = area->verticalScrollBar();
        QString lines;
        if (before != QLatin1String("empty")) {
            for (int i = 0; i < 100; ++i)
                lines += QStringLiteral("line %1\r\n").arg(i);
            area->AppendText(lines);
            QTest::qWait(3 * DesktopTextArea::kFrameMs);
            QVERIFY(bar->maximum() > 0);
        }
        QCOMPARE(bar->value(), bar->maximum());
        if (scrolledUp) {
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            QVERIFY(bar->value() < bar->maximum());
        }
        const int top = bar->value();
        const bool hidden = before == QLatin1String("hidden");
        if (hidden)
            shown.host.hide();

        // The short line comes once the long one is in and shown.
        const QString line = lineChars(length, 14);
        area->AppendText(line + QStringLiteral("\r\n"));
        QVERIFY(WaitFor(
            [&] {
                if (scrolledUp && bar->value() != top)
                    return true;  // moved while the line went in: fails below
                return !area->HasPendingText();
            },
            60000));
        QTest::qWait(3 * DesktopTextArea::kFrameMs);
        area->AppendText(QStringLiteral("TAIL\r\n"));
        if (hidden) {
            shown.host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        }
        QCOMPARE(area->Text(), lines + line + QStringLiteral("\r\nTAIL\r\n"));
        // Shown, with what Qt lays out only as it paints.
        QTest::qWait(3 * DesktopTextArea::kFrameMs);
        QVERIFY(WaitFor([&] { return area->viewport()->updatesEnabled(); }));
        QCoreApplication::processEvents();

        if (scrolledUp) {
            QCOMPARE(bar->value(), top);
            return;
        }
        QCOMPARE(bar->value(), bar->maximum());
        // The short line is in view, whole.
        const QTextBlock tail = area->document()->lastBlock().previous();
        QCOMPARE(tail.text(), QStringLiteral("TAIL"));
        const QRect at = area->cursorRect(QTextCursor(tail));
        QVERIFY2(at.top() >= 0 && at.bottom() < area->viewport()->height(),
                 qPrintable(QStringLiteral("TAIL at %1..%2 of a view %3 high")
                                .arg(at.top())
                                .arg(at.bottom())
                                .arg(area->viewport()->height())));
    }

    void aLineThatGoesOnIsMarkedInTheMargin()
    {
        // A paragraph that goes on with the line before looks as it would
        // after a line end but for a mark in the left margin, where no text
        // is drawn; nothing else moves.
        const auto shot = [](const QString& text) {
            ShownArea shown;
            shown.area->SetHasHorizontalScrollbar(true);  // a paragraph is a line
            shown.area->AppendText(text);
            if (!shown.show() || !shown.drain())
                return QImage();
            shown.area->setFocus(Qt::OtherFocusReason);
            shown.area->moveCursor(QTextCursor::Start);
            shown.area->clearFocus();  // no blinking cursor in the picture
            QTest::qWait(3 * DesktopTextArea::kFrameMs);
            return shown.area->viewport()->grab().toImage();
        };
        const QString a = QString(kCap, u'a');
        const QImage goesOn = shot(a + QStringLiteral("bbb"));
        const QImage lineEnd = shot(a + QStringLiteral("\nbbb"));
        QVERIFY(!goesOn.isNull() && goesOn.size() == lineEnd.size());
        const int margin = int(ShownArea().area->document()->documentMargin());
        QRect differs;
        for (int y = 0; y < goesOn.height(); ++y)
            for (int x = 0; x < goesOn.width(); ++x)
                if (goesOn.pixel(x, y) != lineEnd.pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        QVERIFY2(!differs.isEmpty(), "no mark");
        QVERIFY2(differs.right() < margin,
                 qPrintable(QStringLiteral("pixels differ from x %1 to %2, the margin is %3 wide")
                                .arg(differs.left())
                                .arg(differs.right())
                                .arg(margin)));
        QCOMPARE(shot(QString()), shot(QString()));
    }

    void appendsArePaintedOncePerFrame_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("vertical scroll bar") << QStringLiteral("vertical");
        QTest::newRow("horizontal scroll bar, lines not wrapped") << QStringLiteral("horizontal");
    }

    void appendsArePaintedOncePerFrame()
    {
        // A device that sends short lines as fast as the window reads them:
        // every append moves the text and the scroll bars (lines that grow
        // longer widen the horizontal range), but each part is painted at
        // most once per frame, not once per turn of the event loop.
        QFETCH(QString, part);
        ShownArea shown;
        const bool horizontal = part == QLatin1String("horizontal");
        shown.area->SetHasHorizontalScrollbar(horizontal);
        QVERIFY(shown.show());
        shown.area->AppendText(QStringLiteral("OK\r\n").repeated(50) + QString(200, u'x') + QStringLiteral("\r\n"));
        QTest::qWait(4 * DesktopTextArea::kFrameMs);  // both bars shown, the first frame over
        QWidget* watched = part == QLatin1String("text") ? shown.area->viewport()
                           : horizontal                  ? static_cast<QWidget*>(shown.area->horizontalScrollBar())
                                                         : static_cast<QWidget*>(shown.area->verticalScrollBar());
        QVERIFY(watched->isVisible());

        PaintWatch count;
        watched->installEventFilter(&count);
        constexpr int kAppends = 400;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kAppends; ++i) {
            shown.area->AppendText(QString(horizontal ? 200 + i : 20, QChar(u'a' + i % 26)) + QStringLiteral("\r\n"));
            QCoreApplication::processEvents();
        }
        // The last frame, however late this machine gets to it.
        QVERIFY2(WaitFor([&] { return count.paints >= 1 && shown.area->viewport()->updatesEnabled(); }, 10000),
                 "nothing was painted");
        QTest::qWait(2 * DesktopTextArea::kFrameMs);
        const qint64 elapsed = t.elapsed();
        watched->removeEventFilter(&count);

        const qint64 frames = elapsed / DesktopTextArea::kFrameMs + 2;
        QVERIFY2(count.paints <= 2 * frames + 4,
                 qPrintable(QStringLiteral("%1 paints for %2 appends in %3 ms (%4 frames)")
                                .arg(count.paints)
                                .arg(kAppends)
                                .arg(elapsed)
                                .arg(frames)));
    }

    void aSteadyStreamIsPainted()
    {
        // A device that sends a short line every 5 ms for a second: the log
        // is painted every frame or two all along, not only once the device
        // pauses. Counted in appends, not in time, so that a stall of the
        // machine, which holds the appends and the paints alike, changes
        // nothing: about 3 appends come per frame, and 40 is eight frames'
        // worth; a log that is not painted while the stream lasts sees all
        // 200 between two paints.
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        area->AppendText(QStringLiteral("OK\r\n").repeated(50));
        QTest::qWait(4 * DesktopTextArea::kFrameMs);
        PaintWatch watch;
        area->viewport()->installEventFilter(&watch);
        constexpr int kAppends = 200;
        int sent = 0;
        QTimer device;
        device.setTimerType(Qt::PreciseTimer);
        QObject::connect(&device, &QTimer::timeout, area, [&] {
            area->AppendText(QStringLiteral("reply %1\r\n").arg(sent));
            watch.appended();
            if (++sent == kAppends)
                device.stop();
        });
        device.start(5);
        QVERIFY(WaitFor([&] { return sent == kAppends; }, 60000));
        area->viewport()->removeEventFilter(&watch);
        QVERIFY2(watch.mostAppends <= 40 && watch.paints >= kAppends / 40,
                 qPrintable(QStringLiteral("%1 paints for %2 appends, up to %3 appends between two")
                                .arg(watch.paints)
                                .arg(kAppends)
                                .arg(watch.mostAppends)));
    }

    // ------------------------------------------------- operator's edits

    void operatorEditsKeepText_data()
    {
        // The log, a cursor (paragraph and offset, and an anchor for a
        // selection), what the operator does there, and the text after.
        QTest::addColumn<QString>("log");
        QTest::addColumn<QPoint>("cursor");  // x: offset, y: paragraph
        QTest::addColumn<QPoint>("anchor");  // (-1, -1): none
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");

        const QPoint none(-1, -1);
        const QString a = QString(kCap + 100, u'a');
        const QString longA = a.left(kCap) + a.mid(kCap, 10) + u'\n' + a.mid(kCap + 10);
        QTest::newRow("Enter inside the continued part of a long line")
            << a + QStringLiteral("\r\nz") << QPoint(10, 1) << none << "enter" << longA + QStringLiteral("\r\nz");
        QTest::newRow("Enter at the end of a line closed by CR LF")
            << QStringLiteral("one\r\ntwo") << QPoint(3, 0) << none << "enter" << QStringLiteral("one\n\r\ntwo");
        QTest::newRow("Enter at the start of a line after CR")
            << QStringLiteral("a\rb") << QPoint(0, 1) << none << "enter" << QStringLiteral("a\r\nb");
        QTest::newRow("Enter in a line closed by CR")
            << QStringLiteral("ab\rc") << QPoint(1, 0) << none << "enter" << QStringLiteral("a\nb\rc");
        QTest::newRow("Backspace joins a line to one closed by CR LF")
            << QStringLiteral("one\r\ntwo\rx") << QPoint(0, 1) << none << "backspace" << QStringLiteral("onetwo\rx");
        QTest::newRow("Backspace joins the line after a long one")
            << a + QStringLiteral("\r\ny\rz") << QPoint(0, 2) << none << "backspace" << a + QStringLiteral("y\rz");
        QTest::newRow("Delete at the end of a line closed by CR")
            << QStringLiteral("ab\rcd\r\ne") << QPoint(2, 0) << none << "delete" << QStringLiteral("abcd\r\ne");
        QTest::newRow("typing inside a line closed by CR LF")
            << QStringLiteral("ab\r\ncd") << QPoint(1, 0) << none << "type" << QStringLiteral("aZb\r\ncd");
        QTest::newRow("typing inside a continued part")
            << a + QStringLiteral("\rq") << QPoint(5, 1) << none << "type"
            << a.left(kCap + 5) + u'Z' + a.mid(kCap + 5) + QStringLiteral("\rq");
        QTest::newRow("typing over a selection across line ends")
            << QStringLiteral("ab\r\ncd\rxy\nw") << QPoint(1, 2) << QPoint(1, 0) << "type" << QStringLiteral("aZy\nw");
        // Where a long line goes on in the next paragraph there is no line
        // end: a character goes.
        const QString r = lineChars(kCap + 100, 15);
        QTest::newRow("Backspace at the start of a paragraph that continues a line")
            << r + QStringLiteral("\r\nz") << QPoint(0, 1) << none << "backspace"
            << r.left(kCap - 1) + r.mid(kCap) + QStringLiteral("\r\nz");
        QTest::newRow("Delete at the end of a paragraph that goes on")
            << r + QStringLiteral("\r\nz") << QPoint(kCap, 0) << none << "delete"
            << r.left(kCap) + r.mid(kCap + 1) + QStringLiteral("\r\nz");
        const QString one = lineChars(kCap + 1, 16);
        QTest::newRow("Delete of the one character the line goes on with")
            << one + QStringLiteral("\rz") << QPoint(kCap, 0) << none << "delete"
            << one.left(kCap) + QStringLiteral("\rz");
        QTest::newRow("Backspace after the one character the line goes on with")
            << one + QStringLiteral("\rz") << QPoint(1, 1) << none << "backspace"
            << one.left(kCap) + QStringLiteral("\rz");
        QTest::newRow("Backspace at the start of a line after a long one")
            << r + QStringLiteral("\nz") << QPoint(0, 2) << none << "backspace" << r + u'z';
        QTest::newRow("pasting lines inside a line closed by CR")
            << QStringLiteral("ab\rcd") << QPoint(1, 0) << none << "paste" << QStringLiteral("a1\n2\n3b\rcd");
        QTest::newRow("pasting lines inside a line closed by CR LF, at the end")
            << QStringLiteral("ab\r\ncd") << QPoint(2, 1) << none << "paste" << QStringLiteral("ab\r\ncd1\n2\n3");
    }

    void operatorEditsKeepText()
    {
        QFETCH(QString, log);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, anchor);
        QFETCH(QString, action);
        QFETCH(QString, expected);

        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        area->AppendText(log);
        QVERIFY(shown.drain());
        QCOMPARE(area->Text(), log);

        placeCursor(area, cursor, anchor);
        QWidget* target = QApplication::focusWidget();
        if (action == QLatin1String("enter"))
            QTest::keyClick(target, Qt::Key_Return);
        else if (action == QLatin1String("backspace"))
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (action == QLatin1String("delete"))
            QTest::keyClick(target, Qt::Key_Delete);
        else if (action == QLatin1String("type"))
            QTest::keyClick(target, 'Z');
        else if (action == QLatin1String("paste")) {
            pasteText(area, QStringLiteral("1\n2\n3"));
        }
        QCOMPARE(area->Text(), expected);
        QVERIFY(longestParagraph(area->document()) <= kCap);

        // Device text after the edit goes on from it.
        area->AppendText(QStringLiteral("\r"));
        area->AppendText(QStringLiteral("\nOK\r\n"));
        QCOMPARE(area->Text(), expected + QStringLiteral("\r\nOK\r\n"));
    }

    void editsDuringALongReleaseGoAfterIt()
    {
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        const QString release = lineChars(400 * 1000, 10) + QStringLiteral("\r\nOK 1\r");
        area->AppendText(QStringLiteral("head\r\n"));
        area->AppendText(release);
        area->moveCursor(QTextCursor::End);
        QVERIFY(area->HasPendingText());

        // Keys, a paste and composed text, in this order, while the release
        // is still going in. None of them pushes the release in at once.
        QWidget* target = QApplication::focusWidget();
        QCOMPARE(target, area);
        QTest::keyClicks(target, QStringLiteral("ab"));
        QGuiApplication::clipboard()->setText(QStringLiteral("P"));
        area->paste();
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("\u00e9"));
        QApplication::sendEvent(area, &composed);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClicks(target, QStringLiteral("c"));
        QVERIFY(area->HasPendingText());
        QCOMPARE(area->Text(), QStringLiteral("head\r\n") + release);

        // An LF from the device pairs with the release's last CR.
        area->AppendText(QStringLiteral("\n"));
        QVERIFY(shown.drain());
        QCOMPARE(area->Text(), QStringLiteral("head\r\n") + release + QStringLiteral("\nabP\u00e9\nc"));

        // A cursor move waits behind a held key, so the keys stay in order.
        area->AppendText(lineChars(200 * 1000, 11));
        QVERIFY(area->HasPendingText());
        QTest::keyClicks(target, QStringLiteral("xy"));
        QTest::keyClick(target, Qt::Key_Left);
        QTest::keyClicks(target, QStringLiteral("1"));
        QVERIFY(shown.drain());
        QVERIFY(area->Text().endsWith(QStringLiteral("x1y")));

        // A log cleared before the release is in drops what was held: it
        // would have been cleared with the rest.
        area->AppendText(lineChars(200 * 1000, 12));
        QTest::keyClicks(target, QStringLiteral("gone"));
        area->SetText(QString());
        QVERIFY(!area->HasPendingText());
        QTest::qWait(50);
        QCOMPARE(area->Text(), QString());
        QCOMPARE(area->document()->characterCount(), 1);
        QTest::keyClicks(target, QStringLiteral("new"));
        QCOMPARE(area->Text(), QStringLiteral("new"));
    }

    void readOnlyLogLetsKeysThroughDuringARelease()
    {
        // A read-only log takes no edits, so nothing is held: its keys go on
        // to the window at once, as they would without a release.
        struct Host : QWidget {
            QStringList keys;
            void keyPressEvent(QKeyEvent* e) override { keys << e->text(); }
        } host;
        host.resize(300, 200);
        auto* area = new DesktopTextArea(&host);
        area->setGeometry(0, 0, 300, 200);
        area->SetReadOnly(true);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        area->setFocus();
        area->AppendText(lineChars(200 * 1000, 13));
        QVERIFY(area->HasPendingText());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        QCOMPARE(host.keys, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(WaitFor([&] { return !area->HasPendingText(); }, 60000));
        QCOMPARE(area->Text().size(), 200 * 1000);
    }

    void cursorMovesGoOnPastSplits_data()
    {
        // Where a long line goes on in the next paragraph there is no
        // character to move over: a key that moves by characters moves by
        // the characters of the text, and one that moves by words does not
        // stop inside a word. From and to: the characters before the cursor.
        QTest::addColumn<QString>("log");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::addColumn<qsizetype>("to");
        const QString line = lineChars(10000, 40) + QStringLiteral("\r\n");
        const int shift = Qt::ShiftModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Shift+Right, 12 times across a split")
            << line << 4090LL << int(Qt::Key_Right) << shift << 12 << 4102LL;
        QTest::newRow("Shift+Left, 12 times across a split")
            << line << 4102LL << int(Qt::Key_Left) << shift << 12 << 4090LL;
        QTest::newRow("Right, 12 times") << line << 4090LL << int(Qt::Key_Right) << 0 << 12 << 4102LL;
        QTest::newRow("Left, 12 times") << line << 4102LL << int(Qt::Key_Left) << 0 << 12 << 4090LL;
        QTest::newRow("Shift+Right from a split") << line << 4096LL << int(Qt::Key_Right) << shift << 1 << 4097LL;
        QTest::newRow("Shift+Right across two splits")
            << line << 4000LL << int(Qt::Key_Right) << shift << 4300 << 8300LL;
        // A word that the split cuts in two: "splitword" at 4090.
        const QString words = QStringLiteral("ab ").repeated(1363) + QStringLiteral(" splitword next end\r\n");
        QTest::newRow("Ctrl+Shift+Right over a word cut by a split")
            << words << 4090LL << int(Qt::Key_Right) << ctrl + shift << 1 << 4100LL;
        QTest::newRow("Ctrl+Shift+Left over a word cut by a split")
            << words << 4100LL << int(Qt::Key_Left) << ctrl + shift << 1 << 4090LL;
        QTest::newRow("Ctrl+Right from inside the word")
            << words << 4092LL << int(Qt::Key_Right) << ctrl << 1 << 4100LL;
        QTest::newRow("Ctrl+Left from inside the word") << words << 4098LL << int(Qt::Key_Left) << ctrl << 1 << 4090LL;
    }

    void cursorMovesGoOnPastSplits()
    {
        QFETCH(QString, log);
        QFETCH(qsizetype, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        QFETCH(qsizetype, to);
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        area->AppendText(log);
        QVERIFY(shown.drain());
        QVERIFY(area->document()->blockCount() > 2);
        selectText(area, from, from);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(textBefore(area, area->textCursor().position()), to);
        const QString selected =
            modifiers & Qt::ShiftModifier ? log.mid(std::min(from, to), std::abs(to - from)) : QString();
        QCOMPARE(selectionData(area), selected);
        if (!selected.isEmpty()) {
            area->copy();
            QCOMPARE(QGuiApplication::clipboard()->text(), selected);
        }
    }

    // --------------------------------------------------- undo and redo

    void undoBringsBackWhatWasThere_data()
    {
        // The log, a selection (characters of the text before the anchor
        // and the cursor), the edit there and the text it makes.
        QTest::addColumn<QString>("log");
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("cursor");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("put");  // typed or pasted
        QTest::addColumn<QString>("edited");

        struct Selection {
            const char* name;
            QString log;
            qsizetype anchor, cursor;
        };
        const Selection selections[] = {
            {"a CR LF", QStringLiteral("ab\r\ncd\r\n"), 1, 5},
            {"where a 10,000-character line goes on", lineChars(10000, 70) + QStringLiteral("\r\n"), 4090, 4102},
            {"a CR, an LF and a CR LF", QStringLiteral("a\rb\nc\r\nd"), 1, 8},
            {"the end of the log", QStringLiteral("OK 1\r\npartial"), 6, 13},
        };
        const struct {
            const char* way;
            QString put;
        } ways[] = {{"Delete", {}},
                    {"Backspace", {}},
                    {"Ctrl+X", {}},
                    {"Edit > Cut", {}},
                    {"Edit > Delete", {}},
                    {"typing", QStringLiteral("Zz")},
                    {"paste", QStringLiteral("P\r\nQ\rR\nS")}};
        for (const Selection& sel : selections)
            for (const auto& w : ways)
                QTest::addRow("%s over %s", w.way, sel.name)
                    << sel.log << sel.anchor << sel.cursor << QString::fromLatin1(w.way) << w.put
                    << sel.log.left(sel.anchor) + w.put + sel.log.mid(sel.cursor);

        // Without a selection.
        const QString line = lineChars(10000, 71) + QStringLiteral("\r\n");
        QTest::newRow("Backspace joins a line ended by CR LF")
            << QStringLiteral("ab\r\ncd\r\n") << 4LL << 4LL << "Backspace" << QString() << QStringLiteral("abcd\r\n");
        QTest::newRow("Delete joins a line ended by CR")
            << QStringLiteral("ab\rcd") << 2LL << 2LL << "Delete" << QString() << QStringLiteral("abcd");
        QTest::newRow("Enter in a line ended by CR LF")
            << QStringLiteral("ab\r\ncd") << 1LL << 1LL << "Enter" << QString() << QStringLiteral("a\nb\r\ncd");
        QTest::newRow("Delete where a long line goes on")
            << line << 4096LL << 4096LL << "Delete" << QString() << line.left(4096) + line.mid(4097);
        QTest::newRow("Backspace where a long line goes on")
            << line << 4097LL << 4097LL << "Backspace" << QString() << line.left(4096) + line.mid(4097);
        QTest::newRow("typing where a long line goes on")
            << line << 4096LL << 4096LL << "typing" << QStringLiteral("xyz")
            << line.left(4096) + "xyz" + line.mid(4096);
        QTest::newRow("a paste that starts with the LF to a CR before it")
            << QStringLiteral("a\rb") << 2LL << 2LL << "paste" << QStringLiteral("\nx") << QStringLiteral("a\r\nxb");
        QTest::newRow("a paste that ends in the CR of an LF after it")
            << QStringLiteral("a\nb") << 1LL << 1LL << "paste" << QStringLiteral("x\r") << QStringLiteral("ax\r\nb");
        QTest::newRow("a long paste into a long line") << line << 5000LL << 5000LL << "paste" << lineChars(100000, 72)
                                                       << line.left(5000) + lineChars(100000, 72) + line.mid(5000);
    }

    void undoBringsBackWhatWasThere()
    {
        // Undo brings back exactly what stood there, the device's line ends
        // and a long line's characters; Redo does the edit again. Device
        // text that comes between stays where it came.
        QFETCH(QString, log);
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, cursor);
        QFETCH(QString, way);
        QFETCH(QString, put);
        QFETCH(QString, edited);

        ShownArea shown;
        QVERIFY(shown.showWith(log));
        DesktopTextArea* area = shown.area;
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(!area->UndoAvailable());
        selectText(area, anchor, cursor);
        editThrough(area, way, put);
        QVERIFY(shown.drain());
        QCOMPARE(area->Text(), edited);

        QTest::keySequence(keys, QKeySequence(QKeySequence::Undo));
        QCOMPARE(area->Text(), log);
        QCOMPARE(copyOfAll(area), log);
        QVERIFY(longestParagraph(area->document()) <= kCap);
        QVERIFY(!area->UndoAvailable());

        // Device text comes between: it stays where it came.
        const QString ok1 = QStringLiteral("OK 1\r\n");
        area->AppendText(ok1);
        QVERIFY(area->RedoAvailable());
        QTest::keySequence(keys, QKeySequence(QKeySequence::Redo));
        QCOMPARE(area->Text(), edited + ok1);
        QVERIFY(!area->RedoAvailable());
        const QString ok2 = QStringLiteral("OK 2\r\n");
        area->AppendText(ok2);
        QVERIFY(area->UndoAvailable());
        // The Edit menu's, as often as the operator likes.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(QMetaObject::invokeMethod(area, "undo"));
            QCOMPARE(area->Text(), log + ok1 + ok2);
            QVERIFY(QMetaObject::invokeMethod(area, "redo"));
            QCOMPARE(area->Text(), edited + ok1 + ok2);
        }
        QCOMPARE(copyOfAll(area), edited + ok1 + ok2);
        area->AppendText(QStringLiteral("\r\n"));
        QCOMPARE(area->Text(), edited + ok1 + ok2 + QStringLiteral("\r\n"));
    }

    void editsStayUndoableAcrossDeviceText()
    {
        ShownArea shown;
        QVERIFY(shown.showWith(QStringLiteral("head\r\n")));
        DesktopTextArea* area = shown.area;
        QWidget* keys = QApplication::focusWidget();
        const auto undo = [&](const QString& expected) {
            QVERIFY(QMetaObject::invokeMethod(area, "undo"));
            QVERIFY(shown.drain());
            QCOMPARE(area->Text(), expected);
        };
        const auto redo = [&](const QString& expected) {
            QVERIFY(QMetaObject::invokeMethod(area, "redo"));
            QCOMPARE(area->Text(), expected);
        };

        // Typed at the end, with device text after each word: the view's
        // cursor goes on with the end, so each word is a step of its own.
        area->moveCursor(QTextCursor::End);
        QTest::keyClicks(keys, QStringLiteral("ab"));
        area->AppendText(QStringLiteral("OK 1\r"));
        QTest::keyClicks(keys, QStringLiteral("cd"));
        area->AppendText(QStringLiteral("\nOK 2\r\n"));
        QCOMPARE(area->Text(), QStringLiteral("head\r\nabOK 1\rcd\nOK 2\r\n"));
        undo(QStringLiteral("head\r\nabOK 1\r\nOK 2\r\n"));
        undo(QStringLiteral("head\r\nOK 1\r\nOK 2\r\n"));
        redo(QStringLiteral("head\r\nabOK 1\r\nOK 2\r\n"));
        redo(QStringLiteral("head\r\nabOK 1\rcd\nOK 2\r\n"));

        // A long paste at the end while the device talks: the device text
        // waits behind it, and an Undo given meanwhile takes all of the
        // paste away once it is in, and nothing of the device's.
        const QString before = area->Text();
        const QString paste = lineChars(300 * 1000, 73) + QStringLiteral("\r\nlast");
        area->moveCursor(QTextCursor::End);
        pasteText(area, paste);
        QVERIFY(area->HasPendingText());
        QVERIFY(area->UndoAvailable());
        area->AppendText(QStringLiteral("OK 3\r"));
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        area->AppendText(QStringLiteral("\nOK 4\r\n"));
        QVERIFY(shown.drain());
        QCOMPARE(area->Text(), before + QStringLiteral("OK 3\r\nOK 4\r\n"));
        redo(before + paste + QStringLiteral("OK 3\r\nOK 4\r\n"));
        QVERIFY(longestParagraph(area->document()) <= kCap);
        area->AppendText(QStringLiteral("OK 5\r\n"));
        undo(before + QStringLiteral("OK 3\r\nOK 4\r\nOK 5\r\n"));
        // And the typing before it, still.
        undo(QStringLiteral("head\r\nabOK 1\r\nOK 2\r\nOK 3\r\nOK 4\r\nOK 5\r\n"));
    }

    void anLfAfterACrThatAnEditBordersOn()
    {
        // The device's LF would make a CR LF pair of the CR before it,
        // where an edit of the operator's borders on it: undone, the edit
        // would come back on the wrong side of the pair. The LF ends a
        // paragraph of its own instead, and the edit stays undoable.
        ShownArea shown;
        QVERIFY(shown.showWith(QStringLiteral("a\rb")));
        DesktopTextArea* area = shown.area;
        selectText(area, 2, 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        area->AppendText(QStringLiteral("\nOK"));
        QCOMPARE(area->Text(), QStringLiteral("a\r\nOK"));
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), QStringLiteral("a\rb\nOK"));
        QVERIFY(QMetaObject::invokeMethod(area, "redo"));
        QCOMPARE(area->Text(), QStringLiteral("a\r\nOK"));

        // A paste that ends in CR, the device's LF after it.
        area->SetText(QStringLiteral("OK 1\r\n"));
        area->moveCursor(QTextCursor::End);
        pasteText(area, QStringLiteral("note\r"));
        area->AppendText(QStringLiteral("\nOK 2\r\n"));
        QCOMPARE(area->Text(), QStringLiteral("OK 1\r\nnote\r\nOK 2\r\n"));
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), QStringLiteral("OK 1\r\n\nOK 2\r\n"));

        // Away from the end, the pair is made as ever: one line break.
        area->SetText(QStringLiteral("xa\r"));
        selectText(area, 0, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        area->AppendText(QStringLiteral("\nOK"));
        QCOMPARE(area->document()->blockCount(), 2);
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), QStringLiteral("xa\r\nOK"));
    }

    void typingIsOneStep()
    {
        // As in Qt's own: characters typed one after another are one step
        // (with the selection the first replaced); a cursor move, another
        // key or device text at the typing's place starts the next.
        ShownArea shown;
        QVERIFY(shown.showWith(QStringLiteral("log\r\n")));
        DesktopTextArea* area = shown.area;
        QWidget* keys = QApplication::focusWidget();
        const auto undoneTo = [&](const QStringList& texts) {
            for (const QString& t : texts) {
                QVERIFY(QMetaObject::invokeMethod(area, "undo"));
                QCOMPARE(area->Text(), t);
            }
            QVERIFY(!area->UndoAvailable());
            area->SetText(QStringLiteral("log\r\n"));
            area->moveCursor(QTextCursor::End);
        };
        area->moveCursor(QTextCursor::End);
        QTest::keyClicks(keys, QStringLiteral("hello, world"));
        undoneTo({QStringLiteral("log\r\n")});

        selectText(area, 0, 3);
        QTest::keyClicks(keys, QStringLiteral("LOG"));
        QCOMPARE(area->Text(), QStringLiteral("LOG\r\n"));
        undoneTo({QStringLiteral("log\r\n")});

        QTest::keyClicks(keys, QStringLiteral("ab"));
        QTest::keyClick(keys, Qt::Key_Left);
        QTest::keyClicks(keys, QStringLiteral("c"));
        undoneTo({QStringLiteral("log\r\nab"), QStringLiteral("log\r\n")});

        QTest::keyClicks(keys, QStringLiteral("ab"));
        QTest::keyClick(keys, Qt::Key_Backspace);
        QTest::keyClicks(keys, QStringLiteral("c"));
        undoneTo({QStringLiteral("log\r\na"), QStringLiteral("log\r\nab"), QStringLiteral("log\r\n")});

        QTest::keyClicks(keys, QStringLiteral("ab"));
        area->AppendText(QStringLiteral("OK"));
        QTest::keyClicks(keys, QStringLiteral("cd"));
        undoneTo({QStringLiteral("log\r\nabOK"), QStringLiteral("log\r\nOK")});
    }

    void undoIsOfferedOnlyWithAnEditToUndo()
    {
        // The Edit menu offers Undo and Redo by these properties: never a
        // command that would do nothing.
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        QWidget* keys = QApplication::focusWidget();
        const auto offered = [&] {
            return QString::fromLatin1("%1%2")
                .arg(area->property("undoAvailable").toBool() ? "undo" : "-")
                .arg(area->property("redoAvailable").toBool() ? " redo" : " -");
        };
        QCOMPARE(offered(), QStringLiteral("- -"));
        area->AppendText(QStringLiteral("OK 1\r\n"));
        area->SetText(QStringLiteral("set\r\n"));
        QCOMPARE(offered(), QStringLiteral("- -"));
        QTest::keySequence(keys, QKeySequence(QKeySequence::Undo));
        QCOMPARE(area->Text(), QStringLiteral("set\r\n"));

        area->moveCursor(QTextCursor::End);
        QTest::keyClicks(keys, QStringLiteral("x"));
        QCOMPARE(offered(), QStringLiteral("undo -"));
        area->AppendText(QStringLiteral("OK 2\r\n"));
        QCOMPARE(offered(), QStringLiteral("undo -"));
        QTest::keySequence(keys, QKeySequence(QKeySequence::Undo));
        QCOMPARE(offered(), QStringLiteral("- redo"));
        QTest::keySequence(keys, QKeySequence(QKeySequence::Undo));
        QCOMPARE(area->Text(), QStringLiteral("set\r\nOK 2\r\n"));
        // A new edit: what was undone is gone for good.
        QTest::keyClicks(keys, QStringLiteral("y"));
        QCOMPARE(offered(), QStringLiteral("undo -"));
        area->SetText(QString());
        QCOMPARE(offered(), QStringLiteral("- -"));

        // An edit by a way the area does not know (here Qt's own insert,
        // which no window of the program uses) makes the history unsafe.
        QTest::keyClicks(keys, QStringLiteral("z"));
        area->insertPlainText(QStringLiteral("unknown\n"));
        QCOMPARE(offered(), QStringLiteral("- -"));
        QCOMPARE(area->Text(), QStringLiteral("zunknown\n"));
    }

    void aDropIsOneStep()
    {
        // Text dropped from another program goes in where it is dropped, as
        // a paste, and is undone as one.
        ShownArea shown;
        QVERIFY(shown.showWith(QStringLiteral("ab\r\ncd\r\n")));
        DesktopTextArea* area = shown.area;
        selectText(area, 5, 5);
        const QPoint at = area->cursorRect().center();
        area->moveCursor(QTextCursor::End);
        QMimeData data;
        data.setText(QStringLiteral("X\rY\r\n"));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(area->Text(), QStringLiteral("ab\r\ncX\rY\r\nd\r\n"));
        area->AppendText(QStringLiteral("OK\r\n"));
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), QStringLiteral("ab\r\ncd\r\nOK\r\n"));
        QVERIFY(QMetaObject::invokeMethod(area, "redo"));
        QCOMPARE(area->Text(), QStringLiteral("ab\r\ncX\rY\r\nd\r\nOK\r\n"));
    }

    void editAndUndoCostDoNotGrowWithTheLog_data()
    {
        QTest::addColumn<QString>("line");  // the log is this line, repeated
        QTest::newRow("lines of 100 characters") << lineChars(98, 74) + QStringLiteral("\r\n");
        QTest::newRow("one line without a line end") << lineChars(100, 75);
    }

    void editAndUndoCostDoNotGrowWithTheLog()
    {
        // Typing, Enter, Backspace, Undo and Redo in the middle of a 10 MB
        // log cost what they cost in a 100 KB one: the history notes the
        // stretch an edit changes, not the log. (The log's first paragraph
        // is its widest: Qt measures every paragraph again when the widest
        // one gets narrower, a cost of its own that would hide this one.)
        // The best of three rounds counts, so that a load spike on the
        // machine does not.
        QFETCH(QString, line);
        ShownArea shown;
        shown.area->SetHasHorizontalScrollbar(true);
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        QWidget* keys = QApplication::focusWidget();
        const QString widest = QString(kCap, u'W') + QStringLiteral("\r\n");
        const auto timeEdits = [&](qsizetype size) {
            area->SetText(widest + line.repeated(size / line.size()));
            if (!shown.drain(120000))
                return qint64(-1);
            const QString log = area->Text();
            qint64 best = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 3; ++round) {
                QTextCursor middle(area->document());
                middle.setPosition(area->document()->characterCount() / 2);
                area->setTextCursor(middle);
                QElapsedTimer t;
                t.start();
                for (int i = 0; i < 50; ++i) {
                    QTest::keyClick(keys, Qt::Key_A);
                    QTest::keyClick(keys, Qt::Key_Return);
                    QTest::keyClick(keys, Qt::Key_Backspace);
                }
                // Each key is a step of its own.
                for (int i = 0; i < 150; ++i)
                    area->undo();
                for (int i = 0; i < 150; ++i)
                    area->redo();
                for (int i = 0; i < 150; ++i)
                    area->undo();
                best = std::min(best, t.elapsed());
                if (area->Text() != log)
                    return qint64(-1);
            }
            return best;
        };
        const qint64 small = timeEdits(100 * 1000);
        const qint64 large = timeEdits(10 * 1000 * 1000);
        qInfo("150 keys and 450 Undo or Redo in the middle of a log: %lld ms in 100 KB, %lld ms in 10 MB", small,
              large);
        QVERIFY2(small >= 0 && large >= 0, "the edits were not undone exactly");
        QVERIFY2(large <= 3 * small + 200,
                 qPrintable(QStringLiteral("%1 ms in 100 KB, %2 ms in 10 MB").arg(small).arg(large)));
    }

    // ------------------------------------------------------- copy

    void copyGivesWhatCame_data()
    {
        // The log as it came, where the operator pressed Enter first (if
        // anywhere), the selection (none: all), and what Copy gives.
        QTest::addColumn<QString>("log");
        QTest::addColumn<QPoint>("enterAt");  // x: offset, y: paragraph; (-1, -1): nowhere
        QTest::addColumn<QPoint>("anchor");   // (-1, -1): select all
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QString>("expected");

        const QPoint none(-1, -1);
        const QString line = lineChars(10000, 30);
        QString latin1;
        for (int c = 0; c < 256; ++c)
            if (c != '\r' && c != '\n')
                latin1 += QChar(c);
        const QString ends = QStringLiteral("a\r\nb\rc\nd\r\n\r\r\n\n\re");
        QTest::newRow("10,000-character line")
            << line + QStringLiteral("\r\n") << none << none << none << line + QStringLiteral("\r\n");
        QTest::newRow("line ends as they came") << ends << none << none << none << ends;
        QTest::newRow("every Latin-1 character, no-break spaces too")
            << latin1 + QStringLiteral("\u00a0\u00a0 \r\n") + latin1 << none << none << none
            << latin1 + QStringLiteral("\u00a0\u00a0 \r\n") + latin1;
        QTest::newRow("from inside one split paragraph to inside another")
            << line << none << QPoint(100, 0) << QPoint(50, 2) << line.mid(100, 2 * kCap - 50);
        QTest::newRow("backwards") << line << none << QPoint(50, 2) << QPoint(100, 0) << line.mid(100, 2 * kCap - 50);
        QTest::newRow("one whole split paragraph")
            << line << none << QPoint(0, 1) << QPoint(0, 2) << line.mid(kCap, kCap);
        QTest::newRow("up to a split") << line << none << QPoint(4000, 0) << QPoint(kCap, 0) << line.mid(4000, 96);
        QTest::newRow("up to just after a split")
            << line << none << QPoint(4000, 0) << QPoint(0, 1) << line.mid(4000, 96);
        QTest::newRow("across a CR LF") << QStringLiteral("ab\r\ncd\rxy") << none << QPoint(1, 0) << QPoint(1, 1)
                                        << QStringLiteral("b\r\nc");
        QTest::newRow("up to a line end")
            << QStringLiteral("ab\r\ncd\rxy") << none << QPoint(1, 0) << QPoint(2, 0) << QStringLiteral("b");
        QTest::newRow("a line end alone")
            << QStringLiteral("ab\r\ncd\rxy") << none << QPoint(2, 1) << QPoint(0, 2) << QStringLiteral("\r");
        QTest::newRow("the operator's Enter as it stands")
            << QStringLiteral("ab\r\ncd") << QPoint(1, 0) << none << none << QStringLiteral("a\nb\r\ncd");
    }

    void copyGivesWhatCame()
    {
        // Copy, Cut, a drag and the X selection give the selected
        // characters of Text(): no line end where a long line goes on in
        // the next paragraph, every line end and character as it came.
        QFETCH(QString, log);
        QFETCH(QPoint, enterAt);
        QFETCH(QPoint, anchor);
        QFETCH(QPoint, cursor);
        QFETCH(QString, expected);

        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        area->AppendText(log);
        QVERIFY(shown.drain());
        if (enterAt.y() >= 0) {
            placeCursor(area, enterAt);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        const QString whole = area->Text();
        qsizetype before = 0;  // characters of Text() before the selection
        if (anchor.y() >= 0) {
            placeCursor(area, std::min(anchor, cursor, [&](QPoint p, QPoint q) {
                            return std::pair(p.y(), p.x()) < std::pair(q.y(), q.x());
                        }));
            QTextCursor c = area->textCursor();
            c.setPosition(0, QTextCursor::KeepAnchor);
            area->setTextCursor(c);
            before = selectionData(area).size();
            placeCursor(area, cursor, anchor);
        } else {
            area->selectAll();
        }

        QCOMPARE(selectionData(area), expected);  // a drag, the X selection
        area->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QGuiApplication::clipboard()->clear();
        area->cut();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(area->Text(), whole.left(before) + whole.mid(before + expected.size()));
    }

    void copyOfAHugeLineCostsWhatItCopies()
    {
        // Select all and Copy of a 10 MB line gives the line, at a cost
        // that grows with what is copied, not faster.
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        const auto timeCopy = [&](qsizetype size, quint32 seed) {
            const QString line = lineChars(size, seed) + QStringLiteral("\r\n");
            area->SetText(QString());
            area->AppendText(line);
            if (!shown.drain())
                return qint64(-1);
            area->selectAll();
            QElapsedTimer t;
            t.start();
            area->copy();
            const qint64 ms = t.elapsed();
            return QGuiApplication::clipboard()->text() == line ? ms : qint64(-1);
        };
        const qint64 small = timeCopy(1000 * 1000, 31);
        const qint64 large = timeCopy(10 * 1000 * 1000, 32);
        qInfo("Copy of a 1 MB line: %lld ms; of a 10 MB line: %lld ms", small, large);
        QVERIFY2(small >= 0 && large >= 0, "Copy did not give the line");
        QVERIFY2(large <= 20 * small + 500,
                 qPrintable(QStringLiteral("%1 ms for 1 MB, %2 ms for 10 MB").arg(small).arg(large)));
    }

    // ------------------------------------------------------------ pastes

    void pastesGoInLikeAppends_data()
    {
        // The log, the cursor (and the anchor of a selection), what is
        // pasted there, and the text after.
        QTest::addColumn<QString>("log");
        QTest::addColumn<QPoint>("cursor");  // x: offset, y: paragraph
        QTest::addColumn<QPoint>("anchor");  // (-1, -1): none
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("expected");

        const QPoint none(-1, -1);
        const QString mb = lineChars(1000 * 1000, 20);
        const QString kb = lineChars(300 * 1000, 21);
        const QString a = lineChars(kCap + 100, 22);
        QTest::newRow("1 MB line at the end") << QStringLiteral("head\r\nOK 1\r\n") << QPoint(0, 2) << none << mb
                                              << QStringLiteral("head\r\nOK 1\r\n") + mb;
        QTest::newRow("1 MB line inside a short line")
            << QStringLiteral("abc\r\ndef") << QPoint(1, 0) << none << mb << u'a' + mb + QStringLiteral("bc\r\ndef");
        QTest::newRow("300 KB inside the part a long line goes on with")
            << a + QStringLiteral("\r\nz") << QPoint(10, 1) << none << kb
            << a.left(kCap + 10) + kb + a.mid(kCap + 10) + QStringLiteral("\r\nz");
        QTest::newRow("300 KB over a selection across line ends")
            << QStringLiteral("ab\r\ncd\rxy\nw") << QPoint(1, 2) << QPoint(1, 0) << kb
            << u'a' + kb + QStringLiteral("y\nw");
        const QString lines = QStringLiteral("L1\r\nL2\rL3\n") + lineChars(40000, 23) + QStringLiteral("\r\n\r\nend");
        QTest::newRow("lines with every line end, at the start")
            << QStringLiteral("x\ry") << QPoint(0, 0) << none << lines << lines + QStringLiteral("x\ry");
        const QString split = lineChars(DesktopTextArea::kSliceChars - 1, 24) + QStringLiteral("\r\nnext");
        QTest::newRow("CR LF across two slices")
            << QStringLiteral("log\r\n") << QPoint(0, 1) << none << split << QStringLiteral("log\r\n") + split;
        QTest::newRow("paragraph separators go in as LF")
            << QString() << QPoint(0, 0) << none << QStringLiteral("1\u20292") + kb << QStringLiteral("1\n2") + kb;
    }

    void pastesGoInLikeAppends()
    {
        // A long paste goes in like a long release: a slice at once, the
        // rest a slice per turn of the event loop, in paragraphs of at most
        // kBlockChars; Text() holds all of it at once. The cursor ends
        // after it, and one Undo takes all of it away.
        QFETCH(QString, log);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, anchor);
        QFETCH(QString, paste);
        QFETCH(QString, expected);

        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        area->AppendText(log);
        QVERIFY(shown.drain());
        placeCursor(area, cursor, anchor);
        QTextCursor head = area->textCursor();
        head.setPosition(std::min(head.anchor(), head.position()));
        head.setPosition(0, QTextCursor::KeepAnchor);
        area->setTextCursor(head);
        const qsizetype before = selectionData(area).size();  // characters before the paste goes in
        placeCursor(area, cursor, anchor);
        const int characters = area->document()->characterCount();

        pasteText(area, paste);
        QVERIFY2(area->document()->characterCount() - characters <=
                     DesktopTextArea::kSliceChars + DesktopTextArea::kSliceChars / kCap + 2,
                 "more than a slice went in at once");
        QCOMPARE(area->HasPendingText(), paste.size() > DesktopTextArea::kSliceChars);
        QVERIFY(area->Text() == expected);
        QVERIFY(shown.drain());
        QVERIFY(area->Text() == expected);
        QVERIFY(longestParagraph(area->document()) <= kCap);

        QTextCursor upTo = area->textCursor();
        QVERIFY(!upTo.hasSelection());
        upTo.setPosition(0, QTextCursor::KeepAnchor);
        area->setTextCursor(upTo);
        QCOMPARE(selectionData(area).size(), before + paste.size());

        area->undo();
        QVERIFY(!area->HasPendingText());
        QCOMPARE(area->Text(), log);
    }

    void pastesKeepParagraphsShort_data()
    {
        // The log, a selection in it (characters of the text before the
        // anchor and the cursor), the pastes made there one after another.
        QTest::addColumn<QString>("log");
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("cursor");
        QTest::addColumn<QStringList>("pastes");
        const QString crlf = QStringLiteral("\r\n");
        QTest::newRow("200 characters into the middle of a 3,900-character line")
            << lineChars(3900, 50) + crlf << 1950LL << 1950LL << QStringList{lineChars(200, 51)};
        QStringList thirty;
        for (int i = 0; i < 30; ++i)
            thirty << lineChars(1000, 60 + i);
        QTest::newRow("30 pastes of 1,000 characters into the middle of a line")
            << lineChars(2000, 52) + crlf << 1000LL << 1000LL << thirty;
        QTest::newRow("into the last part of a long line")
            << lineChars(10000, 53) + crlf << 9000LL << 9000LL << QStringList{lineChars(3000, 54)};
        QTest::newRow("over a selection inside a part that goes on")
            << lineChars(10000, 53) + crlf << 5000LL << 6000LL << QStringList{lineChars(3000, 54)};
        QTest::newRow("lines into the middle of a long line")
            << lineChars(3900, 55) + crlf << 100LL << 100LL << QStringList{QStringLiteral("x\n") + lineChars(300, 56)};
        QTest::newRow("over a line end between two long lines")
            << lineChars(4000, 57) + u'\n' + lineChars(4000, 58) + crlf << 3990LL << 4010LL
            << QStringList{lineChars(50, 59)};
        QTest::newRow("nothing, over a line end between two long lines")
            << lineChars(4000, 57) + u'\n' + lineChars(4000, 58) + crlf << 3990LL << 4010LL << QStringList{QString()};
    }

    void pastesKeepParagraphsShort()
    {
        // However it lands, a paste makes no paragraph longer than
        // kBlockChars: a line grown past it goes on in the next paragraph.
        QFETCH(QString, log);
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, cursor);
        QFETCH(QStringList, pastes);
        ShownArea shown;
        QVERIFY(shown.showWith(log));
        DesktopTextArea* area = shown.area;
        selectText(area, anchor, cursor);
        QString expected = log.left(anchor) + log.mid(cursor);
        qsizetype at = anchor;
        for (const QString& p : pastes) {
            pasteText(area, p);
            QVERIFY(shown.drain());
            expected.insert(at, p);
            at += p.size();
            QCOMPARE(area->Text().size(), expected.size());
            QVERIFY(area->Text() == expected);
            QVERIFY2(
                longestParagraph(area->document()) <= kCap,
                qPrintable(QStringLiteral("a paragraph of %1 characters").arg(longestParagraph(area->document()))));
        }
    }

    void pastedParagraphBreaksKeepTheDeviceLineEnd_data()
    {
        // Qt breaks a paragraph at U+2029, U+FDD0 and U+FDD1 as at a line
        // end: pasted, they go in as the operator's own line break, an LF.
        // Pasted inside a device line, the device's line end stays after
        // that line's last character.
        QTest::addColumn<QString>("log");
        QTest::addColumn<qsizetype>("at");
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("expected");
        for (const QString& end : {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n")}) {
            const QString log =
                QStringLiteral("OK 1") + end + QStringLiteral("device line") + end + QStringLiteral("OK 2");
            const QByteArray name = end == QLatin1String("\r\n") ? "CR LF" : end == QLatin1String("\r") ? "CR" : "LF";
            const QString head = QStringLiteral("OK 1") + end + QStringLiteral("device");
            const QString tail = QStringLiteral(" line") + end + QStringLiteral("OK 2");
            QTest::newRow("U+2029 inside a line ended by " + name)
                << log << head.size() << QStringLiteral("\u2029") << head + u'\n' + tail;
            QTest::newRow("text with U+2029 inside a line ended by " + name)
                << log << head.size() << QStringLiteral("1\u20292") << head + QStringLiteral("1\n2") + tail;
            QTest::newRow("U+FDD0 and U+FDD1 inside a line ended by " + name)
                << log << head.size() << QStringLiteral("a\ufdd0b\ufdd1c") << head + QStringLiteral("a\nb\nc") + tail;
            QTest::newRow("U+2029 at the end of a line ended by " + name)
                << log << head.size() + 5 << QStringLiteral("x\u2029")
                << head + QStringLiteral(" linex\n") + tail.mid(5);
            QTest::newRow("U+2029 at the start of a line after one ended by " + name)
                << log << head.size() - 6 << QStringLiteral("\u2029")
                << head.left(head.size() - 6) + u'\n' + log.mid(head.size() - 6);
        }
    }

    void pastedParagraphBreaksKeepTheDeviceLineEnd()
    {
        QFETCH(QString, log);
        QFETCH(qsizetype, at);
        QFETCH(QString, paste);
        QFETCH(QString, expected);
        ShownArea shown;
        QVERIFY(shown.showWith(log));
        DesktopTextArea* area = shown.area;
        selectText(area, at, at);
        pasteText(area, paste);
        QCOMPARE(area->Text(), expected);
        // Device text goes on after it as before.
        area->AppendText(QStringLiteral("\r\nOK 3"));
        QCOMPARE(area->Text(), expected + QStringLiteral("\r\nOK 3"));
    }

    void pastesAndAppendsKeepTheirOrder()
    {
        ShownArea shown;
        QVERIFY(shown.show());
        DesktopTextArea* area = shown.area;
        QWidget* target = QApplication::focusWidget();
        QCOMPARE(target, area);
        const QString paste = lineChars(1000 * 1000, 25);
        const QString release = lineChars(400 * 1000, 26) + QStringLiteral("\r\n");

        // A paste at the end, then device text while it goes in: the device
        // text goes in after the paste, in the order it came; keys typed
        // meanwhile after all of it.
        area->AppendText(QStringLiteral("head\r\n"));
        area->moveCursor(QTextCursor::End);
        pasteText(area, paste);
        QVERIFY(area->HasPendingText());
        area->AppendText(QStringLiteral("OK 1\r"));
        area->AppendText(QStringLiteral("\nOK 2\r\n"));
        QTest::keyClicks(target, QStringLiteral("ab"));
        area->AppendText(release);
        QString expected = QStringLiteral("head\r\n") + paste + QStringLiteral("OK 1\r\nOK 2\r\n") + release;
        QVERIFY(area->Text() == expected);
        QVERIFY(shown.drain());
        expected += QStringLiteral("ab");
        QVERIFY(area->Text() == expected);

        // A paste while a release goes in waits for it; device text that
        // comes meanwhile goes in before the paste; the keys after the
        // paste stay after it.
        area->AppendText(release);
        QVERIFY(area->HasPendingText());
        pasteText(area, paste);
        QTest::keyClicks(target, QStringLiteral("cd"));
        area->AppendText(QStringLiteral("OK 3\r\n"));
        expected += release + QStringLiteral("OK 3\r\n");
        QVERIFY(area->Text() == expected);
        QVERIFY(WaitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                return area->Text().size() > expected.size();
            },
            60000));
        QVERIFY(area->HasPendingText());  // the paste, going in
        expected += paste;
        QVERIFY(area->Text() == expected);
        QVERIFY(shown.drain());
        expected += QStringLiteral("cd");
        QVERIFY(area->Text() == expected);
        QVERIFY(longestParagraph(area->document()) <= kCap);

        // The Edit menu's Undo while a paste goes in waits for it, then
        // takes all of it away.
        const QString kept = area->Text();
        area->moveCursor(QTextCursor::End);
        pasteText(area, paste);
        QVERIFY(area->HasPendingText());
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QVERIFY(shown.drain());
        QCOMPARE(area->Text().size(), kept.size());
        QVERIFY(area->Text() == kept);

        // A log cleared while a paste goes in drops the rest of it.
        pasteText(area, paste);
        QVERIFY(area->HasPendingText());
        area->SetText(QString());
        QVERIFY(!area->HasPendingText());
        QTest::qWait(50);
        QCOMPARE(area->Text(), QString());
        area->AppendText(QStringLiteral("OK\r\n"));
        QCOMPARE(area->Text(), QStringLiteral("OK\r\n"));
    }

    void pasteAsksTheOwnerAndGoesOn_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Ctrl+V", "Shift+Insert", "Edit > Paste", "context menu", "middle click"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }

    void pasteAsksTheOwnerAndGoesOn()
    {
        // A paste asks the owner of the clipboard (of the X selection, for
        // the middle button) for its text and does not wait for it; the
        // area reads no clipboard itself. Until the answer comes, device
        // text goes on coming in and the operator's keys wait; then the
        // paste goes in at the cursor, as one step, and the keys after it.
        QFETCH(QString, way);
        const bool selection = way == QLatin1String("middle click");
        if (selection && !QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no X selection");
        ShownArea shown;
        QVERIFY(shown.showWith(QStringLiteral("head\r\n")));
        DesktopTextArea* area = shown.area;
        area->moveCursor(QTextCursor::End);
        ClipboardOwner& owner = clipboardOwner();
        owner.keepsAnswers = true;
        auto* offered = new CountingMimeData;
        offered->setText(QStringLiteral("not to be read here"));
        QGuiApplication::clipboard()->setMimeData(offered, selection ? QClipboard::Selection : QClipboard::Clipboard);
        CountingMimeData::reads = 0;

        pasteThrough(area, way);
        QCOMPARE(owner.asked, QList{selection ? QClipboard::Selection : QClipboard::Clipboard});
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
        area->AppendText(QStringLiteral("OK 1\r\n"));
        QTest::qWait(20);
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK 1\r\n"));

        const QString paste = lineChars(100 * 1000, 80) + QStringLiteral("\r\nend");
        owner.answer(paste);
        QVERIFY(area->HasPendingText());
        area->AppendText(QStringLiteral("OK 2\r\n"));
        QVERIFY(shown.drain());
        const QString pasted = QStringLiteral("head\r\nOK 1\r\n") + paste + QStringLiteral("OK 2\r\n");
        QCOMPARE(area->Text(), pasted + QStringLiteral("xy"));
        QCOMPARE(CountingMimeData::reads, 0);
        QCOMPARE(owner.asked.size(), 1);

        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), pasted);
        QVERIFY(QMetaObject::invokeMethod(area, "undo"));
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK 1\r\nOK 2\r\n"));
    }

    void aPasteWithNothingToPasteLetsTheKeysGoOn()
    {
        // An owner that hangs is given up after its time, and nothing is
        // pasted: the keys that waited go in then.
        AskedPaste asked;
        QVERIFY(asked.ask());
        DesktopTextArea* area = asked.area;
        ClipboardOwner& owner = asked.owner;
        QWidget* keys = asked.keys;
        QTest::keyClicks(keys, QStringLiteral("ab"));
        QVERIFY(QMetaObject::invokeMethod(area, "DeleteSelectedText"));
        QTest::keyClick(keys, Qt::Key_Backspace);
        area->AppendText(QStringLiteral("OK\r\n"));
        QTest::qWait(50);
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK\r\n"));
        owner.answer(std::nullopt);
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK\r\na"));

        // The next paste asks again.
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(owner.asked.size(), 2);
        owner.answer(QStringLiteral("P"));
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK\r\naP"));

        // A log set anew meanwhile takes neither the paste nor the keys.
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(keys, QStringLiteral("zz"));
        area->SetText(QStringLiteral("new\r\n"));
        owner.answer(QStringLiteral("late"));
        QTest::qWait(20);
        QCOMPARE(area->Text(), QStringLiteral("new\r\n"));
    }

    void undoHeldBehindAFetchedPasteTakesAllOfIt()
    {
        // Undo pressed while the paste's text is still asked for waits for
        // it, and takes all of it away, however the device talked.
        AskedPaste asked;
        QVERIFY(asked.ask());
        DesktopTextArea* area = asked.area;
        QWidget* keys = asked.keys;
        QTest::keySequence(keys, QKeySequence(QKeySequence::Undo));
        area->AppendText(QStringLiteral("OK 1\r"));
        const QString paste = lineChars(300 * 1000, 81) + u'\r';
        asked.owner.answer(paste);
        area->AppendText(QStringLiteral("\nOK 2\r\n"));
        QVERIFY(asked.drain());
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK 1\r\nOK 2\r\n"));
        QTest::keySequence(keys, QKeySequence(QKeySequence::Redo));
        QCOMPARE(area->Text(), QStringLiteral("head\r\nOK 1\r") + paste + QStringLiteral("\nOK 2\r\n"));
        QVERIFY(longestParagraph(area->document()) <= kCap);
    }

    void aReadOnlyLogPastesNothingAndAsksNothing()
    {
        ShownArea shown;
        shown.area->SetReadOnly(true);
        QVERIFY(shown.showWith(QStringLiteral("OK\r\n")));
        DesktopTextArea* area = shown.area;
        for (const char* way : {"Ctrl+V", "Shift+Insert", "Edit > Paste", "context menu", "middle click"})
            pasteThrough(area, QString::fromLatin1(way));
        QVERIFY(shown.drain());
        QVERIFY(clipboardOwner().asked.isEmpty());
        QCOMPARE(area->Text(), QStringLiteral("OK\r\n"));
    }

    void pasteLeavesTheViewOnTheCursor_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Ctrl+V", "Edit > Paste", "context menu"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }

    void pasteLeavesTheViewOnTheCursor()
    {
        // The cursor near the start of a long log, the view at its end: the
        // paste goes in at the cursor, and the view shows it there.
        QFETCH(QString, way);
        QString log;
        for (int i = 0; i < 300; ++i)
            log += QStringLiteral("line %1\r\n").arg(i);
        ShownArea shown;
        QVERIFY(shown.showWith(log));
        DesktopTextArea* area = shown.area;
        selectText(area, 20, 20);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(!cursorShown(area));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted\r\n"));
        pasteThrough(area, way);
        QVERIFY(shown.drain());
        QCOMPARE(area->Text(), log.left(20) + QStringLiteral("pasted\r\n") + log.mid(20));
        QTest::qWait(3 * DesktopTextArea::kFrameMs);
        QVERIFY(cursorShown(area));
    }

    void pasteOfNoTextChangesNothing_data()
    {
        QTest::addColumn<QString>("log");  // "Window1" or "Window2"
        QTest::addColumn<QString>("data");
        for (const char* log : {"Window1", "Window2"})
            for (const char* data : {"empty", "null", "image only", "URL list only", "huge text"})
                QTest::addRow("%s, %s", log, data) << QString::fromLatin1(log) << QString::fromLatin1(data);
    }

    void pasteOfNoTextChangesNothing()
    {
        QFETCH(QString, log);
        QFETCH(QString, data);

        TimedRun run;
        QVERIFY(run.open());
        DesktopTextArea* area = log == QLatin1String("Window1") ? run.main->TextArea1() : run.w->TextArea1();
        QVERIFY(area);
        area->AppendText(QStringLiteral("OK 1\r\n"));
        const QString before = area->Text();

        std::unique_ptr<QMimeData> mime;
        if (data != QLatin1String("null"))
            mime = std::make_unique<QMimeData>();
        QString huge;
        if (data == QLatin1String("image only")) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            mime->setImageData(image);
        } else if (data == QLatin1String("URL list only")) {
            mime->setUrls({QUrl(QStringLiteral("file:///etc/passwd")), QUrl(QStringLiteral("https://example.org/"))});
        } else if (data == QLatin1String("huge text")) {
            huge = QStringLiteral("pasted line\n").repeated(100 * 1000);
            mime->setText(huge);
        }

        const auto can = &PastePath::canInsertFromMimeData;
        const auto insert = &PastePath::insertFromMimeData;
        QCOMPARE((area->*can)(mime.get()), !huge.isEmpty());
        (area->*insert)(mime.get());
        QVERIFY(WaitFor([&] { return !area->HasPendingText(); }));
        QCOMPARE(area->Text(), before + huge);
        // The same through the clipboard, as the operator's paste comes:
        // what holds no text gives nothing to paste.
        if (mime) {
            QGuiApplication::clipboard()->setMimeData(mime.release());
            area->moveCursor(QTextCursor::End);
            area->paste();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QCOMPARE(area->Text(), before + huge + huge);
        }
        QVERIFY(run.seams.events.isEmpty());
    }
};

QTEST_MAIN(TextArea)
#include "tst_text_area.moc"
