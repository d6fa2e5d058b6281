#pragma once
// Reading what a control looks like from its rendered picture.

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class DesktopBevelButton;
class QWidget;

// The widget rendered as it shows on screen, one pixel per logical pixel
// (a picture taken at a higher device pixel ratio is scaled down).
QImage Rendered(QWidget* w);

// Checks that a bevel button's face shows exactly `face`: every pixel
// inside its border, focus ring and pressed edge and outside the box of
// its caption. Returns an empty string when it does, otherwise what was
// found and where.
QString FaceMismatch(DesktopBevelButton* b, QColor face);

// Whether the button is drawn exactly like the desktop's plain push button
// with the same caption, font, palette, size and state. Returns an empty
// string when it is, otherwise the first differing pixel.
QString PlainButtonMismatch(DesktopBevelButton* b);

// The x positions of the tick marks that a horizontal slider draws below
// its groove, read from its picture: one per mark, in pixels from the left.
// Marks drawn closer together than a pixel apart merge into one wide mark,
// reported at its left end.
QList<int> TickMarks(QWidget* slider);
