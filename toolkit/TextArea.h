#pragma once
// The multi-line text area the windows use for their logs.

#include "toolkit/WindowControl.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QRgb>
#include <QTextCursor>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Multi-line text area. Appends go in place at the end, so a long log costs
// nothing extra per append, and every text is plain: nothing is read as
// markup. The text keeps its line ends exactly as given (CR LF, CR or LF)
// while the widget shows each as one line break.
//
// A line longer than kBlockChars is shown as several paragraphs of the
// document, the later ones marked as the same line going on (and with a
// small mark in the left margin); Text(), Copy, Cut, a drag and the X
// selection join them back. So the work of showing text never grows with
// the length of the line it lands in, even for megabytes without a line end.
//
// A view that shows the end of the text keeps showing it as text is
// appended; one scrolled elsewhere stays where it is.
//
// The operator's paste goes in as appended text does, at the cursor: a
// slice per turn of the event loop, in paragraphs of at most kBlockChars,
// one edit to undo. Appended text that comes meanwhile waits behind it. Its
// text is asked of the program that owns the clipboard (or the X selection)
// without waiting for it (Clipboard.h): the window goes on, device text
// goes on coming in, and the operator's edits wait for the paste.
//
// Undo and Redo take back and bring back the operator's own edits exactly,
// line ends and all, also after device text came in behind them. The area
// keeps that history itself (Qt's own keeps no line ends and is lost to
// every append): each edit of the operator's goes in through one of a few
// doors (a key, composed text, a paste or its slices, a drop, a drag that
// moves text out, Cut, Delete), which notes what stood in the stretch it
// changed. Device text is only ever added at the end, so what stands before
// it keeps its place. An edit that comes in by any other way makes the
// history unsafe, and it is dropped: Undo is then not offered.
class DesktopTextArea : public QPlainTextEdit, public WindowControl {
    Q_OBJECT
    // What the Edit menu asks of the focused text control (as QLineEdit
    // answers it for a text field).
    Q_PROPERTY(bool hasSelectedText READ HasSelectedText)
    Q_PROPERTY(bool undoAvailable READ UndoAvailable)
    Q_PROPERTY(bool redoAvailable READ RedoAvailable)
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
    bool UndoAvailable() const;
    bool RedoAvailable() const { return !redo_.empty(); }
    bool HasText() const { return !document()->isEmpty(); }

    // Appends that come faster than the screen can show them are painted
    // together, once per frame of this length, so a device that floods the
    // port cannot keep the window busy repainting.
    static constexpr int kFrameMs = 16;
    // A long append, or a long paste, goes into the widget a slice of this
    // many characters per turn of the event loop, so that even megabytes
    // never hold the window for long. Text() holds all of it at once.
    static constexpr qsizetype kSliceChars = 32 * 1024;
    // The longest paragraph appended or pasted text makes; a longer line
    // goes on in the next paragraph.
    static constexpr qsizetype kBlockChars = 4096;
    // Whether appended or pasted text is still on its way into the widget.
    bool HasPendingText() const { return appendPending() || pastePending(); }

public Q_SLOTS:
    // The Edit menu's commands that change the text wait, like the keys,
    // for text still on its way in.
    void DeleteSelectedText();
    void cut();
    // Pastes the clipboard's text once its owner has given it (as Ctrl+V
    // does; the middle button pastes the X selection where it is clicked).
    void paste();
    void undo();
    void redo();

protected:
    // What the operator types, pastes or composes while appended or pasted
    // text is still on its way, or while the text of a paste is asked for,
    // is held and done, in order, once all of it is in, so it lands after
    // it.
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // A drag of the selection that moves it into another program or
    // control, and a drop here.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Only text is taken from a paste or a drop; data with no text in it
    // (an empty clipboard, a picture, a list of files) is refused whole.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // What Copy, Cut, a drag and the X selection give: the selected
    // characters of Text().
    QMimeData* createMimeDataFromSelection() const override;
    // The toolkit's own context menu (Menu.h): Qt's asks the clipboard.
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct HeldEdit;
    struct Piece;
    struct Step;
    struct OpenEdit;
    class EditDoor;

    bool appendPending() const { return pendingFrom_ < pending_.size(); }
    bool pastePending() const { return pasteFrom_ < paste_.size(); }
    QString textBetween(int from, int to) const;
    void appendNow(QStringView t);
    void insertText(QTextCursor& c, QStringView t, bool joinsCr = true);
    static void splitParagraph(QTextCursor& c, int lineEnd);
    Piece pieceBetween(int from, int to) const;
    static void insertPiece(QTextCursor& c, const Piece& p);
    // The characters [from, to) of a piece, with their line ends.
    static Piece slicePiece(const Piece& p, qsizetype from, qsizetype to);
    // How many characters, with their line ends, two pieces have in common
    // at their start (or at their end); at most `most`.
    static qsizetype commonRun(const Piece& a, const Piece& b, qsizetype most, bool fromEnd);
    void beginEdit(int from, int to, bool typing);
    void endEdit();
    void finishEdit();
    void noteChange(int from, int charsRemoved, int charsAdded);
    void pushStep(Step step);
    void applyStep(std::vector<Step>& from, std::vector<Step>& to);
    void dropHistory();
    bool historyReachesEnd() const;
    void holdPainting();
    void startPaste(const QString& text);
    void pasteSlice();
    void insertSlice();
    void showAppended();
    void noteView();
    void followEnd();
    bool holdsEdits() const;
    bool holdCommand(void (DesktopTextArea::*command)());
    void fetchPaste(QClipboard::Mode mode, const QTextCursor& at);
    void takeFetched(int fetch, std::optional<QString> text);
    void replayHeld();
    bool moveAcrossSplits(QKeyEvent* e);
    bool deleteAcrossSplit(QKeyEvent* e);
    void markOperatorBreaks(int from, int charsAdded);

    QTimer* frame_ = nullptr;
    QTimer* pump_ = nullptr;
    // Appended text still to go in at the end.
    QString pending_;
    qsizetype pendingFrom_ = 0;
    // A paste still going in, and where its next slice goes.
    QString paste_;
    qsizetype pasteFrom_ = 0;
    QTextCursor pasteAt_;
    // Whether the text of a paste has been asked for and not given yet, and
    // how many pastes were asked for in all (to tell the answer of one the
    // log was set anew since).
    bool fetching_ = false;
    int fetches_ = 0;
    std::deque<HeldEdit> held_;
    // The operator's edits, to undo (the last at the back) and to redo; the
    // edit under way, and how many doors it came through are still open.
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    std::unique_ptr<OpenEdit> edit_;
    int doors_ = 0;
    bool mergeTyping_ = false;
    // A drag of the selection under way, and the edit it makes if it moves
    // the selection out; where a press may start one.
    bool dragging_ = false;
    std::unique_ptr<Step> dragOut_;
    bool mightDrag_ = false;
    QPoint pressedAt_;
    // Whether the view shows the end of the text and goes on showing it,
    // and the scroll bar's value when it was last put at the end.
    bool follow_ = true;
    int pinned_ = 0;
    bool inserting_ = false;
    // Changes the history does not note: device text, and an Undo or Redo.
    bool appending_ = false;
    bool applying_ = false;
    bool replaying_ = false;
};
