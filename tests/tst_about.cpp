// The About window and the main window's Help > About command: one modeless
// window however often About is chosen, built anew after Exit or the close
// box with the logo read only once per process, the link that opens the
// maker's page on the press, the fixed look, and a main window that keeps
// working while About is open.
//
// The logo is loaded here through the default lookup (from the test
// executable's folder, <dir>/../share/kelmora2 in the usual layout), so this
// program also shows that the build tree holds the resource files where the
// program looks for them. The install test runs a copy of this program from
// an installed tree, and tells it where the installation put them
// (KELMORA_EXPECTED_RESOURCES).

#include "TestSupport.h"
#include "about/About_Win.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "resources/Pictures.h"
#include "resources/layouts/Layouts.h"
#include "toolkit/Menu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QtTest>

namespace {

const QString kLogoName = QStringLiteral("CorvalenLogo2019460_112.png");

// Every About window object that still exists (closed ones until Qt has
// deleted them).
int aboutObjects()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<About_Win*>(w))
            ++n;
    return n;
}

// Help > About as the operator chooses it: the main window's menu action.
void chooseAbout(Window1* w)
{
    QAction* about = w->MenuAction(QStringLiteral("AboutItem"));
    QVERIFY(about);
    QVERIFY(about->isEnabled());
    about->trigger();
}

}  // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<FakeSerialDevices> devices_;

private Q_SLOTS:
    void initTestCase() { devices_ = FakeSerialDevices::Install(); }

    void init()
    {
        devices_->devices.clear();
        Module1::Reset();
    }

    void cleanup()
    {
        for (DesktopWindow* w : DesktopWindow::LiveWindows())
            QVERIFY(CloseAndWait(w));
        QCOMPARE(DesktopWindow::LiveWindows().size(), 0);
        QCOMPARE(aboutObjects(), 0);
    }

    // Runs first: the logo is found beside the executable, by the default
    // lookup, and read exactly once.
    void logoFoundBesideExecutable()
    {
        // Where the build or the installation put the resource files.
        const QString expectedDir = QDir::cleanPath(
            qEnvironmentVariable("KELMORA_EXPECTED_RESOURCES", QStringLiteral(KELMORA_BUILD_RESOURCES)));
        QCOMPARE(Picture::ResourceDirectories(), QStringList{expectedDir});
        QVERIFY2(QFileInfo::exists(QDir(expectedDir).filePath(kLogoName)), qPrintable(expectedDir));

        const int readsBefore = Picture::FilesRead();
        PicturePtr logo = CorvalenLogo2019460_112();
        QVERIFY(logo);
        QCOMPARE(QSize(logo->Width(), logo->Height()), QImage(QDir(expectedDir).filePath(kLogoName)).size());
        QVERIFY(logo->Width() > 0 && logo->Width() <= 462 && logo->Height() > 0 && logo->Height() <= 113);
        QCOMPARE(Picture::FilesRead(), readsBefore + 1);
        // Asked again, the accessor gives the very same picture without
        // touching the disk.
        QCOMPARE(CorvalenLogo2019460_112(), logo);
        QCOMPARE(Picture::FilesRead(), readsBefore + 1);
    }

    // However often About is chosen, there is one About window, and the
    // main window stays usable beside it.
    void aboutMenuShowsOneModelessWindow()
    {
        Window1* main = Window1::Window1_();
        const QString connectCaption = main->ConnectButton()->Caption();
        QVERIFY(!LiveAbout());
        QCOMPARE(aboutObjects(), 0);

        chooseAbout(main);
        About_Win* about = LiveAbout();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        QVERIFY(!about->isModal());
        QCOMPARE(about->windowModality(), Qt::NonModal);
        QVERIFY(!about->parentWidget());
        QVERIFY(!QGuiApplication::modalWindow());
        QVERIFY(!QApplication::activeModalWidget());

        for (int i = 0; i < 3; ++i) {
            chooseAbout(main);
            QCOMPARE(LiveAbout(), about);
        }
        QVERIFY(main->AboutItem_Action_());
        QCOMPARE(LiveAbout(), about);
        QCOMPARE(About_Win::About_Win_(), about);
        QCoreApplication::processEvents();
        QCOMPARE(aboutObjects(), 1);
        QVERIFY(main->isVisible());
        QVERIFY(main->isEnabled());
        // Choosing About moves nothing in the main window.
        QCOMPARE(main->ConnectButton()->Caption(), connectCaption);
        QVERIFY(!main->STARTButton()->isEnabled());
    }

    // With the main window in front, About brings the open About window back
    // to the front, also when the operator had minimised it.
    void aboutBringsOpenWindowBack()
    {
        Window1* main = Window1::Window1_();
        chooseAbout(main);
        About_Win* about = LiveAbout();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowActive(about));

        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        chooseAbout(main);
        QCOMPARE(LiveAbout(), about);
        QVERIFY(QTest::qWaitForWindowActive(about));

        about->showMinimized();
        QVERIFY(WaitFor([&] { return about->isMinimized(); }));
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        chooseAbout(main);
        QCOMPARE(LiveAbout(), about);
        QVERIFY(!about->isMinimized());
        QVERIFY(about->isVisible());
    }

    // After Exit or the close box the window is gone; the next About builds
    // a new one with the same values and the logo that was already read.
    void freshWindowAfterClose_data()
    {
        QTest::addColumn<bool>("byExitButton");
        QTest::newRow("Exit button") << true;
        QTest::newRow("close box") << false;
    }
    void freshWindowAfterClose()
    {
        QFETCH(bool, byExitButton);
        Window1* main = Window1::Window1_();
        chooseAbout(main);
        QPointer<About_Win> first = LiveAbout();
        QVERIFY(first);
        const PicturePtr logo = first->Canvas1()->Backdrop();
        QVERIFY(logo);
        QCOMPARE(logo, CorvalenLogo2019460_112());
        const int reads = Picture::FilesRead();
        QVERIFY(reads >= 1);

        if (byExitButton) {
            QTest::mouseClick(first->Exit_Btn(), Qt::LeftButton);
        } else {
            // The close box: the window system asks the platform window to
            // close, which reaches the widget as a spontaneous close event.
            QVERIFY(first->windowHandle());
            QVERIFY(first->windowHandle()->close());
        }
        // The accessor no longer finds it at once, and the object goes.
        QVERIFY(!LiveAbout());
        QVERIFY(WaitFor([&] { return first.isNull(); }));
        QCOMPARE(aboutObjects(), 0);
        QVERIFY(main->isVisible());

        for (int round = 0; round < 2; ++round) {
            chooseAbout(main);
            QPointer<About_Win> again = LiveAbout();
            QVERIFY(again);
            QVERIFY(again->isVisible());
            QCOMPARE(again->Canvas1()->Backdrop(), logo);
            QCOMPARE(again->TextArea1()->Text(), Layouts::MakerContactText());
            QCOMPARE(again->Label1()->Text(), QStringLiteral("corv.example"));
            QCOMPARE(again->Exit_Btn()->Caption(), QStringLiteral("E&xit"));
            QCOMPARE(again->size(), QSize(600, 400));
            QCOMPARE(Picture::FilesRead(), reads);
            QVERIFY(CloseAndWait(again));
        }
    }

    // The link opens the maker's page on the press itself, on every press,
    // leaves the press to the label (its text can still be selected) and
    // keeps the window open.
    void linkPressOpensWebPage()
    {
        SeamRecorder seams;
        About_Win* about = About_Win::About_Win_();
        QVERIFY(about->isVisible());
        DesktopLabel* link = about->Label1();
        const QPoint centre = link->rect().center();

        QTest::mousePress(link, Qt::LeftButton, {}, centre);
        QCOMPARE(seams.events, QStringList{QStringLiteral("url:https://corv.example/")});
        QTest::mouseRelease(link, Qt::LeftButton, {}, centre);
        QCOMPARE(seams.events.size(), 1);
        QTest::mouseClick(link, Qt::LeftButton, {}, centre);
        QCOMPARE(seams.events.size(), 2);
        QCOMPARE(seams.events.at(1), QStringLiteral("url:https://corv.example/"));

        // The handler leaves the press unclaimed ...
        QVERIFY(!about->Label1_MouseDown(link, 5, 5));
        QCOMPARE(seams.events.size(), 3);
        // ... so the label's own handling goes on: a drag selects its text.
        link->setSelection(0, 0);
        const int y = centre.y();
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(1, y));
        QTest::mouseMove(link, QPoint(link->width() / 2, y));
        QTest::mouseMove(link, QPoint(link->width() - 2, y));
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() - 2, y));
        QVERIFY2(link->hasSelectedText(), "the press never reached the label");
        QCOMPARE(seams.events.size(), 4);

        QCOMPARE(LiveAbout(), about);
        QVERIFY(about->isVisible());
        QVERIFY(seams.Messages().isEmpty());
    }

    // Return and Escape leave the window open wherever they are sent; x is
    // the Exit button's access key.
    void returnAndEscapeDoNotClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toWindow");
        QTest::newRow("Return to Exit") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter to Exit") << int(Qt::Key_Enter) << false;
        QTest::newRow("Escape to Exit") << int(Qt::Key_Escape) << false;
        QTest::newRow("Return to window") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape to window") << int(Qt::Key_Escape) << true;
    }
    void returnAndEscapeDoNotClose()
    {
        QFETCH(int, key);
        QFETCH(bool, toWindow);
        About_Win* about = About_Win::About_Win_();
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        about->Exit_Btn()->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == about->Exit_Btn(); }));
        QSignalSpy pressed(about->Exit_Btn(), &DesktopButton::Pressed);

        QWidget* target = toWindow ? static_cast<QWidget*>(about) : QApplication::focusWidget();
        QTest::keyClick(target, Qt::Key(key));
        QTest::qWait(300);  // longer than a button's animated click
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(LiveAbout(), about);
        QVERIFY(about->isVisible());
    }

    void exitAccessKeyIsX()
    {
        About_Win* about = About_Win::About_Win_();
        QPointer<About_Win> guard(about);
        DesktopButton* exit = about->Exit_Btn();
        QVERIFY(!exit->Default());
        {
            // Not a cancel button: Escape does not press it.
            QSignalSpy pressed(exit, &DesktopButton::Pressed);
            QTest::keyClick(about, Qt::Key_Escape);
            QCOMPARE(pressed.count(), 0);
        }
        QCOMPARE(QKeySequence::mnemonic(exit->Caption()), QKeySequence(Qt::ALT | Qt::Key_X));
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        // The focus somewhere else than on the button.
        about->TextArea1()->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == about->TextArea1(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::AltModifier);
        QVERIFY(WaitFor([&] { return guard.isNull(); }));
        QVERIFY(!LiveAbout());
    }

    // The contact lines, exactly: CR LF between lines, none after the last,
    // the zero-width space at the end of the city line, two spaces after
    // "Phone:", one after "E-Mail:". The text can be selected, not changed.
    void contactText()
    {
        About_Win* about = About_Win::About_Win_();
        DesktopTextArea* area = about->TextArea1();
        const QByteArray expected = "Corvalen, Inc.\r\n"
                                    "100 Example Road\r\n"
                                    "Springfield, XX 00000\xE2\x80\x8B\r\n"
                                    "\r\n"
                                    "Phone:  +1 555 0100\r\n"
                                    "\r\n"
                                    "E-Mail: info@corv.example";
        QCOMPARE(area->Text().toUtf8(), expected);
        const QStringList lines = area->Text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(area->document()->blockCount(), 7);
        QCOMPARE(area->Text().count(QChar(0x200B)), 1);
        QVERIFY(lines.at(2).endsWith(QChar(0x200B)));

        QVERIFY(area->ReadOnly());
        QVERIFY(area->textInteractionFlags() & Qt::TextSelectableByMouse);
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        area->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == area; }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(area->Text().toUtf8(), expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(area->textCursor().selectedText().size(), area->document()->characterCount() - 1);
        QCOMPARE(LiveAbout(), about);
    }

    // The window's fixed look: size, title, the five controls' boxes, fonts,
    // colours, and the focus order. A smaller window moves no control.
    void layoutValues()
    {
        About_Win* about = About_Win::About_Win_();
        QCOMPARE(about->size(), QSize(600, 400));
        QCOMPARE(about->Content()->geometry(), QRect(0, 0, 600, 400));
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        QCOMPARE(about->minimumSize(), QSize(64, 64));
        QCOMPARE(about->maximumSize(), QSize(32000, 32000));
        const Qt::WindowFlags flags = about->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(flags & Qt::WindowFullscreenButtonHint));
        QVERIFY(!about->isFullScreen());
        QVERIFY(!about->MenuBar());
        QVERIFY(!about->menuWidget());
        QCOMPARE(about->BackgroundColor(), QRgb(0xFFFFFF));
        QVERIFY(!about->HasBackgroundColor());
        QCOMPARE(about->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        QCOMPARE(about->ControlNames(), (QStringList{"Exit_Btn", "Label1", "Label2", "Canvas1", "TextArea1"}));

        struct Box {
            QWidget* w;
            QRect rect;
        };
        const QList<Box> boxes = {
            {about->Exit_Btn(), {260, 350, 80, 22}},    {about->Label1(), {217, 297, 204, 25}},
            {about->Label2(), {217, 300, 43, 25}},      {about->Canvas1(), {62, 20, 462, 113}},
            {about->TextArea1(), {148, 145, 320, 140}},
        };
        for (const Box& b : boxes) {
            QCOMPARE(b.w->parentWidget(), about->Content());
            QCOMPARE(b.w->geometry(), b.rect);
            QVERIFY(b.w->isVisible());
            QVERIFY(b.w->isEnabled());
            QVERIFY(b.w->toolTip().isEmpty());
            QVERIFY(!b.w->font().italic());
        }

        DesktopButton* exit = about->Exit_Btn();
        QCOMPARE(exit->text(), QStringLiteral("E&xit"));
        QCOMPARE(exit->font().family(), QStringLiteral("Arial"));
        QVERIFY(exit->font().bold());
        QVERIFY(!exit->font().underline());
        QCOMPARE(exit->font().pointSizeF(), QApplication::font().pointSizeF());

        DesktopLabel* link = about->Label1();
        QCOMPARE(link->Text(), QStringLiteral("corv.example"));
        QCOMPARE(link->textFormat(), Qt::PlainText);
        QCOMPARE(link->font().family(), QStringLiteral("Arial"));
        QCOMPARE(link->font().pixelSize(), 20);
        QVERIFY(!link->font().bold());
        QVERIFY(link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText).rgb(), QColor(0x00, 0x80, 0xFF).rgb());
        QVERIFY(link->alignment() & Qt::AlignHCenter);
        QVERIFY(!link->wordWrap());
        QVERIFY(link->textInteractionFlags() & Qt::TextSelectableByMouse);

        DesktopLabel* caption = about->Label2();
        QCOMPARE(caption->Text(), QStringLiteral("URL:"));
        QCOMPARE(caption->font().family(), QStringLiteral("Arial"));
        QCOMPARE(caption->font().pixelSize(), 15);
        QVERIFY(caption->font().bold());
        QVERIFY(!caption->font().underline());
        QCOMPARE(caption->palette().color(QPalette::WindowText).rgb(), QColor(Qt::black).rgb());
        QVERIFY(caption->alignment() & Qt::AlignHCenter);
        QVERIFY(!caption->wordWrap());
        QCOMPARE(caption->textInteractionFlags(), Qt::NoTextInteraction);

        DesktopCanvas* canvas = about->Canvas1();
        QVERIFY(canvas->Backdrop());
        QCOMPARE(canvas->Backdrop(), CorvalenLogo2019460_112());
        QCOMPARE(canvas->focusPolicy(), Qt::NoFocus);
        QVERIFY(!canvas->autoFillBackground());

        DesktopTextArea* area = about->TextArea1();
        QCOMPARE(area->font().family(), QStringLiteral("Arial"));
        QCOMPARE(area->font().pixelSize(), 15);
        QVERIFY(area->font().bold());
        QVERIFY(!area->font().underline());
        QCOMPARE(area->palette().color(QPalette::Base).rgb(), QColor(0xE1, 0xE1, 0xE1).rgb());
        QCOMPARE(area->palette().color(QPalette::Text).rgb(), QColor(Qt::black).rgb());
        QVERIFY(area->ReadOnly());
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(area->frameShape() != QFrame::NoFrame);
        QVERIFY(area->tabChangesFocus());

        // Tab goes between the button and the text area and never lands on
        // the canvas; a click on the canvas does not take the focus either.
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        exit->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == exit; }));
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != canvas);
            QVERIFY(QApplication::focusWidget() != caption);
        }
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(QApplication::focusWidget() != canvas);

        // Down to the smallest size: every control keeps its box.
        about->resize(64, 64);
        QVERIFY(WaitFor([&] { return about->size() == QSize(64, 64); }));
        for (const Box& b : boxes)
            QCOMPARE(b.w->geometry(), b.rect);
        about->resize(2000, 1000);
        QVERIFY(WaitFor([&] { return about->size() == QSize(2000, 1000); }));
        for (const Box& b : boxes)
            QCOMPARE(b.w->geometry(), b.rect);
    }

    // "URL:" is drawn over the left end of the link's box. The two read
    // apart: the domain fits its box in its font, its text starts right of
    // the caption's box (the caption is on top there), and on the screen no
    // pixel of the caption lies at or right of the link's first pixel. A
    // press on the link's text reaches the link.
    void linkAndCaptionReadApart()
    {
        SeamRecorder seams;
        About_Win* about = About_Win::About_Win_();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        DesktopLabel* link = about->Label1();
        DesktopLabel* caption = about->Label2();

        auto drawnText = [](DesktopLabel* l) {
            const QRect r =
                l->style()->itemTextRect(l->fontMetrics(), l->contentsRect(), int(l->alignment()), true, l->text());
            return r.translated(l->pos());
        };
        const QFontMetrics fm(link->font());
        QVERIFY2(fm.horizontalAdvance(link->Text()) <= link->contentsRect().width(),
                 qPrintable(QString::number(fm.horizontalAdvance(link->Text()))));
        QVERIFY(fm.height() <= link->contentsRect().height());
        const QRect linkText = drawnText(link);
        const QRect captionText = drawnText(caption);
        QVERIFY2(!linkText.intersects(captionText), qPrintable(QStringLiteral("link text %1..%2, caption text %3..%4")
                                                                   .arg(linkText.left())
                                                                   .arg(linkText.right())
                                                                   .arg(captionText.left())
                                                                   .arg(captionText.right())));
        QVERIFY(linkText.left() > caption->geometry().right());

        // What the screen shows along the two labels.
        const QRect band = link->geometry().united(caption->geometry());
        const QImage shot = about->Content()->grab(band).toImage().scaled(band.size());
        int lastCaption = -1;
        int firstLink = shot.width();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                    lastCaption = std::max(lastCaption, x);
                else if (c.blue() > 200 && c.red() < 120)
                    firstLink = std::min(firstLink, x);
            }
        QVERIFY(lastCaption >= 0);
        QVERIFY(firstLink < shot.width());
        QVERIFY2(lastCaption + 2 < firstLink,
                 qPrintable(QStringLiteral("caption up to x %1, link from x %2").arg(lastCaption).arg(firstLink)));

        // The caption is on top of its part of the link's box; the link's
        // own text is the link's to press.
        QCOMPARE(about->Content()->childAt(captionText.center()), caption);
        const QPoint linkStart(linkText.left() + 2, linkText.center().y());
        QCOMPARE(about->Content()->childAt(linkStart), link);
        QTest::mousePress(link, Qt::LeftButton, {}, link->mapFrom(about->Content(), linkStart));
        QCOMPARE(seams.events, QStringList{QStringLiteral("url:https://corv.example/")});
        QTest::mouseRelease(link, Qt::LeftButton, {}, link->mapFrom(about->Content(), linkStart));
    }

    // The logo is drawn in the canvas from its top-left corner; around it
    // the window shows through.
    void logoIsDrawn()
    {
        About_Win* about = About_Win::About_Win_();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QImage logo = CorvalenLogo2019460_112()->Image().convertToFormat(QImage::Format_ARGB32);
        const QImage shot = about->Canvas1()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(462, 113));
        const QColor windowColour = about->palette().color(QPalette::Window);
        int opaque = 0;
        int matching = 0;
        for (int y = 0; y < logo.height(); y += 3) {
            for (int x = 0; x < logo.width(); x += 3) {
                const QRgb src = logo.pixel(x, y);
                if (qAlpha(src) != 255)
                    continue;
                ++opaque;
                const QRgb got = shot.pixel(int(x * shot.devicePixelRatio()), int(y * shot.devicePixelRatio()));
                if (qAbs(qRed(got) - qRed(src)) <= 2 && qAbs(qGreen(got) - qGreen(src)) <= 2 &&
                    qAbs(qBlue(got) - qBlue(src)) <= 2)
                    ++matching;
            }
        }
        QVERIFY(opaque > 0);
        QVERIFY2(matching >= opaque * 95 / 100, qPrintable(QStringLiteral("%1 of %2").arg(matching).arg(opaque)));
        // Right of the logo the canvas is see-through.
        if (logo.width() < 462)
            QCOMPARE(QColor(shot.pixel(shot.width() - 1, 0)).rgb(), windowColour.rgb());
    }

    void isEventImplemented_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("handled");
        QTest::newRow("Layout") << "Layout" << true;
        QTest::newRow("CreateControls") << "CreateControls" << true;
        QTest::newRow("Opening") << "Opening" << false;
        QTest::newRow("Closing") << "Closing" << false;
        QTest::newRow("CancelClosing") << "CancelClosing" << false;
        QTest::newRow("KeyDown") << "KeyDown" << true;
        QTest::newRow("AddMenuHandlers") << "AddMenuHandlers" << false;
    }
    void isEventImplemented()
    {
        QFETCH(QString, event);
        QFETCH(bool, handled);
        About_Win* about = About_Win::About_Win_();
        QCOMPARE(about->IsEventImplemented(event), handled);
    }

    // The main window's shortcut letters typed into the About window go
    // nowhere: a, A, s and S never connect or start. (The stop keys stop the
    // main window; with no port open that sends nothing and changes no
    // caption. The keyboard routing tests check that they stop it.)
    void aboutKeysDoNotReachMainWindow()
    {
        SeamRecorder seams;
        Window1* main = Window1::Window1_();
        const QString connectCaption = main->ConnectButton()->Caption();
        chooseAbout(main);
        About_Win* about = LiveAbout();
        QVERIFY(QTest::qWaitForWindowActive(about));
        about->Exit_Btn()->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == about->Exit_Btn(); }));
        for (char c : QByteArray("aAsSdD "))
            QTest::keyClick(QApplication::focusWidget(), c);
        QCOMPARE(main->ConnectButton()->Caption(), connectCaption);
        QVERIFY(seams.events.isEmpty());
        QCOMPARE(LiveAbout(), about);
    }

    // The main window's timers, keys and buttons go on working while the
    // About window is open: the port list follows the devices, a connection
    // is greeted, s starts, the STOP button stops.
    void mainWindowKeepsWorkingWhileAboutIsOpen()
    {
        SeamRecorder seams;
        PtyDevice device;
        Window1* main = Window1::Window1_();
        chooseAbout(main);
        About_Win* about = LiveAbout();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowActive(about));

        // The device-list timer.
        devices_->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device.SlavePath())};
        QVERIFY(WaitFor([&] { return main->DevicesPopupMenu()->RowCount() == 1; }));
        QCOMPARE(main->DevicesPopupMenu()->SelectedRowIndex(), 0);

        // The preview timer after a slider move.
        main->RPMSlider()->SetValue(250);
        QCOMPARE(Module1::RPM, 250);
        QVERIFY(WaitFor([&] { return main->TextField2()->Text() == QStringLiteral("<250,0,0,0,0>\n"); }, 5000));

        // A key, with the main window in front and About still open.
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        main->Button1()->setFocus(Qt::TabFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == main->Button1(); }));
        QTest::keyClick(QApplication::focusWidget(), 'a');
        QCOMPARE(main->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        // The greeting timer.
        QCOMPARE(device.Read(12, 5000), QByteArray("<0,0,0,0,0>\n"));

        QTest::keyClick(QApplication::focusWidget(), 's');
        QCOMPARE(device.Read(14), QByteArray("<250,0,0,0,0>\n"));
        QVERIFY(main->STOPButton()->isEnabled());
        // A mouse click through the window system, which holds input back
        // from a window that a modal one blocks.
        QVERIFY(!QGuiApplication::modalWindow());
        QWidget* stop = main->STOPButton();
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, stop->mapTo(main, stop->rect().center()));
        QCOMPARE(device.Read(12), QByteArray("<0,0,0,0,0>\n"));
        QCOMPARE(main->STARTButton()->Caption(), QStringLiteral("START"));

        QCOMPARE(LiveAbout(), about);
        QVERIFY(about->isVisible());
        main->Connect();
        QVERIFY(main->ConnectButton()->Caption() != QStringLiteral("Disconnect"));
        QVERIFY(seams.Messages().isEmpty());
    }
};

QTEST_MAIN(AboutWindowTest)
#include "tst_about.moc"
