#include "toolkit/Controls.h"

#include "toolkit/Clipboard.h"
#include "toolkit/Menu.h"
#include "toolkit/StopKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <limits>

QFont MakeFont(const FontSpec& font)
{
    QFont f = QApplication::font();
    if (QByteArray(font.name) != "System")
        f.setFamily(QString::fromUtf8(font.name));
    // The layouts were drawn on a 72 dpi grid, where a point is one pixel:
    // a size is taken as device-independent pixels, so every caption fits
    // the box it was drawn for at any display scale.
    if (font.size > 0)
        f.setPixelSize(qRound(font.size));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    return f;
}

bool TakesStopKeysAsText(const QWidget* control)
{
    if (const auto* field = qobject_cast<const DesktopTextField*>(control))
        return field->TakesStopKeys();
    if (const auto* area = qobject_cast<const QPlainTextEdit*>(control))
        return !area->isReadOnly();
    return false;
}

static Qt::Alignment horizontal(TextAlign a)
{
    switch (a) {
    case TextAlign::Center:
        return Qt::AlignHCenter;
    case TextAlign::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

static void setRoleColor(QWidget* w, QPalette::ColorRole role, QRgb c)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(c));
    w->setPalette(p);
}

static bool isSpaceOrLetter(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space || !StopKeyText(e).isEmpty())
        return true;
    const QString t = e->text();
    return t.size() == 1 && t[0].isLetter() &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// ---------------------------------------------------------------- text field

DesktopTextField::DesktopTextField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(true);
    connect(this, &QLineEdit::textChanged, this, [this] { Q_EMIT TextChanged(); });
}

void DesktopTextField::SetValidationMask(const QString& mask)
{
    mask_ = mask;
    if (mask.isEmpty()) {
        setValidator(nullptr);
        return;
    }
    // Each "9" is one optional digit position.
    const QRegularExpression re(QStringLiteral("[0-9]{0,%1}").arg(mask.size()));
    setValidator(new QRegularExpressionValidator(re, this));
}

void DesktopTextField::SetMaximumCharactersAllowed(int n)
{
    setMaxLength(n > 0 ? n : 32767);
}

void DesktopTextField::SetSelectionStart(qint64 pos)
{
    setCursorPosition(int(std::clamp<qint64>(pos, 0, text().size())));
}

void DesktopTextField::SetTextAlignment(TextAlign a)
{
    setAlignment(horizontal(a) | Qt::AlignVCenter);
}

void DesktopTextField::SetBackgroundColor(QRgb c)
{
    setRoleColor(this, QPalette::Base, c);
}

void DesktopTextField::SetTextColor(QRgb c)
{
    setRoleColor(this, QPalette::Text, c);
}

bool DesktopTextField::refuses(const QString& typed) const
{
    if (isReadOnly())
        return true;
    QString after = text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        after.remove(pos, selectedText().size());
    }
    after.insert(pos, typed);
    if (after.size() > maxLength())
        return true;
    if (const QValidator* v = validator()) {
        int end = pos + int(typed.size());
        return v->validate(after, end) == QValidator::Invalid;
    }
    return false;
}

bool DesktopTextField::TakesStopKeys() const
{
    for (const char* key : kStopKeyTexts)
        if (!refuses(QLatin1String(key)))
            return true;
    return false;
}

void DesktopTextField::keyPressEvent(QKeyEvent* e)
{
    // A stop key the field does not type: refused by the mask or the length,
    // or pressed with Ctrl (which types no text).
    const QString stop = StopKeyText(e);
    if (!stop.isEmpty() && ((e->modifiers() & Qt::ControlModifier) || refuses(stop))) {
        // Left unaccepted, the key travels up to the window by itself. Its
        // release is not reported, as for any key the mask refuses.
        rejectedKey_ = isReadOnly() ? 0 : e->key();
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        e->accept();
        return;
    }
    const QString before = text();
    QLineEdit::keyPressEvent(e);
    // A printable key that left the text as it was was refused by the mask
    // (or the field is read-only): its release is not reported either.
    const QString t = e->text();
    const bool printable =
        t.size() == 1 && t[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    rejectedKey_ = (printable && text() == before && !isReadOnly() && e->isAccepted()) ? e->key() : 0;
}

void DesktopTextField::keyReleaseEvent(QKeyEvent* e)
{
    QLineEdit::keyReleaseEvent(e);
    if (e->isAutoRepeat())
        return;
    if (rejectedKey_ != 0 && e->key() == rejectedKey_) {
        rejectedKey_ = 0;
        return;
    }
    Q_EMIT KeyUp(e->text());
}

QVariant DesktopTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A field that takes digits only composes nothing: a dead key and the
    // space after it stay plain keys, and the space stops the device.
    if (query == Qt::ImEnabled && !mask_.isEmpty())
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void DesktopTextField::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void DesktopTextField::pasteFrom(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    // The text comes from another program, which may take its time or never
    // answer; the window goes on meanwhile.
    FetchClipboardText(mode, this, [this](std::optional<QString> text) {
        if (isReadOnly() || !text || (text->isEmpty() && !hasSelectedText()))
            return;
        // As Qt pastes: the selection is replaced, and a text the mask or
        // the length refuses leaves the field as it was.
        insert(*text);
    });
}

void DesktopTextField::mouseReleaseEvent(QMouseEvent* e)
{
    // The middle button pastes the X selection at the click, as in Qt, but
    // without waiting for its owner.
    if (e->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void DesktopTextField::contextMenuEvent(QContextMenuEvent* e)
{
    ShowEditContextMenu(this, e->globalPos());
}

// --------------------------------------------------------------------- label

DesktopLabel::DesktopLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void DesktopLabel::SetSelectable(bool on)
{
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void DesktopLabel::SetTextAlignment(TextAlign a)
{
    setAlignment(horizontal(a) | Qt::AlignTop);
}

void DesktopLabel::SetTextColor(QRgb c)
{
    setRoleColor(this, QPalette::WindowText, c);
}

void DesktopLabel::mousePressEvent(QMouseEvent* e)
{
    if (mouseDown_) {
        const QPoint pos = e->position().toPoint();
        if (mouseDown_(pos.x(), pos.y())) {
            e->accept();
            return;
        }
    }
    QLabel::mousePressEvent(e);
}

// -------------------------------------------------------------------- slider

DesktopSlider::DesktopSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    connect(this, &QSlider::valueChanged, this, [this] { Q_EMIT ValueChanged(); });
}

void DesktopSlider::SetValue(qint64 v)
{
    const qint64 clamped = std::clamp<qint64>(v, minimum(), maximum());
    const int before = value();
    setValue(int(clamped));  // raises ValueChanged when the value moved
    if (clamped == before && clamped != v)
        Q_EMIT ValueChanged();
}

void DesktopSlider::SetTickMarkStyle(int style)
{
    switch (style) {
    case 1:
        setTickPosition(QSlider::TicksBelow);
        break;
    case 2:
        setTickPosition(QSlider::TicksAbove);
        break;
    case 3:
        setTickPosition(QSlider::TicksBothSides);
        break;
    default:
        setTickPosition(QSlider::NoTicks);
    }
}

int DesktopSlider::TickIntervalFor(qint64 range, int trackPixels)
{
    if (range <= 0)
        return 1;
    const qint64 marks = std::clamp<qint64>(trackPixels / kMinTickSpacing, 1, kTickIntervals);
    const double wanted = double(range) / double(marks);
    // The smallest round step that is not finer than wanted.
    for (qint64 decade = 1;; decade *= 10) {
        for (qint64 m : {1, 2, 5}) {
            const qint64 step = m * decade;
            if (double(step) >= wanted)
                return int(std::min<qint64>(step, std::numeric_limits<int>::max()));
        }
    }
}

void DesktopSlider::updateTickInterval()
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const int track = style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &opt, this);
    setTickInterval(TickIntervalFor(qint64(maximum()) - minimum(), track));
}

void DesktopSlider::sliderChange(SliderChange change)
{
    QSlider::sliderChange(change);
    if (change == SliderRangeChange)
        updateTickInterval();
}

void DesktopSlider::resizeEvent(QResizeEvent* e)
{
    QSlider::resizeEvent(e);
    updateTickInterval();
}

// ---------------------------------------------------------------- popup menu

DesktopPopupMenu::DesktopPopupMenu(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (!muted_)
            Q_EMIT SelectionChanged(row >= 0 ? itemText(row) : QString());
    });
}

void DesktopPopupMenu::RemoveAllRows()
{
    clear();
}

void DesktopPopupMenu::AddRow(const QString& text)
{
    // QComboBox selects the first row added to an empty list by itself;
    // here the selection stays what it was until the program sets it.
    const int before = currentIndex();
    muted_ = true;
    addItem(text);
    if (before == -1)
        setCurrentIndex(-1);
    muted_ = false;
}

void DesktopPopupMenu::SetSelectedRowIndex(qint64 row)
{
    if (row < 0 || row >= count())
        row = -1;
    setCurrentIndex(int(row));
}

void DesktopPopupMenu::keyPressEvent(QKeyEvent* e)
{
    // Space would open the list and letters would search it; both belong to
    // the window's shortcuts.
    if (isSpaceOrLetter(e)) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

// ------------------------------------------------------------------- buttons

detail::WindowKeyButton::WindowKeyButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT Pressed(); });
}

void detail::WindowKeyButton::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space) {
        e->ignore();
        return;
    }
    QPushButton::keyPressEvent(e);
}

void detail::WindowKeyButton::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space) {
        e->ignore();
        return;
    }
    QPushButton::keyReleaseEvent(e);
}

DesktopButton::DesktopButton(QWidget* parent) : WindowKeyButton(parent) {}

DesktopBevelButton::DesktopBevelButton(QWidget* parent) : WindowKeyButton(parent)
{
    updateLook();
}

void DesktopBevelButton::SetBackgroundColor(QRgb c)
{
    face_ = c;
    updateLook();
}

void DesktopBevelButton::SetHasBackgroundColor(bool on)
{
    showFace_ = on;
    updateLook();
}

void DesktopBevelButton::SetTextColor(QRgb c)
{
    text_ = c;
    updateLook();
}

QColor DesktopBevelButton::ShownFaceColor() const
{
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Button);
}

void DesktopBevelButton::changeEvent(QEvent* e)
{
    // Follow the desktop's palette (light or dark) for the plain face.
    if (e->type() == QEvent::ApplicationPaletteChange && !updating_)
        updateLook();
    QPushButton::changeEvent(e);
}

void DesktopBevelButton::updateLook()
{
    updating_ = true;
    QPalette p = QApplication::palette(this);
    if (showFace_) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Button, QColor(face_));
    }
    if (text_) {
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::ButtonText, QColor(*text_));
    }
    setPalette(p);
    updating_ = false;
}

void DesktopBevelButton::paintEvent(QPaintEvent* e)
{
    if (!showFace_) {
        QPushButton::paintEvent(e);
        return;
    }
    // The desktop style would shade a coloured face into a gradient of
    // lighter tones; the face is drawn here instead, flat and exact.
    const QColor face(face_);
    const QColor edge = face.darker(200);
    const QRect r = rect();
    QPainter p(this);
    p.fillRect(r, face);
    p.setPen(edge);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (isDown()) {
        // Sunken: a shadow along the top and left inner edges.
        const QColor shadow = face.darker(150);
        p.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 2, kPressedShadow), shadow);
        p.fillRect(QRect(r.left() + 1, r.top() + 1, kPressedShadow, r.height() - 2), shadow);
    }
    if (hasFocus()) {
        p.setPen(palette().color(QPalette::Active, QPalette::Highlight));
        for (int i = 1; i <= kFocusRing; ++i)
            p.drawRect(r.adjusted(i, i, -1 - i, -1 - i));
    }

    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    if (isDown())
        opt.rect.translate(1, 1);
    style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
}

// --------------------------------------------------------- separator, canvas

DesktopSeparator::DesktopSeparator(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

DesktopCanvas::DesktopCanvas(QWidget* parent) : QWidget(parent) {}

void DesktopCanvas::SetBackdrop(PicturePtr p)
{
    backdrop_ = std::move(p);
    update();
}

void DesktopCanvas::paintEvent(QPaintEvent*)
{
    if (!backdrop_)
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), backdrop_->Image());
}
