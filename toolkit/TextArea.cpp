#include "toolkit/TextArea.h"

#include "toolkit/Clipboard.h"
#include "toolkit/Menu.h"
#include "toolkit/StopKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <optional>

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
// press or an input-method event, the text of a paste or a drop, an Edit
// menu command, or a paste to ask the clipboard's owner for (at the place of
// a middle click, or at the cursor).
struct DesktopTextArea::HeldEdit {
    std::unique_ptr<QEvent> event;
    QString paste;
    void (DesktopTextArea::*command)() = nullptr;
    std::optional<QClipboard::Mode> fetch;
    QTextCursor at;
};

// A stretch of the document: its characters, with U+2029 where a paragraph
// ends, and how each of those paragraphs ends, in order.
struct DesktopTextArea::Piece {
    QString text;
    std::vector<qint8> ends;
};

// An edit of the operator's, to undo or redo: what stands at [at, at +
// length) now was `before` first.
struct DesktopTextArea::Step {
    int at = 0;
    int length = 0;
    Piece before;
    bool typing = false;
};

// An edit under way: the stretch [from, to) of the document it may change,
// as it stood before, and what it has changed so far: [lo, hiOld) of the
// document before is [lo, hiNow) now.
struct DesktopTextArea::OpenEdit {
    int from = 0;
    int to = 0;
    int end = 0;  // of the document before
    Piece before;
    int lo = -1;  // none yet
    int hiOld = 0;
    int hiNow = 0;
    bool typing = false;
};

// The operator's edit that comes through it, from the door's opening to its
// closing (or to the last slice of a paste it starts), is one step of the
// history. Doors may nest: the outermost takes the snapshot.
class DesktopTextArea::EditDoor {
public:
    EditDoor(DesktopTextArea* area, int from, int to, bool typing = false) : area_(area)
    {
        area_->beginEdit(from, to, typing);
    }
    // At the selection, or at the cursor.
    explicit EditDoor(DesktopTextArea* area, bool typing = false)
        : EditDoor(area, area->textCursor().selectionStart(), area->textCursor().selectionEnd(), typing)
    {
    }
    ~EditDoor() { area_->endEdit(); }
    EditDoor(const EditDoor&) = delete;
    EditDoor& operator=(const EditDoor&) = delete;

private:
    DesktopTextArea* area_;
};

DesktopTextArea::DesktopTextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The area keeps the history of the operator's edits itself.
    document()->setUndoRedoEnabled(false);
    document()->firstBlock().setUserState(LF);
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, &DesktopTextArea::showAppended);
    pump_ = new QTimer(this);
    pump_->setSingleShot(true);
    pump_->setInterval(0);
    connect(pump_, &QTimer::timeout, this, &DesktopTextArea::insertSlice);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int charsRemoved, int charsAdded) {
        markOperatorBreaks(from, charsAdded);
        noteChange(from, charsRemoved, charsAdded);
    });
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
    fetching_ = false;
    ++fetches_;
    held_.clear();
    QTextDocument* doc = document();
    appending_ = true;
    doc->clear();
    appending_ = false;
    doc->firstBlock().setUserState(LF);
    dropHistory();
    AppendText(t);
    // A text set as a whole is read from its start.
    verticalScrollBar()->setValue(0);
}

void DesktopTextArea::AppendText(const QString& t)
{
    if (t.isEmpty())
        return;
    if (!HasPendingText() && !dragging_ && t.size() <= kSliceChars) {
        appendNow(t);
        return;
    }
    // Behind what is still on its way, a paste too: a paste at the end
    // would otherwise be split by it. During a drag of the selection, it
    // waits for the drop: at the end of the selection it would join it.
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
    if (dragging_)
        return;  // the drag's end goes on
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
    EditDoor door(this);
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
        splitParagraph(c, Continued);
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
        if (!pump_->isActive())
            pump_->start();
    }
    ensureCursorVisible();
}

void DesktopTextArea::pasteSlice()
{
    qsizetype n = std::min(kSliceChars, paste_.size() - pasteFrom_);
    if (n > 1 && paste_[pasteFrom_ + n - 1].isHighSurrogate())
        --n;  // keep a surrogate pair together
    // The operator's cursor goes on with the paste unless they moved it.
    const bool carried = textCursor().position() == pasteAt_.position();
    noteView();
    inserting_ = true;
    pasteAt_.beginEditBlock();
    holdPainting();
    insertText(pasteAt_, QStringView(paste_).mid(pasteFrom_, n));
    pasteAt_.endEditBlock();
    inserting_ = false;
    pasteFrom_ += n;
    if (carried)
        ensureCursorVisible();
    if (!pastePending()) {
        paste_.clear();
        pasteFrom_ = 0;
        pasteAt_ = QTextCursor();
        // All of it is one step to undo.
        if (doors_ == 0)
            finishEdit();
    }
}

bool DesktopTextArea::holdsEdits() const
{
    return !replaying_ && !isReadOnly() && (HasPendingText() || fetching_ || !held_.empty());
}

void DesktopTextArea::replayHeld()
{
    // A handful of key strokes, typed while text went in; a paste among
    // them goes in before the rest of them.
    replaying_ = true;
    while (!held_.empty() && !HasPendingText() && !fetching_) {
        const HeldEdit edit = std::move(held_.front());
        held_.pop_front();
        if (edit.command) {
            (this->*edit.command)();
        } else if (edit.event) {
            // Sent anew, so a key the text does not take still goes on to
            // the window.
            edit.event->setAccepted(true);
            QCoreApplication::sendEvent(this, edit.event.get());
        } else if (edit.fetch) {
            fetchPaste(*edit.fetch, edit.at);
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
    if (holdCommand(&DesktopTextArea::DeleteSelectedText))
        return;
    EditDoor door(this);
    textCursor().removeSelectedText();
}

void DesktopTextArea::cut()
{
    if (holdCommand(&DesktopTextArea::cut))
        return;
    EditDoor door(this);
    QPlainTextEdit::cut();
}

void DesktopTextArea::paste()
{
    fetchPaste(QClipboard::Clipboard, QTextCursor());
}

void DesktopTextArea::fetchPaste(QClipboard::Mode mode, const QTextCursor& at)
{
    // A read-only area pastes nothing, and asks nothing.
    if (isReadOnly())
        return;
    if (holdsEdits()) {
        held_.push_back({nullptr, QString(), nullptr, mode, at});
        return;
    }
    if (!at.isNull())
        setTextCursor(at);
    fetching_ = true;
    FetchClipboardText(
        mode, this, [this, fetch = ++fetches_](std::optional<QString> text) { takeFetched(fetch, std::move(text)); });
}

void DesktopTextArea::takeFetched(int fetch, std::optional<QString> text)
{
    if (fetch != fetches_)
        return;  // the log was set anew meanwhile
    fetching_ = false;
    // The text goes in as a paste does, before the edits that waited for
    // it; with nothing to paste, they go on at once.
    if (text && !isReadOnly()) {
        if (HasPendingText() || dragging_)
            held_.push_front({nullptr, *text, nullptr, std::nullopt, QTextCursor()});
        else
            startPaste(*text);
    }
    if (!HasPendingText() && !dragging_)
        replayHeld();
}

void DesktopTextArea::undo()
{
    if (!holdCommand(&DesktopTextArea::undo))
        applyStep(undo_, redo_);
}

void DesktopTextArea::redo()
{
    if (!holdCommand(&DesktopTextArea::redo))
        applyStep(redo_, undo_);
}

bool DesktopTextArea::UndoAvailable() const
{
    // A paste still going in will be there to undo once it is in.
    return !undo_.empty() || (pastePending() && edit_);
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
    // Qt's own history is not kept, and Qt's paste would wait for the
    // clipboard's owner.
    if (!isReadOnly() && (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))) {
        e->accept();
        if (e->matches(QKeySequence::Undo))
            undo();
        else
            redo();
        return;
    }
    if (!isReadOnly() && e->matches(QKeySequence::Paste)) {
        e->accept();
        // Ctrl+Shift+Insert pastes the X selection, as in Qt's own.
        const bool selection = QGuiApplication::clipboard()->supportsSelection() && e->key() == Qt::Key_Insert &&
                               e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        fetchPaste(selection ? QClipboard::Selection : QClipboard::Clipboard, QTextCursor());
        return;
    }
    if (moveAcrossSplits(e))
        return;
    // Copy and Select All change nothing, and a large selection is costly
    // to note.
    std::optional<EditDoor> door;
    if (!isReadOnly() && editsText(e) && !e->matches(QKeySequence::Copy) && !e->matches(QKeySequence::SelectAll)) {
        door.emplace(this, e->text().size() == 1 && e->text().front().isPrint());
    }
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
    EditDoor door(this);
    QPlainTextEdit::inputMethodEvent(e);
}

void DesktopTextArea::mousePressEvent(QMouseEvent* e)
{
    // As Qt's own tells: a press on the selection may start a drag of it.
    const QTextCursor c = textCursor();
    const int at = cursorForPosition(e->position().toPoint()).position();
    mightDrag_ = e->button() == Qt::LeftButton && e->modifiers() != Qt::ShiftModifier && c.hasSelection() &&
                 at >= c.selectionStart() && at <= c.selectionEnd();
    pressedAt_ = e->position().toPoint();
    QPlainTextEdit::mousePressEvent(e);
}

void DesktopTextArea::mouseMoveEvent(QMouseEvent* e)
{
    const bool drags = mightDrag_ && !isReadOnly() && (e->buttons() & Qt::LeftButton) &&
                       (e->position().toPoint() - pressedAt_).manhattanLength() > QApplication::startDragDistance();
    if (!drags) {
        QPlainTextEdit::mouseMoveEvent(e);
        return;
    }
    // Qt's drag of the selection runs from here to the drop. Dropped into
    // another program or control, the selection is removed: that removal
    // is the edit. Until the drop, text on its way waits.
    mightDrag_ = false;
    const QTextCursor c = textCursor();
    dragOut_ = std::make_unique<Step>();
    dragOut_->at = c.selectionStart();
    dragOut_->before = pieceBetween(c.selectionStart(), c.selectionEnd());
    dragging_ = true;
    QPlainTextEdit::mouseMoveEvent(e);
    dragging_ = false;
    dragOut_.reset();
    if (HasPendingText())
        pump_->start();
    else if (!fetching_)
        replayHeld();
}

void DesktopTextArea::mouseReleaseEvent(QMouseEvent* e)
{
    mightDrag_ = false;
    // The middle button pastes the X selection where it is clicked, as in
    // Qt's own, once the selection's owner has given its text.
    if (e->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        e->accept();
        fetchPaste(QClipboard::Selection, cursorForPosition(e->position().toPoint()));
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(e);
}

void DesktopTextArea::dropEvent(QDropEvent* e)
{
    // Dropped here from here, the text leaves its place too.
    const QTextCursor c = textCursor();
    int from = cursorForPosition(e->position().toPoint()).position();
    int to = from;
    if (e->source() == viewport() && e->dropAction() == Qt::MoveAction && c.hasSelection()) {
        from = std::min(from, c.selectionStart());
        to = std::max(to, c.selectionEnd());
    }
    EditDoor door(this, from, to);
    QPlainTextEdit::dropEvent(e);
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
    // Text set by the program is not something the operator can undo, and
    // it only ever adds at the end: what stands before keeps its place. An
    // LF that would make a CR LF pair of the CR before it changes how that
    // line ends, though: an edit of the operator's that borders on it would
    // be undone on the wrong side of the pair. Then it ends a paragraph of
    // its own (the pair is shown as two line breaks, and is the same text).
    const QTextBlock last = doc->lastBlock();
    const bool joinsCr =
        !(t.startsWith(u'\n') && last.length() == 1 && last.previous().userState() == CR && historyReachesEnd());
    inserting_ = appending_ = true;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    noteView();
    c.beginEditBlock();
    holdPainting();
    insertText(c, t, joinsCr);
    c.endEditBlock();
    inserting_ = appending_ = false;
    followEnd();
}

void DesktopTextArea::insertText(QTextCursor& c, QStringView t, bool joinsCr)
{
    // At the cursor, in paragraphs of at most kBlockChars: a full one goes
    // on in the next. Each line end ends the paragraph at the cursor, and
    // what followed the cursor keeps the line end it had.
    qsizetype length = c.positionInBlock();
    const auto endParagraph = [&](LineEnd how) {
        splitParagraph(c, how);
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
        } else if (ch == u'\n' && i == 0 && length == 0 && joinsCr && c.block().previous().userState() == CR) {
            // The LF of a CR LF pair whose CR ended the text before.
            c.block().previous().setUserState(CRLF);
        } else {
            endParagraph(LF);
        }
        runStart = i + 1;
    }
    insertRun(runStart, n);
}

void DesktopTextArea::splitParagraph(QTextCursor& c, int lineEnd)
{
    // The paragraph's own line end goes on with what follows the cursor.
    const int end = lineEndOf(c.block());
    c.block().setUserState(lineEnd);
    c.insertBlock();
    c.block().setUserState(end);
}

DesktopTextArea::Piece DesktopTextArea::pieceBetween(int from, int to) const
{
    Piece p;
    p.text.reserve(to - from);
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        const int start = b.position();
        const int end = start + b.length() - 1;  // its line end
        const QString text = b.text();
        p.text += QStringView(text).mid(std::max(from, start) - start, std::min(to, end) - std::max(from, start));
        if (end < to) {
            p.text += QChar::ParagraphSeparator;
            p.ends.push_back(qint8(lineEndOf(b)));
        }
    }
    return p;
}

void DesktopTextArea::insertPiece(QTextCursor& c, const Piece& p)
{
    std::size_t paragraph = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i <= p.text.size(); ++i) {
        if (i < p.text.size() && p.text[i] != QChar::ParagraphSeparator)
            continue;
        if (i > run)
            c.insertText(p.text.mid(run, i - run));
        if (i < p.text.size())
            splitParagraph(c, p.ends[paragraph++]);
        run = i + 1;
    }
}

DesktopTextArea::Piece DesktopTextArea::slicePiece(const Piece& p, qsizetype from, qsizetype to)
{
    Piece out;
    out.text = p.text.mid(from, to - from);
    const auto first = std::count(p.text.begin(), p.text.begin() + from, QChar::ParagraphSeparator);
    const auto n = std::count(out.text.begin(), out.text.end(), QChar::ParagraphSeparator);
    out.ends.assign(p.ends.begin() + first, p.ends.begin() + first + n);
    return out;
}

qsizetype DesktopTextArea::commonRun(const Piece& a, const Piece& b, qsizetype most, bool fromEnd)
{
    const qsizetype na = a.text.size();
    const qsizetype nb = b.text.size();
    std::size_t ea = fromEnd ? a.ends.size() : 0;
    std::size_t eb = fromEnd ? b.ends.size() : 0;
    qsizetype k = 0;
    for (; k < most; ++k) {
        const QChar ca = a.text[fromEnd ? na - 1 - k : k];
        if (ca != b.text[fromEnd ? nb - 1 - k : k])
            break;
        if (ca != QChar::ParagraphSeparator)
            continue;
        const qint8 la = fromEnd ? a.ends[--ea] : a.ends[ea++];
        const qint8 lb = fromEnd ? b.ends[--eb] : b.ends[eb++];
        if (la != lb)
            break;
    }
    return k;
}

void DesktopTextArea::beginEdit(int from, int to, bool typing)
{
    if (doors_++ > 0 || edit_)
        return;
    // The paragraphs the edit falls in and one on either side (and the
    // empty ones beyond it that Backspace and Delete go through where a
    // long line goes on): what a key, a paste or a drop there can change.
    const QTextDocument* doc = document();
    QTextBlock first = doc->findBlock(from);
    for (int i = 0; first.previous().isValid() && (i == 0 || (first.length() == 1 && i < 64)); ++i)
        first = first.previous();
    QTextBlock last = doc->findBlock(to);
    for (int i = 0; last.next().isValid() && (i == 0 || (last.length() == 1 && i < 64)); ++i)
        last = last.next();
    edit_ = std::make_unique<OpenEdit>();
    edit_->end = doc->characterCount() - 1;
    edit_->from = first.position();
    edit_->to = std::min(last.position() + last.length(), edit_->end);
    edit_->before = pieceBetween(edit_->from, edit_->to);
    edit_->typing = typing;
}

void DesktopTextArea::endEdit()
{
    if (--doors_ == 0 && !pastePending())
        finishEdit();
}

void DesktopTextArea::noteChange(int from, int charsRemoved, int charsAdded)
{
    // Device text is no edit of the operator's (see appendNow), nor is an
    // Undo or Redo itself.
    if (appending_ || applying_)
        return;
    if (edit_) {
        OpenEdit& e = *edit_;
        if (e.lo < 0) {
            e.lo = from;
            e.hiOld = from + charsRemoved;
            e.hiNow = from + charsAdded;
            return;
        }
        const int end = std::max(e.hiNow, from + charsRemoved);
        e.hiOld += end - e.hiNow;
        e.hiNow = end + charsAdded - charsRemoved;
        e.lo = std::min(e.lo, from);
        return;
    }
    if (dragOut_ && charsAdded == 0 && from == dragOut_->at && charsRemoved == dragOut_->before.text.size()) {
        pushStep(std::move(*dragOut_));
        dragOut_.reset();
        return;
    }
    // A change through no door: what it changed is not known, so no step
    // of the history can be trusted to undo exactly.
    dragOut_.reset();
    dropHistory();
}

void DesktopTextArea::finishEdit()
{
    const std::unique_ptr<OpenEdit> e = std::move(edit_);
    if (!e || e->lo < 0)
        return;
    // The change must lie in the snapshot with a character to spare on
    // either side: a pasted LF that pairs with the CR before it changes
    // that line end, a position before what the document reports changed.
    const bool startInside = e->lo > e->from || (e->lo == e->from && e->from == 0);
    const bool endInside = e->hiOld < e->to || (e->hiOld == e->to && e->to == e->end);
    if (!startInside || !endInside) {
        dropHistory();
        return;
    }
    const int from = e->lo > e->from ? e->lo - 1 : e->lo;
    const int oldTo = e->hiOld < e->to ? e->hiOld + 1 : e->hiOld;
    const int newTo = oldTo + e->hiNow - e->hiOld;
    Step step;
    step.at = from;
    step.length = newTo - from;
    step.before = slicePiece(e->before, from - e->from, oldTo - e->from);
    step.typing = e->typing;
    // Only what differs is kept: typing over a character with the same
    // one is no step, and typed characters follow one another. A long
    // stretch (a long paste) is kept whole rather than read back.
    if (step.length <= kSliceChars) {
        const Piece now = pieceBetween(from, newTo);
        const qsizetype shorter = std::min(step.before.text.size(), now.text.size());
        const qsizetype head = commonRun(step.before, now, shorter, false);
        const qsizetype tail = commonRun(step.before, now, shorter - head, true);
        if (head + tail == step.before.text.size() && head + tail == now.text.size())
            return;
        step.at += int(head);
        step.length -= int(head + tail);
        step.before = slicePiece(step.before, head, step.before.text.size() - tail);
    }
    pushStep(std::move(step));
}

void DesktopTextArea::pushStep(Step step)
{
    redo_.clear();
    const bool typing = step.typing;
    // Characters typed one after another are one step, as in Qt's own,
    // with the selection the first of them replaced.
    if (typing && mergeTyping_ && step.before.text.isEmpty() && !undo_.empty() &&
        undo_.back().at + undo_.back().length == step.at)
        undo_.back().length += step.length;
    else
        undo_.push_back(std::move(step));
    mergeTyping_ = typing;
}

void DesktopTextArea::applyStep(std::vector<Step>& from, std::vector<Step>& to)
{
    if (from.empty())
        return;
    Step step = std::move(from.back());
    from.pop_back();
    Step back;
    back.at = step.at;
    back.length = int(step.before.text.size());
    back.before = pieceBetween(step.at, step.at + step.length);
    QTextCursor c(document());
    c.setPosition(step.at);
    c.setPosition(step.at + step.length, QTextCursor::KeepAnchor);
    noteView();
    inserting_ = applying_ = true;
    c.beginEditBlock();
    c.removeSelectedText();
    insertPiece(c, step.before);
    c.endEditBlock();
    inserting_ = applying_ = false;
    to.push_back(std::move(back));
    mergeTyping_ = false;
    setTextCursor(c);
    ensureCursorVisible();
}

void DesktopTextArea::dropHistory()
{
    undo_.clear();
    redo_.clear();
    edit_.reset();
    mergeTyping_ = false;
}

bool DesktopTextArea::historyReachesEnd() const
{
    // Whether a step, undone or redone in its turn, changes the document
    // at its end.
    const auto reaches = [this](const std::vector<Step>& steps) {
        int end = document()->characterCount() - 1;
        for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
            if (s->at + s->length >= end)
                return true;
            end += int(s->before.text.size()) - s->length;
        }
        return false;
    };
    return reaches(undo_) || reaches(redo_);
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
