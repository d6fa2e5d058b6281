#include "toolkit/TextArea.h"

#include "toolkit/StopKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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

// An edit of the operator's that waits for appended text: a key press or an
// input-method event, or the text of a paste.
struct DesktopTextArea::HeldEdit {
    std::unique_ptr<QEvent> event;
    std::unique_ptr<QMimeData> paste;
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
}

DesktopTextArea::~DesktopTextArea() = default;

void DesktopTextArea::showAppended()
{
    setAppendsPainted(this, true);
}

QString DesktopTextArea::documentText() const
{
    const QTextDocument* doc = document();
    QString out;
    out.reserve(doc->characterCount() + doc->blockCount() + (pending_.size() - pendingFrom_));
    for (QTextBlock b = doc->begin(); b.isValid();) {
        out += b.text();
        const QTextBlock next = b.next();
        if (next.isValid())
            out += lineEndText(b.userState());
        b = next;
    }
    return out;
}

QString DesktopTextArea::Text() const
{
    QString out = documentText();
    if (HasPendingText())
        out += QStringView(pending_).mid(pendingFrom_);
    return out;
}

void DesktopTextArea::SetText(const QString& t)
{
    pump_->stop();
    pending_.clear();
    pendingFrom_ = 0;
    // Whatever the operator did meanwhile would be replaced along with the
    // rest.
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
        insertNow(t);
        return;
    }
    if (!HasPendingText()) {
        pending_.clear();
        pendingFrom_ = 0;
    }
    pending_ += t;
    if (!pump_->isActive())
        pump_->start();
}

void DesktopTextArea::insertSlice()
{
    if (!HasPendingText())
        return;
    qsizetype n = std::min(kSliceChars, pending_.size() - pendingFrom_);
    if (n > 1 && pending_[pendingFrom_ + n - 1].isHighSurrogate())
        --n;  // keep a surrogate pair together
    insertNow(QStringView(pending_).mid(pendingFrom_, n));
    pendingFrom_ += n;
    if (HasPendingText()) {
        pump_->start();
    } else {
        pending_.clear();
        pendingFrom_ = 0;
        replayHeld();
    }
}

bool DesktopTextArea::holdsEdits() const
{
    return !replaying_ && !isReadOnly() && (HasPendingText() || !held_.empty());
}

void DesktopTextArea::replayHeld()
{
    // A handful of key strokes, typed while the appended text went in.
    std::vector<HeldEdit> edits;
    edits.swap(held_);
    replaying_ = true;
    for (HeldEdit& edit : edits) {
        if (edit.paste) {
            QPlainTextEdit::insertFromMimeData(edit.paste.get());
        } else {
            // Sent anew, so a key the text does not take still goes on to
            // the window.
            edit.event->setAccepted(true);
            QCoreApplication::sendEvent(this, edit.event.get());
        }
    }
    replaying_ = false;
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
        held_.push_back({std::unique_ptr<QEvent>(e->clone()), nullptr});
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DesktopTextArea::inputMethodEvent(QInputMethodEvent* e)
{
    if (holdsEdits()) {
        held_.push_back({std::unique_ptr<QEvent>(e->clone()), nullptr});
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
    if (holdsEdits()) {
        auto text = std::make_unique<QMimeData>();
        text->setText(source->text());
        held_.push_back({nullptr, std::move(text)});
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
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

void DesktopTextArea::insertNow(QStringView t)
{
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    if (isVisible() && !frame_->isActive()) {
        setAppendsPainted(this, false);
        frame_->start();
    }

    QTextDocument* doc = document();
    // Text set by the program is not something the operator can undo.
    doc->setUndoRedoEnabled(false);
    inserting_ = true;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    qsizetype length = c.block().length() - 1;  // of the paragraph at the end
    const auto endParagraph = [&](LineEnd how) {
        c.block().setUserState(how);
        c.insertBlock();
        c.block().setUserState(LF);
        length = 0;
    };
    // Characters without a line end; a full paragraph goes on in the next.
    const auto insertRun = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            if (length >= kBlockChars)
                endParagraph(Continued);
            qsizetype k = std::min(to - from, kBlockChars - length);
            if (k < to - from && k > 1 && t[from + k - 1].isHighSurrogate())
                --k;  // keep a surrogate pair together
            c.insertText(t.mid(from, k).toString());
            length += k;
            from += k;
        }
    };
    qsizetype runStart = 0;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = t[i];
        if (ch != u'\r' && ch != u'\n')
            continue;
        insertRun(runStart, i);
        if (ch == u'\r' && i + 1 < n && t[i + 1] == u'\n') {
            endParagraph(CRLF);
            ++i;
        } else if (ch == u'\r') {
            endParagraph(CR);
        } else if (i == 0 && length == 0 && c.block().previous().isValid() && c.block().previous().userState() == CR) {
            // The LF of a CR LF pair whose CR ended the previous append.
            c.block().previous().setUserState(CRLF);
        } else {
            endParagraph(LF);
        }
        runStart = i + 1;
    }
    insertRun(runStart, n);
    c.endEditBlock();
    inserting_ = false;
    doc->setUndoRedoEnabled(true);

    if (following)
        bar->setValue(bar->maximum());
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
