#include "toolkit/TextArea.h"

#include "toolkit/Menu.h"
#include "toolkit/StopKeys.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {
// How a paragraph of the document ends, kept in its user state so the text
// comes back with the very line ends it was given. A paragraph Qt makes
// (the operator's Enter) starts with no state, which reads as LF.
enum LineEnd { LF = 0, CR = 1, CRLF = 2, Continued = 3 };
constexpr int kNoState = -1;

QLatin1StringView lineEndText(int state)
{
    switch (state) {
    case CR:
        return QLatin1StringView("\r");
    case CRLF:
        return QLatin1StringView("\r\n");
    case Continued:
        return QLatin1StringView("");
    default:
        return QLatin1StringView("\n");
    }
}

int lineEndOf(const QTextBlock& b)
{
    return b.userState() == kNoState ? LF : b.userState();
}

// Whether a key press changes the text (rather than moving, selecting or
// copying).
bool editsText(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    for (QKeySequence::StandardKey k : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
                                        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine})
        if (e->matches(k))
            return true;
    return !e->text().isEmpty();
}

// Turns painting on or off for all that an append changes: the text, and
// both scroll bars, whose range and position move with every append.
void setAppendsPainted(QAbstractScrollArea* area, bool on)
{
    area->viewport()->setUpdatesEnabled(on);
    area->verticalScrollBar()->setUpdatesEnabled(on);
    area->horizontalScrollBar()->setUpdatesEnabled(on);
}

void setRoleColor(QWidget* w, QPalette::ColorRole role, QRgb c)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(c));
    w->setPalette(p);
}
}  // namespace

// An edit of the operator's that waits for appended or pasted text: a key
// press or an input-method event, the text of a paste, or an Edit menu
// command.
struct DesktopTextArea::HeldEdit {
    std::unique_ptr<QEvent> event;
    QString paste;
    void (DesktopTextArea::*command)() = nullptr;
};

DesktopTextArea::DesktopTextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    document()->firstBlock().setUserState(LF);
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, &DesktopTextArea::showAppended);
    pump_ = new QTimer(this);
    pump_->setSingleShot(true);
    pump_->setInterval(0);
    connect(pump_, &QTimer::timeout, this, &DesktopTextArea::insertSlice);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int charsAdded) { markOperatorBreaks(from, charsAdded); });
    // The view follows the end while it shows the end. Qt learns how many
    // lines a paragraph takes only as it lays the paragraph out to show it,
    // so the range grows after an append as well as during it.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value >= bar->maximum()) {
            follow_ = true;
            pinned_ = value;
        }
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { followEnd(); });
}

DesktopTextArea::~DesktopTextArea() = default;

void DesktopTextArea::showAppended()
{
    setAppendsPainted(this, true);
}

void DesktopTextArea::noteView()
{
    // At the end, or where the end was shown and the operator left it: Qt
    // moves the scroll bar itself at times without a word (a page up by a
    // click on the bar, for one), so a view that left the end is told by
    // where it stands.
    const QScrollBar* bar = verticalScrollBar();
    follow_ = bar->value() >= bar->maximum() || (follow_ && bar->value() == pinned_);
    if (follow_)
        pinned_ = bar->value();
}

void DesktopTextArea::followEnd()
{
    noteView();
    QScrollBar* bar = verticalScrollBar();
    if (follow_ && bar->value() != bar->maximum()) {
        bar->setValue(bar->maximum());
        pinned_ = bar->value();
    }
}

QString DesktopTextArea::textBetween(int from, int to) const
{
    // Document positions: each paragraph's characters, then its line end
    // (one position) as it came.
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const int end = b.position() + b.length() - 1;  // of its characters; the line end is here
        const QString text = b.text();
        out +=
            QStringView(text).mid(std::max(0, from - b.position()), std::min(to, end) - std::max(from, b.position()));
        if (to > end && b.next().isValid())
            out += lineEndText(b.userState());
    }
    return out;
}

QString DesktopTextArea::Text() const
{
    const int end = document()->characterCount() - 1;
    QString out;
    out.reserve(end + document()->blockCount() + (paste_.size() - pasteFrom_) + (pending_.size() - pendingFrom_));
    if (pastePending()) {
        const int at = pasteAt_.position();
        out += textBetween(0, at);
        out += QStringView(paste_).mid(pasteFrom_);
        out += textBetween(at, end);
    } else {
        out += textBetween(0, end);
    }
    if (appendPending())
        out += QStringView(pending_).mid(pendingFrom_);
    return out;
}

QMimeData* DesktopTextArea::createMimeDataFromSelection() const
{
    // Qt's own gives the document's plain text: a line break at every
    // paragraph, none of the line ends as they came, and spaces for the
    // no-break spaces.
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(c.selectionStart(), c.selectionEnd()));
    return data;
}

void DesktopTextArea::contextMenuEvent(QContextMenuEvent* e)
{
    ShowEditContextMenu(this, e->globalPos());
}

void DesktopTextArea::SetText(const QString& t)
{
    pump_->stop();
    pending_.clear();
    pendingFrom_ = 0;
    // Whatever the operator did or pasted meanwhile would be replaced along
    // with the rest.
    paste_.clear();
    pasteFrom_ = 0;
    pasteAt_ = QTextCursor();
    held_.clear();
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    doc->firstBlock().setUserState(LF);
    doc->setUndoRedoEnabled(true);
    AppendText(t);
    // A text set as a whole is read from its start.
    verticalScrollBar()->setValue(0);
}

void DesktopTextArea::AppendText(const QString& t)
{
    if (t.isEmpty())
        return;
    if (!HasPendingText() && t.size() <= kSliceChars) {
        appendNow(t);
        return;
    }
    // Behind what is still on its way, a paste too: a paste at the end
    // would otherwise be split by it.
    if (!appendPending()) {
        pending_.clear();
        pendingFrom_ = 0;
    }
    pending_ += t;
    if (!pump_->isActive())
        pump_->start();
}

void DesktopTextArea::insertSlice()
{
    if (pastePending()) {
        pasteSlice();
    } else if (appendPending()) {
        qsizetype n = std::min(kSliceChars, pending_.size() - pendingFrom_);
        if (n > 1 && pending_[pendingFrom_ + n - 1].isHighSurrogate())
            --n;  // keep a surrogate pair together
        appendNow(QStringView(pending_).mid(pendingFrom_, n));
        pendingFrom_ += n;
        if (!appendPending()) {
            pending_.clear();
            pendingFrom_ = 0;
        }
    }
    if (HasPendingText())
        pump_->start();
    else
        replayHeld();
}

void DesktopTextArea::startPaste(const QString& text)
{
    // The paste replaces the selection at the operator's cursor, as one
    // edit to undo, and goes in a slice per turn like appended text.
    QTextDocument* doc = document();
    QTextCursor c = textCursor();
    noteView();
    inserting_ = true;
    c.beginEditBlock();
    c.removeSelectedText();
    // A paste that would make the paragraph too long goes in at its end:
    // what follows the cursor goes on in a paragraph of its own.
    const qsizetype before = c.positionInBlock();
    const qsizetype after = c.block().length() - 1 - before;
    if (after > 0 && before + after + text.size() > kBlockChars) {
        const int end = lineEndOf(c.block());
        c.block().setUserState(Continued);
        c.insertBlock();
        c.block().setUserState(end);
        c.movePosition(QTextCursor::PreviousCharacter);
    }
    const qsizetype n = std::min(kSliceChars, text.size());
    holdPainting();
    insertText(c, QStringView(text).left(n));
    c.endEditBlock();
    inserting_ = false;
    setTextCursor(c);
    if (n < text.size()) {
        paste_ = text;
        pasteFrom_ = n;
        pasteAt_ = c;
        pasteUndoSteps_ = doc->availableUndoSteps();
        if (!pump_->isActive())
            pump_->start();
    }
}

void DesktopTextArea::pasteSlice()
{
    qsizetype n = std::min(kSliceChars, paste_.size() - pasteFrom_);
    if (n > 1 && paste_[pasteFrom_ + n - 1].isHighSurrogate())
        --n;  // keep a surrogate pair together
    QTextDocument* doc = document();
    // The operator's cursor goes on with the paste unless they moved it.
    const bool carried = textCursor().position() == pasteAt_.position();
    noteView();
    inserting_ = true;
    // One edit with the slices before, unless something else was done in
    // between.
    if (doc->availableUndoSteps() == pasteUndoSteps_)
        pasteAt_.joinPreviousEditBlock();
    else
        pasteAt_.beginEditBlock();
    holdPainting();
    insertText(pasteAt_, QStringView(paste_).mid(pasteFrom_, n));
    pasteAt_.endEditBlock();
    inserting_ = false;
    pasteUndoSteps_ = doc->availableUndoSteps();
    pasteFrom_ += n;
    if (carried)
        ensureCursorVisible();
    if (!pastePending()) {
        paste_.clear();
        pasteFrom_ = 0;
        pasteAt_ = QTextCursor();
    }
}

bool DesktopTextArea::holdsEdits() const
{
    return !replaying_ && !isReadOnly() && (HasPendingText() || !held_.empty());
}

void DesktopTextArea::replayHeld()
{
    // A handful of key strokes, typed while text went in; a paste among
    // them goes in before the rest of them.
    replaying_ = true;
    while (!held_.empty() && !HasPendingText()) {
        const HeldEdit edit = std::move(held_.front());
        held_.pop_front();
        if (edit.command) {
            (this->*edit.command)();
        } else if (edit.event) {
            // Sent anew, so a key the text does not take still goes on to
            // the window.
            edit.event->setAccepted(true);
            QCoreApplication::sendEvent(this, edit.event.get());
        } else {
            startPaste(edit.paste);
        }
    }
    replaying_ = false;
}

bool DesktopTextArea::holdCommand(void (DesktopTextArea::*command)())
{
    if (!holdsEdits())
        return false;
    held_.push_back({nullptr, QString(), command});
    return true;
}

void DesktopTextArea::DeleteSelectedText()
{
    if (!holdCommand(&DesktopTextArea::DeleteSelectedText))
        textCursor().removeSelectedText();
}

void DesktopTextArea::cut()
{
    if (!holdCommand(&DesktopTextArea::cut))
        QPlainTextEdit::cut();
}

void DesktopTextArea::undo()
{
    if (!holdCommand(&DesktopTextArea::undo))
        QPlainTextEdit::undo();
}

void DesktopTextArea::redo()
{
    if (!holdCommand(&DesktopTextArea::redo))
        QPlainTextEdit::redo();
}

void DesktopTextArea::keyPressEvent(QKeyEvent* e)
{
    // Read-only, the area takes no text: the stop keys go on to the window
    // (Space would page down).
    if (isReadOnly() && IsStopKey(e->text())) {
        e->ignore();
        return;
    }
    // Once one edit waits, every key waits behind it, so that a cursor move
    // keeps its place among the key strokes.
    if (holdsEdits() && (!held_.empty() || editsText(e))) {
        held_.push_back({std::unique_ptr<QEvent>(e->clone()), QString(), nullptr});
        e->accept();
        return;
    }
    if (moveAcrossSplits(e))
        return;
    if (deleteAcrossSplit(e)) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

bool DesktopTextArea::moveAcrossSplits(QKeyEvent* e)
{
    // Where a long line goes on in the next paragraph, the end of the one
    // and the start of the other are the same place in the text: a move by
    // a character goes on past it, as a move by a word does where the
    // split falls inside a word.
    using K = QKeySequence;
    const auto matches = [e](std::initializer_list<K::StandardKey> keys) {
        return std::any_of(keys.begin(), keys.end(), [e](K::StandardKey k) { return e->matches(k); });
    };
    const bool byWord = matches({K::MoveToNextWord, K::MoveToPreviousWord, K::SelectNextWord, K::SelectPreviousWord});
    if (!byWord && !matches({K::MoveToNextChar, K::MoveToPreviousChar, K::SelectNextChar, K::SelectPreviousChar}))
        return false;
    const QTextDocument* doc = document();
    // Whether only splits lie between the two places: no character.
    const auto onlySplits = [doc](int from, int to) {
        for (int p = std::min(from, to); p < std::max(from, to); ++p) {
            const QTextBlock b = doc->findBlock(p);
            if (b.userState() != Continued || p != b.position() + b.length() - 1)
                return false;
        }
        return true;
    };
    // Whether the place is a split with a letter or digit on either side.
    const auto splitInWord = [doc](int p) {
        QTextBlock b = doc->findBlock(p);
        if (p == b.position() && b.previous().userState() == Continued)
            b = b.previous();  // the start of the later paragraph
        else if (p != b.position() + b.length() - 1)
            return false;  // not the end of the earlier one either
        if (b.userState() != Continued || !b.next().isValid())
            return false;
        const QString before = b.text();
        const QString after = b.next().text();
        return !before.isEmpty() && !after.isEmpty() && before.back().isLetterOrNumber() &&
               after.front().isLetterOrNumber();
    };
    for (int i = 0; i < 64; ++i) {
        const int from = textCursor().position();
        QPlainTextEdit::keyPressEvent(e);
        const int to = textCursor().position();
        if (to == from || !(onlySplits(from, to) || (byWord && splitInWord(to))))
            break;
    }
    return true;
}

bool DesktopTextArea::deleteAcrossSplit(QKeyEvent* e)
{
    // Where a long line goes on in the next paragraph there is no line end
    // to delete: Backspace at the start of the later paragraph, or Delete
    // at the end of the earlier one, deletes the character across it.
    // (Paragraphs that an edit emptied hold nothing and go on the way.)
    const bool back = e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier);
    const bool forward = e->matches(QKeySequence::Delete);
    QTextCursor c = textCursor();
    if (isReadOnly() || c.hasSelection() || !(back || forward))
        return false;
    const auto continues = [](const QTextBlock& b) { return b.isValid() && b.userState() == Continued; };
    if (back ? !(c.atBlockStart() && continues(c.block().previous()))
             : !(c.atBlockEnd() && continues(c.block()) && c.block().next().isValid()))
        return false;
    c.beginEditBlock();
    bool deleted = false;
    if (back) {
        while (!deleted && c.atBlockStart() && continues(c.block().previous())) {
            if (c.block().previous().length() > 1) {
                c.movePosition(QTextCursor::PreviousCharacter);
                c.deletePreviousChar();
                deleted = true;
                if (c.block().length() > 1)
                    break;
                c.deleteChar();  // the paragraph it emptied
            } else {
                c.deletePreviousChar();  // an empty paragraph
            }
        }
        if (!deleted)
            c.deletePreviousChar();
    } else {
        while (!deleted && c.atBlockEnd() && continues(c.block()) && c.block().next().isValid()) {
            if (c.block().next().length() > 1) {
                c.movePosition(QTextCursor::NextCharacter);
                c.deleteChar();
                deleted = true;
                if (c.block().length() > 1)
                    break;
                c.deletePreviousChar();  // the paragraph it emptied
            } else {
                c.deleteChar();  // an empty paragraph
            }
        }
        if (!deleted)
            c.deleteChar();
    }
    c.endEditBlock();
    ensureCursorVisible();
    return true;
}

void DesktopTextArea::inputMethodEvent(QInputMethodEvent* e)
{
    if (holdsEdits()) {
        held_.push_back({std::unique_ptr<QEvent>(e->clone()), QString(), nullptr});
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

bool DesktopTextArea::canInsertFromMimeData(const QMimeData* source) const
{
    // hasText() alone also holds for a bare list of URLs (files dragged from
    // a file manager), which is not text to put in the log.
    return source && !isReadOnly() &&
           (source->hasFormat(QStringLiteral("text/plain")) ||
            source->hasFormat(QStringLiteral("text/plain;charset=utf-8")));
}

void DesktopTextArea::insertFromMimeData(const QMimeData* source)
{
    // Qt's own paste path takes the first format of the data it is given
    // and fails on data that has none (a paste from an empty clipboard).
    if (!canInsertFromMimeData(source))
        return;
    const QString text = source->text();
    if (holdsEdits())
        held_.push_back({nullptr, text, nullptr});
    else
        startPaste(text);
}

void DesktopTextArea::markOperatorBreaks(int from, int charsAdded)
{
    // A paragraph Qt splits off (Enter, a pasted line break) comes with no
    // state, and the paragraph it was split from keeps its own, which
    // belongs to the end of the split: it moves on to the new paragraph,
    // and the break the operator made is an LF. (When paragraphs merge, the
    // merged one keeps the later one's state, which is already right.)
    if (inserting_ || charsAdded <= 0)
        return;
    const int end = from + charsAdded;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= end; b = b.next()) {
        if (b.userState() != kNoState)
            continue;
        QTextBlock before = b.previous();
        if (!before.isValid()) {
            b.setUserState(LF);
            continue;
        }
        b.setUserState(before.userState() == kNoState ? LF : before.userState());
        before.setUserState(LF);
    }
}

void DesktopTextArea::holdPainting()
{
    if (isVisible() && !frame_->isActive()) {
        setAppendsPainted(this, false);
        frame_->start();
    }
}

void DesktopTextArea::appendNow(QStringView t)
{
    QTextDocument* doc = document();
    // Text set by the program is not something the operator can undo.
    doc->setUndoRedoEnabled(false);
    inserting_ = true;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    noteView();
    c.beginEditBlock();
    holdPainting();
    insertText(c, t);
    c.endEditBlock();
    inserting_ = false;
    doc->setUndoRedoEnabled(true);
    followEnd();
}

void DesktopTextArea::insertText(QTextCursor& c, QStringView t)
{
    // At the cursor, in paragraphs of at most kBlockChars: a full one goes
    // on in the next. Each line end ends the paragraph at the cursor, and
    // what followed the cursor keeps the line end it had.
    qsizetype length = c.positionInBlock();
    const auto endParagraph = [&](LineEnd how) {
        const int end = lineEndOf(c.block());
        c.block().setUserState(how);
        c.insertBlock();
        c.block().setUserState(end);
        length = 0;
    };
    const auto insertRun = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            if (length >= kBlockChars)
                endParagraph(Continued);
            qsizetype k = std::min(to - from, kBlockChars - length);
            // A paragraph that fills up never ends in the first half of a
            // surrogate pair: its second half, here or in the next append,
            // would start the next paragraph. The pair goes on there whole.
            if (k == kBlockChars - length && t[from + k - 1].isHighSurrogate() && --k == 0) {
                endParagraph(Continued);
                continue;
            }
            c.insertText(t.mid(from, k).toString());
            length += k;
            from += k;
        }
    };
    qsizetype runStart = 0;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = t[i];
        // Qt breaks the paragraph at the last three too: they go in as an
        // LF, as the operator's Enter does.
        const bool other = ch == QChar::ParagraphSeparator || ch == QChar(0xfdd0) || ch == QChar(0xfdd1);
        if (ch != u'\r' && ch != u'\n' && !other)
            continue;
        insertRun(runStart, i);
        if (ch == u'\r' && i + 1 < n && t[i + 1] == u'\n') {
            endParagraph(CRLF);
            ++i;
        } else if (ch == u'\r') {
            endParagraph(CR);
        } else if (ch == u'\n' && i == 0 && length == 0 && c.block().previous().isValid() &&
                   c.block().previous().userState() == CR) {
            // The LF of a CR LF pair whose CR ended the text before.
            c.block().previous().setUserState(CRLF);
        } else {
            endParagraph(LF);
        }
        runStart = i + 1;
    }
    insertRun(runStart, n);
}

void DesktopTextArea::paintEvent(QPaintEvent* e)
{
    QPlainTextEdit::paintEvent(e);
    // A paragraph that goes on with the line before it has a small hook in
    // the left margin, where no text is drawn, so that it does not read as
    // a line of its own.
    QPainter p(viewport());
    QColor ink = palette().color(QPalette::Text);
    ink.setAlpha(128);
    p.setPen(ink);
    const QPointF offset = contentOffset();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        const QRectF r = blockBoundingGeometry(b).translated(offset);
        if (r.top() > e->rect().bottom())
            break;
        const QTextBlock before = b.previous();
        if (!b.isVisible() || !before.isValid() || before.userState() != Continued || !b.layout() ||
            b.layout()->lineCount() == 0)
            continue;
        const QRectF line = b.layout()->lineAt(0).rect().translated(r.topLeft());
        const int x = int(offset.x());
        const int top = int(line.top()) + 2;
        const int mid = int(line.center().y());
        p.drawLine(x + 1, top, x + 1, mid);
        p.drawLine(x + 1, mid, x + 3, mid);
    }
}

void DesktopTextArea::SetHasVerticalScrollbar(bool on)
{
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void DesktopTextArea::SetHasHorizontalScrollbar(bool on)
{
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setLineWrapMode(on ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

void DesktopTextArea::SetBackgroundColor(QRgb c)
{
    setRoleColor(this, QPalette::Base, c);
}

void DesktopTextArea::SetTextColor(QRgb c)
{
    setRoleColor(this, QPalette::Text, c);
}
