// render_art — draws the Kelmora2 artwork with QPainter.
//
// Usage:  QT_QPA_PLATFORM=offscreen render_art <resources-dir>
//
// Writes into <resources-dir>:
//   CorvalenLogo2019460_112.png                    company logo, 460 x 112
//   icons/hicolor/<N>x<N>/apps/kelmora2.png        application icon,
//                                                  N = 16 32 48 64 128 256
//
// The mark is a rotor disc inside a clockwise rotation arrow. Sizes from 48 px
// up are drawn from one vector description; 16 and 32 px have their own
// pixel-aligned drawings so they stay crisp instead of turning to mush.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>

#include <cstdio>

namespace {

// Palette shared by logo and icon.
const QColor kNavyLight(0x1d, 0x4e, 0x80);
const QColor kNavy(0x12, 0x36, 0x5e);
const QColor kNavyDark(0x0a, 0x22, 0x42);
const QColor kTeal(0x14, 0xa3, 0xa6);
const QColor kTealLight(0x2e, 0xc4, 0xbd);
const QColor kTealDark(0x0d, 0x7a, 0x8c);
const QColor kBladeLight(0xf2, 0xfc, 0xfc);
const QColor kBladeShade(0x9e, 0xdf, 0xe0);
const QColor kText(0x10, 0x2f, 0x52);

// Point on a circle; angle in degrees, counter-clockwise as seen on screen.
QPointF polar(const QPointF& c, qreal r, qreal deg)
{
    const qreal a = qDegreesToRadians(deg);
    return {c.x() + r * qCos(a), c.y() - r * qSin(a)};
}

// The rotation arrow: a thick arc running clockwise from tailDeg to headDeg,
// ending in an arrowhead whose tip lies on the arc's circle.
QPainterPath arrowPath(const QPointF& c, qreal r, qreal width, qreal tailDeg, qreal headDeg, qreal headWidth,
                       qreal headDeg2)
{
    // Arc body as a filled ring segment (clockwise = decreasing angle).
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);  // the tail cap overlaps the ring
    const qreal ro = r + width / 2, ri = r - width / 2;
    const QRectF outer(c.x() - ro, c.y() - ro, 2 * ro, 2 * ro);
    const QRectF inner(c.x() - ri, c.y() - ri, 2 * ri, 2 * ri);
    const qreal sweep = headDeg - tailDeg;  // negative: clockwise
    body.arcMoveTo(outer, tailDeg);
    body.arcTo(outer, tailDeg, sweep);
    body.arcTo(inner, headDeg, -sweep);
    body.closeSubpath();
    // Round cap on the tail.
    body.addEllipse(polar(c, r, tailDeg), width / 2, width / 2);

    // Arrowhead: base straddles the arc at headDeg, tip sits on the circle
    // headDeg2 further along the direction of travel.
    QPainterPath head;
    const qreal tipDeg = headDeg - headDeg2;
    const QPointF tip = polar(c, r, tipDeg);
    const QPointF bo = polar(c, r + headWidth / 2, headDeg + 0.5);
    const QPointF bi = polar(c, r - headWidth / 2, headDeg + 0.5);
    const QPointF mo = polar(c, r + headWidth * 0.22, headDeg - headDeg2 * 0.55);
    const QPointF mi = polar(c, r - headWidth * 0.22, headDeg - headDeg2 * 0.55);
    head.moveTo(bo);
    head.quadTo(mo, tip);
    head.quadTo(mi, bi);
    head.closeSubpath();

    return body.united(head);
}

// One swept rotor blade in local coordinates, pointing along +x from the hub.
QPainterPath bladePath()
{
    QPainterPath p;
    p.moveTo(10, -13);
    p.cubicTo(30, -30, 60, -24, 68, 2);  // leading edge, convex
    p.quadTo(71, 14, 60, 14);            // rounded tip
    p.cubicTo(52, -2, 34, -4, 12, 12);   // trailing edge, concave
    p.closeSubpath();
    return p;
}

// Full-detail mark, drawn in a 256 x 256 design space.
void drawMark(QPainter& p)
{
    const QPointF c(128, 128);
    p.setPen(Qt::NoPen);

    // Rotation arrow around the disc.
    QLinearGradient arrowGrad(QPointF(40, 30), QPointF(220, 230));
    arrowGrad.setColorAt(0.0, kTealLight);
    arrowGrad.setColorAt(1.0, kTealDark);
    p.setBrush(arrowGrad);
    p.drawPath(arrowPath(c, 106, 20, 62, -243, 50, 22));

    // Rotor disc.
    QLinearGradient discGrad(QPointF(70, 60), QPointF(190, 200));
    discGrad.setColorAt(0.0, kNavyLight);
    discGrad.setColorAt(1.0, kNavyDark);
    p.setBrush(discGrad);
    p.drawEllipse(c, 82, 82);
    // Thin bevel on the rim.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3a, 0x7c, 0xb4, 150), 3));
    p.drawEllipse(c, 80, 80);
    p.setPen(Qt::NoPen);

    // Three swept blades.
    QLinearGradient bladeGrad(QPointF(0, -20), QPointF(70, 20));
    bladeGrad.setColorAt(0.0, kBladeLight);
    bladeGrad.setColorAt(1.0, kBladeShade);
    const QPainterPath blade = bladePath();
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(c);
        p.rotate(-90 + i * 120);
        p.setBrush(bladeGrad);
        p.drawPath(blade);
        p.restore();
    }

    // Hub.
    QRadialGradient hubGrad(c - QPointF(5, 5), 24);
    hubGrad.setColorAt(0.0, kTealLight);
    hubGrad.setColorAt(1.0, kTealDark);
    p.setBrush(hubGrad);
    p.drawEllipse(c, 21, 21);
    p.setBrush(kNavyDark);
    p.drawEllipse(c, 7, 7);
}

// 32 px: same layout with stroke widths snapped to whole pixels.
void drawMark32(QPainter& p)
{
    const QPointF c(16, 16);
    p.setPen(Qt::NoPen);

    p.setBrush(kTeal);
    p.drawPath(arrowPath(c, 13.5, 3, 62, -240, 8, 24));

    p.setBrush(kNavy);
    p.drawEllipse(c, 10, 10);

    p.setBrush(kBladeLight);
    const QPainterPath blade = bladePath();
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(c);
        p.rotate(-90 + i * 120);
        p.scale(0.125, 0.125);
        p.drawPath(blade);
        p.restore();
    }

    p.setBrush(kTeal);
    p.drawEllipse(c, 3, 3);
}

// 16 px: the arrow is dropped; a disc with a teal rim and three
// blades reads as a spinning rotor at this size.
void drawMark16(QPainter& p)
{
    const QPointF c(8, 8);
    p.setPen(Qt::NoPen);

    p.setBrush(kTeal);
    p.drawEllipse(c, 8, 8);
    p.setBrush(kNavy);
    p.drawEllipse(c, 6.5, 6.5);

    p.setBrush(kBladeLight);
    const QPainterPath blade = bladePath();
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(c);
        p.rotate(-90 + i * 120);
        p.scale(0.085, 0.085);
        p.drawPath(blade);
        p.restore();
    }
    p.setBrush(kTeal);
    p.drawEllipse(c, 1.6, 1.6);
}

QImage renderIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (size == 16) {
        drawMark16(p);
    } else if (size == 32) {
        drawMark32(p);
    } else {
        p.scale(size / 256.0, size / 256.0);
        drawMark(p);
    }
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QFont logoFont()
{
    // Prefer the Liberation file directly so the result does not depend on
    // what fontconfig would pick for "Arial".
    const char* files[] = {
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    };
    for (const char* f : files) {
        if (!QFile::exists(QString::fromLatin1(f)))
            continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(f));
        if (id >= 0) {
            const QStringList fams = QFontDatabase::applicationFontFamilies(id);
            if (!fams.isEmpty()) {
                QFont font(fams.first());
                font.setBold(true);
                return font;
            }
        }
    }
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setBold(true);
    std::fprintf(stderr, "render_art: Liberation Sans Bold not found, using %s\n", qPrintable(font.family()));
    return font;
}

QImage renderLogo()
{
    const int W = 460, H = 112;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Mark: 100 px square, vertically centred, small left margin.
    const qreal markSize = 100;
    p.save();
    p.translate(4, (H - markSize) / 2);
    p.scale(markSize / 256.0, markSize / 256.0);
    drawMark(p);
    p.restore();

    // Company name as outlines, fitted into the space right of the mark.
    QFont font = logoFont();
    font.setPixelSize(100);
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("Corvalen, Inc."));

    // Fit by cap height of "C" so the baseline sits consistently.
    QPainterPath cap;
    cap.addText(0, 0, font, QStringLiteral("C"));
    const QRectF capBox = cap.boundingRect();
    const QRectF box = text.boundingRect();

    const qreal left = 4 + markSize + 16;
    const qreal right = W - 6;
    const qreal scale = std::min((right - left) / box.width(), 46.0 / capBox.height());
    const qreal capH = capBox.height() * scale;
    const qreal baseline = H / 2.0 + capH / 2.0 - 0.5;

    QTransform t;
    t.translate(left - box.left() * scale, baseline);
    t.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawPath(t.map(text));

    // Teal rule under the name, as long as the text.
    const qreal textW = box.width() * scale;
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(left + 1, baseline + 11, textW - 2, 4), 2, 2);

    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool save(const QImage& img, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "render_art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), img.width(), img.height());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_art <resources-dir>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = save(renderLogo(), out.filePath(QStringLiteral("CorvalenLogo2019460_112.png")));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = out.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/kelmora2.png").arg(size));
        ok = save(renderIcon(size), path) && ok;
    }
    return ok ? 0 : 1;
}
