#pragma once
// The multi-line text area the windows use for their logs.

#include "toolkit/WindowControl.h"

#include <QPlainTextEdit>
#include <QRgb>
#include <QTimer>
#include <vector>

// Multi-line text area. Appends go in place at the end, so a long log costs
// nothing extra per append, and every text is plain: nothing is read as
// markup. The text keeps its line ends exactly as given (CR LF, CR or LF)
// while the widget shows each as one line break.
//
// A line longer than kBlockChars is shown as several paragraphs of the
// document, the later ones marked as the same line going on; Text() joins
// them back. So the work of showing text never grows with the length of the
// line it lands in, even for megabytes without a line end.
class DesktopTextArea : public QPlainTextEdit, public WindowControl {
    Q_OBJECT
    // What the Edit menu asks of the focused text control (as QLineEdit
    // answers it for a text field).
    Q_PROPERTY(bool hasSelectedText READ HasSelectedText)
    Q_PROPERTY(bool undoAvailable READ UndoAvailable)
    Q_PROPERTY(bool hasText READ HasText)
public:
    explicit DesktopTextArea(QWidget* parent = nullptr);
    ~DesktopTextArea() override;

    QString Text() const;
    void SetText(const QString& t);
    void AppendText(const QString& t);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool on) { setReadOnly(on); }
    void SetHasVerticalScrollbar(bool on);
    void SetHasHorizontalScrollbar(bool on);
    void SetBackgroundColor(QRgb c);
    void SetTextColor(QRgb c);
    bool HasSelectedText() const { return textCursor().hasSelection(); }
    bool UndoAvailable() const { return document()->isUndoAvailable(); }
    bool HasText() const { return !document()->isEmpty(); }

    // Appends that come faster than the screen can show them are painted
    // together, once per frame of this length, so a device that floods the
    // port cannot keep the window busy repainting.
    static constexpr int kFrameMs = 16;
    // A long append goes into the widget a slice of this many characters
    // per turn of the event loop, so that even a release of megabytes never
    // holds the window for long. Text() holds all of it at once.
    static constexpr qsizetype kSliceChars = 32 * 1024;
    // The longest paragraph appended text makes; a longer line goes on in
    // the next paragraph.
    static constexpr qsizetype kBlockChars = 4096;
    // Whether appended text is still on its way into the widget.
    bool HasPendingText() const { return pendingFrom_ < pending_.size(); }

public Q_SLOTS:
    // The Edit menu's Delete.
    void DeleteSelectedText() { textCursor().removeSelectedText(); }

protected:
    // What the operator types, pastes or composes while appended text is
    // still on its way is held and done, in order, once all of it is in,
    // so it lands after it.
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // Only text is taken from a paste or a drop; data with no text in it
    // (an empty clipboard, a picture, a list of files) is refused whole.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct HeldEdit;

    QString documentText() const;
    void insertNow(QStringView t);
    void insertSlice();
    void showAppended();
    bool holdsEdits() const;
    void replayHeld();
    void markOperatorBreaks(int from, int charsAdded);

    QTimer* frame_ = nullptr;
    QTimer* pump_ = nullptr;
    QString pending_;
    qsizetype pendingFrom_ = 0;
    std::vector<HeldEdit> held_;
    bool inserting_ = false;
    bool replaying_ = false;
};
