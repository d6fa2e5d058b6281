/*
 * Reads a control's look from its rendered pixels. Rendered turns a widget into an RGB image at
 * its logical size, and the three checks work only on such images. FaceMismatch scans the button's
 * interior, leaving out the caption's box, for any colour other than the face. PlainButtonMismatch
 * renders a stock push button in the same state and compares the two pixel by pixel. TickMarks
 * walks the slider's rows up to its groove and then down to the band of marks.
 */
#include "Pixels.h"

#include "toolkit/Controls.h"

#include <QFontMetrics>
#include <QPushButton>

QImage Rendered(QWidget* w)
{
    // RGB32 drops alpha, so pixel() values compare as plain colours. At a device pixel ratio of 2,
    // a 100x30 widget grabs as 200x60 and is scaled back.
    QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // FastTransformation picks the nearest pixel instead of blending, so the colours that remain
    // are ones the widget really drew.
    if (img.size() != w->size())
        img = img.scaled(w->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return img;
}

QString FaceMismatch(DesktopBevelButton* b, QColor face)
{
    const QImage img = Rendered(b);
    // The check starts past the 1-pixel border plus the wider of focus ring and pressed shadow.
    // With a ring of 2 and a shadow of 1, the inset is 3 on every side.
    const int inset = 1 + std::max(DesktopBevelButton::kFocusRing, DesktopBevelButton::kPressedShadow);
    const QRect inside = b->rect().adjusted(inset, inset, -inset, -inset);
    // A default QRect is empty and contains no point, so a button without text has its whole
    // interior checked.
    QRect caption;
    if (!b->text().isEmpty()) {
        // The caption's line box, centred as the style centres it, with a
        // margin for the antialiased edges of the glyphs.
        caption = QFontMetrics(b->font())
                      .boundingRect(b->rect(), Qt::AlignCenter | Qt::TextShowMnemonic, b->text())
                      .adjusted(-3, -3, 3, 3);
        // A caption box nearly as wide as the interior would leave almost nothing to compare, so
        // this case is reported instead of passing.
        if (caption.width() >= inside.width() - 2)
            return QStringLiteral("the caption leaves no face to check");
    }
    int wrong = 0;
    QString first;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (caption.contains(x, y))
                continue;
            const QColor got = img.pixelColor(x, y);
            if (got.rgb() == face.rgb())
                continue;
            // Every wrong pixel is counted, but only the first one found, in row order, is
            // described.
            if (wrong++ == 0)
                first = QStringLiteral("%1 at (%2,%3)").arg(got.name()).arg(x).arg(y);
        }
    }
    if (wrong == 0)
        return {};
    return QStringLiteral("%1 face pixels are not %2, the first %3").arg(wrong).arg(face.name(), first);
}

QString PlainButtonMismatch(DesktopBevelButton* b)
{
    // The stock button copies the parent, geometry, text, font, palette and state, so any
    // difference comes from drawing alone. It is destroyed on return.
    QPushButton plain(b->parentWidget());
    plain.setAutoDefault(false);
    plain.setGeometry(b->geometry());
    plain.setText(b->text());
    plain.setFont(b->font());
    plain.setPalette(b->palette());
    plain.setEnabled(b->isEnabled());
    plain.setDown(b->isDown());
    const QImage want = Rendered(&plain);
    const QImage got = Rendered(b);
    if (want.size() != got.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QStringLiteral("%1 at (%2,%3), the plain button has %4")
                    .arg(got.pixelColor(x, y).name())
                    .arg(x)
                    .arg(y)
                    .arg(want.pixelColor(x, y).name());
    return {};
}

QList<int> TickMarks(QWidget* slider)
{
    const QImage img = Rendered(slider);
    // The top-right pixel is taken as the background. Every other colour counts as drawn.
    const QRgb background = img.pixel(img.width() - 1, 0);
    auto marked = [&](int y) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != background;
        return n;
    };
    // Below the groove (the lowest row drawn across most of the width) come
    // the rest of the handle, a gap, and then the band of tick marks.
    int y = img.height() - 1;
    // Scans up from the bottom for the first row with at least half its width drawn, which is the
    // groove. With no such row there are no marks.
    while (y >= 0 && marked(y) < img.width() / 2)
        --y;
    if (y < 0)
        return {};
    // From the row below the groove, the drawn rows of the handle are skipped first, then the
    // blank gap.
    ++y;
    while (y < img.height() && marked(y) > 0)
        ++y;
    while (y < img.height() && marked(y) == 0)
        ++y;
    QList<bool> column(img.width(), false);
    // Each row of the tick band is folded into one flag per column, so a mark is found whatever
    // its height.
    for (; y < img.height() && marked(y) > 0; ++y)
        for (int x = 0; x < img.width(); ++x)
            column[x] = column[x] || img.pixel(x, y) != background;
    QList<int> marks;
    // A mark starts at each drawn column whose left neighbour is blank. For example, drawn columns
    // 4, 5 and 9 give marks at 4 and 9.
    for (int x = 0; x < img.width(); ++x)
        if (column[x] && (x == 0 || !column[x - 1]))
            marks.append(x);
    return marks;
}
