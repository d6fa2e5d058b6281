#pragma once
// The controls the windows are built from, each a thin layer over the Qt
// widget that does the work, with the properties and events the windows use.
//
// Keyboard: in these windows the space bar is the emergency stop and plain
// letters are shortcuts, so every control that is not a text-entry control
// lets Space and letters go on to its window instead of acting on them (a
// push button would otherwise click on Space and keep the key).

#include "toolkit/Picture.h"
#include "toolkit/TextArea.h"
#include "toolkit/WindowControl.h"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRgb>
#include <QSlider>
#include <functional>

enum class TextAlign { Default = 0, Left = 1, Center = 2, Right = 3 };

struct FontSpec {
    const char* name = "System";  // "System" is the desktop's default UI font
    double size = 0;              // points of a 72 dpi grid; 0 is the default size
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

QFont MakeFont(const FontSpec& font);

// Whether the stop keys typed into the control stay there as text (a
// writable text area, a text field without a mask) rather than going on to
// the window.
bool TakesStopKeysAsText(const QWidget* control);

// Single-line text field. A validation mask of N "9"s admits at most N
// digits and nothing else. A stop key (d, D, Space) that the field would not
// take as text (refused by the mask or the length, or the field is
// read-only) goes on to the window, once; any other key that the mask or the
// length refuses is swallowed.
class DesktopTextField : public QLineEdit, public WindowControl {
    Q_OBJECT
    // With QLineEdit's own readOnly, undoAvailable and hasSelectedText: what
    // the Edit menu asks of the focused text control.
    Q_PROPERTY(bool hasText READ HasText)
public:
    explicit DesktopTextField(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
    QString ValidationMask() const { return mask_; }
    void SetValidationMask(const QString& mask);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool on) { setReadOnly(on); }
    void SetMaximumCharactersAllowed(int n);
    qint64 SelectionStart() const { return cursorPosition(); }
    void SetSelectionStart(qint64 pos);
    void SetTextAlignment(TextAlign a);
    void SetBackgroundColor(QRgb c);
    void SetTextColor(QRgb c);
    bool HasText() const { return !text().isEmpty(); }
    // Whether the field would take a stop key as text where it stands.
    bool TakesStopKeys() const;

public Q_SLOTS:
    // The Edit menu's Delete.
    void DeleteSelectedText() { del(); }
    // The Edit menu's Paste (and Ctrl+V): the clipboard's text goes in once
    // its owner has handed it over (Clipboard.h), in place of QLineEdit's
    // paste, which waits for it.
    void paste();

Q_SIGNALS:
    void TextChanged();
    void KeyUp(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The toolkit's own context menu (Menu.h): Qt's asks the clipboard.
    void contextMenuEvent(QContextMenuEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    bool refuses(const QString& typed) const;
    void pasteFrom(QClipboard::Mode mode);

    QString mask_;
    int rejectedKey_ = 0;
};

class DesktopLabel : public QLabel, public WindowControl {
    Q_OBJECT
public:
    explicit DesktopLabel(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
    void SetMultiline(bool on) { setWordWrap(on); }
    void SetSelectable(bool on);
    void SetTextAlignment(TextAlign a);
    void SetTextColor(QRgb c);
    // MouseDown answers whether the press was handled; an unhandled press
    // goes on to the label's own handling (text selection).
    void SetMouseDownHandler(std::function<bool(qint64 x, qint64 y)> h) { mouseDown_ = std::move(h); }

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::function<bool(qint64, qint64)> mouseDown_;
};

// Horizontal slider over 64-bit values. A value from code outside the range
// is clamped, and ValueChanged is raised whenever the value the slider ends
// with differs from the one it was given, so whoever mirrors it learns the
// clamped value.
//
// Tick marks come at a round interval (1, 2 or 5 times a power of ten) that
// gives at most kTickIntervals of them and keeps neighbouring marks at least
// kMinTickSpacing pixels apart; it follows the range and the width.
class DesktopSlider : public QSlider, public WindowControl {
    Q_OBJECT
public:
    explicit DesktopSlider(QWidget* parent = nullptr);

    qint64 Value() const { return value(); }
    void SetValue(qint64 v);
    void SetMinimumValue(qint64 v) { setMinimum(int(v)); }
    void SetMaximumValue(qint64 v) { setMaximum(int(v)); }
    void SetLineStep(qint64 v) { setSingleStep(int(v)); }
    void SetPageStep(qint64 v) { setPageStep(int(v)); }
    void SetAllowLiveScrolling(bool on) { setTracking(on); }
    void SetTickMarkStyle(int style);

    static constexpr int kTickIntervals = 10;
    static constexpr int kMinTickSpacing = 6;
    // The tick interval for a range of values over a track of the given
    // length in pixels.
    static int TickIntervalFor(qint64 range, int trackPixels);

Q_SIGNALS:
    void ValueChanged();

protected:
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateTickInterval();
};

// Drop-down list of rows. SelectionChanged is raised at every change of the
// selected row, also at the changes the program makes; adding rows does not
// select one by itself.
class DesktopPopupMenu : public QComboBox, public WindowControl {
    Q_OBJECT
public:
    explicit DesktopPopupMenu(QWidget* parent = nullptr);

    qint64 RowCount() const { return count(); }
    qint64 LastRowIndex() const { return count() - 1; }
    void RemoveAllRows();
    void AddRow(const QString& text);
    qint64 SelectedRowIndex() const { return currentIndex(); }
    // An index outside the rows (row 0 of an empty list, -1) selects nothing.
    void SetSelectedRowIndex(qint64 row);
    QString RowTextAt(qint64 row) const { return itemText(int(row)); }

Q_SIGNALS:
    void SelectionChanged(const QString& item);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool muted_ = false;
};

namespace detail {
// A push button that leaves Space to its window: it neither clicks on Space
// nor keeps the key, so the key reaches the window exactly once.
class WindowKeyButton : public QPushButton, public WindowControl {
    Q_OBJECT
public:
    explicit WindowKeyButton(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& c) { setText(c); }
    // A press from code raises Pressed as a click does (a disabled button
    // takes no press).
    void Press() { click(); }

Q_SIGNALS:
    void Pressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
};
}  // namespace detail

class DesktopButton : public detail::WindowKeyButton {
    Q_OBJECT
public:
    explicit DesktopButton(QWidget* parent = nullptr);
    bool Default() const { return isDefault(); }
    void SetDefault(bool on) { setDefault(on); }
};

// Push button with a face colour that is stored at creation and shown only
// while HasBackgroundColor is on. A shown face is painted flat in exactly
// that colour, enabled or not (the status lamp is a disabled button that
// shows its colour), inside a dark border; the focus ring and the sunken
// edge while pressed take a narrow band inside the border, and the rest of
// the face keeps its colour. Without the face the button is the desktop's
// plain push button.
class DesktopBevelButton : public detail::WindowKeyButton {
    Q_OBJECT
public:
    explicit DesktopBevelButton(QWidget* parent = nullptr);

    QRgb BackgroundColor() const { return face_; }
    void SetBackgroundColor(QRgb c);
    bool HasBackgroundColor() const { return showFace_; }
    void SetHasBackgroundColor(bool on);
    void SetTextColor(QRgb c);
    // The colour actually drawn on the face, for checks of the look.
    QColor ShownFaceColor() const;
    // A shown face: its one-pixel border, the focus ring inside it and the
    // sunken edge while pressed, in pixels. Inside these the face colour is
    // drawn untouched, except under the caption.
    static constexpr int kFocusRing = 2;
    static constexpr int kPressedShadow = 3;

protected:
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void updateLook();
    QRgb face_ = 0xFFFFFF;
    bool showFace_ = false;
    std::optional<QRgb> text_;
    bool updating_ = false;
};

class DesktopSeparator : public QFrame, public WindowControl {
    Q_OBJECT
public:
    explicit DesktopSeparator(QWidget* parent = nullptr);
};

// A plain area that draws its backdrop picture from its top-left corner and
// nothing else: where the backdrop does not cover it, the window shows
// through.
class DesktopCanvas : public QWidget, public WindowControl {
    Q_OBJECT
public:
    explicit DesktopCanvas(QWidget* parent = nullptr);
    PicturePtr Backdrop() const { return backdrop_; }
    void SetBackdrop(PicturePtr p);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    PicturePtr backdrop_;
};
