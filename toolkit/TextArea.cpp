#include "toolkit/TextArea.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// How the line break in front of a block was written; kept in the block's
// user state so the text comes back with the very line ends it was given.
enum LineEnd { LF = 0, CR = 1, CRLF = 2 };

QString lineEndText(int state)
{
    switch (state) {
    case CR:
        return QStringLiteral("\r");
    case CRLF:
        return QStringLiteral("\r\n");
    default:
        return QStringLiteral("\n");
    }
}

void setRoleColor(QWidget* w, QPalette::ColorRole role, QRgb c)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(c));
    w->setPalette(p);
}
}  // namespace

DesktopTextArea::DesktopTextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, &DesktopTextArea::showAppended);
    pump_ = new QTimer(this);
    pump_->setSingleShot(true);
    pump_->setInterval(0);
    connect(pump_, &QTimer::timeout, this, &DesktopTextArea::insertSlice);
}

void DesktopTextArea::showAppended()
{
    viewport()->setUpdatesEnabled(true);
}

QString DesktopTextArea::documentText() const
{
    const QTextDocument* doc = document();
    QString out;
    out.reserve(doc->characterCount() + (pending_.size() - pendingFrom_));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out += lineEndText(b.userState());
        out += b.text();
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
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    doc->clear();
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
    insertNow(pending_.mid(pendingFrom_, n));
    pendingFrom_ += n;
    if (HasPendingText()) {
        pump_->start();
    } else {
        pending_.clear();
        pendingFrom_ = 0;
    }
}

void DesktopTextArea::flushPending()
{
    pump_->stop();
    while (HasPendingText())
        insertSlice();
    pump_->stop();
}

void DesktopTextArea::keyPressEvent(QKeyEvent* e)
{
    flushPending();
    QPlainTextEdit::keyPressEvent(e);
}

void DesktopTextArea::inputMethodEvent(QInputMethodEvent* e)
{
    flushPending();
    QPlainTextEdit::inputMethodEvent(e);
}

bool DesktopTextArea::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !isReadOnly();
}

void DesktopTextArea::insertFromMimeData(const QMimeData* source)
{
    // Qt's own paste path takes the first format of the data it is given
    // and fails on data that has none (a paste from an empty clipboard).
    if (!canInsertFromMimeData(source))
        return;
    flushPending();
    QPlainTextEdit::insertFromMimeData(source);
}

void DesktopTextArea::insertNow(const QString& t)
{
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    if (isVisible() && !frame_->isActive()) {
        viewport()->setUpdatesEnabled(false);
        frame_->start();
    }

    QTextDocument* doc = document();
    // Text set by the program is not something the operator can undo.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    qsizetype runStart = 0;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = t[i];
        if (ch != u'\r' && ch != u'\n')
            continue;
        if (i > runStart)
            c.insertText(t.mid(runStart, i - runStart));
        if (ch == u'\r' && i + 1 < n && t[i + 1] == u'\n') {
            c.insertBlock();
            c.block().setUserState(CRLF);
            ++i;
        } else if (ch == u'\r') {
            c.insertBlock();
            c.block().setUserState(CR);
        } else if (i == 0 && c.block().text().isEmpty() && c.block().userState() == CR &&
                   c.block() != doc->begin()) {
            // The LF of a CR LF pair whose CR ended the previous append.
            c.block().setUserState(CRLF);
        } else {
            c.insertBlock();
            c.block().setUserState(LF);
        }
        runStart = i + 1;
    }
    if (runStart < n)
        c.insertText(t.mid(runStart));
    c.endEditBlock();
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
