// The About window when its logo cannot be read. The logo is kept for the
// whole process once it has loaded, so the test functions run in order: file
// missing, file unreadable, file present again.
//
// Other tests read the build tree's logo, so here the resource lookup points
// at a directory of this program's own, set up before anything is loaded.
// The install test runs a copy of this program from an installed tree with
// KELMORA_LOGO_TEST_IN_PLACE=1: it then works on the installed logo itself,
// through the program's own lookup, and puts it back at the end.

#include "TestSupport.h"
#include "about/About_Win.h"
#include "control/Window1.h"
#include "resources/layouts/Layouts.h"
#include "toolkit/Runtime.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kLogoName = QStringLiteral("CorvalenLogo2019460_112.png");

}  // namespace

class AboutWithoutLogoTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir resources_;
    QString logoPath_;
    QByteArray shipped_;  // the logo file's bytes as shipped
    bool inPlace_ = false;
    std::shared_ptr<FakeSerialDevices> devices_;

    // Help > About from the main window; the About window it shows.
    About_Win* chooseAbout()
    {
        Window1* main = Window1::Window1_();
        QAction* about = main->MenuAction(QStringLiteral("AboutItem"));
        if (!about)
            return nullptr;
        about->trigger();
        return LiveAbout();
    }

    // The About window opens in full; only the logo may be missing.
    void verifyWindowComplete(About_Win* about)
    {
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->ControlNames(), (QStringList{"Exit_Btn", "Label1", "Label2", "Canvas1", "TextArea1"}));
        QCOMPARE(about->TextArea1()->Text(), Layouts::MakerContactText());
        QCOMPARE(about->Label1()->Text(), QStringLiteral("corv.example"));
        QCOMPARE(about->Canvas1()->geometry(), QRect(62, 20, 462, 113));
    }

    // The logo file now holds these bytes.
    bool writeLogo(const QByteArray& bytes)
    {
        QFile logo(logoPath_);
        return logo.open(QIODevice::WriteOnly | QIODevice::Truncate) && logo.write(bytes) == bytes.size();
    }

    // The canvas shows nothing of its own: every pixel is the window's.
    void verifyLogoAreaEmpty(About_Win* about)
    {
        QVERIFY(!about->Canvas1()->Backdrop());
        const QImage shot = about->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = shot.devicePixelRatio();
        const QRgb background = about->palette().color(QPalette::Window).rgb();
        const QRect area = about->Canvas1()->geometry();
        for (int y = area.top(); y <= area.bottom(); y += 4)
            for (int x = area.left(); x <= area.right(); x += 4)
                QCOMPARE(QColor(shot.pixel(int(x * dpr), int(y * dpr))).rgb(), background);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before anything could load the logo.
        QCOMPARE(Picture::FilesRead(), 0);
        const QStringList shippedDirs = Picture::ResourceDirectories();
        QCOMPARE(shippedDirs.size(), 1);
        QFile shipped(QDir(shippedDirs.first()).filePath(kLogoName));
        QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
        shipped_ = shipped.readAll();
        QVERIFY(!QImage::fromData(shipped_).isNull());

        inPlace_ = qEnvironmentVariableIntValue("KELMORA_LOGO_TEST_IN_PLACE") == 1;
        if (inPlace_) {
            logoPath_ = shipped.fileName();
        } else {
            QVERIFY(resources_.isValid());
            Picture::SetResourceDirectories({resources_.path()});
            logoPath_ = QDir(resources_.path()).filePath(kLogoName);
        }
        devices_ = FakeSerialDevices::Install();
    }

    // The installed tree is left as it was found.
    void cleanupTestCase()
    {
        if (inPlace_)
            QVERIFY(writeLogo(shipped_));
    }

    void cleanup()
    {
        for (DesktopWindow* w : DesktopWindow::LiveWindows())
            QVERIFY(CloseAndWait(w));
        QVERIFY(DesktopWindow::LiveWindows().isEmpty());
    }

    // No file: the window opens with an empty logo area, without a message
    // or an error; the next About opens the same way.
    void logoMissing()
    {
        QFile::remove(logoPath_);
        QVERIFY(!QFileInfo::exists(logoPath_));
        SeamRecorder seams;
        const int unhandled = Runtime::UnhandledExceptionCount();
        for (int round = 0; round < 2; ++round) {
            About_Win* about = chooseAbout();
            verifyWindowComplete(about);
            QVERIFY(QTest::qWaitForWindowExposed(about));
            verifyLogoAreaEmpty(about);
            QVERIFY(CloseAndWait(about));
        }
        QCOMPARE(Runtime::UnhandledExceptionCount(), unhandled);
        QVERIFY(seams.events.isEmpty());
    }

    // A file that is no picture: read and refused each time an About window
    // is built, never kept.
    void logoUnreadable()
    {
        QVERIFY(writeLogo("this is not a PNG file\n"));
        const int unhandled = Runtime::UnhandledExceptionCount();
        for (int round = 1; round <= 2; ++round) {
            const int reads = Picture::FilesRead();
            About_Win* about = chooseAbout();
            verifyWindowComplete(about);
            QVERIFY(!about->Canvas1()->Backdrop());
            QCOMPARE(Picture::FilesRead(), reads + 1);
            QVERIFY(CloseAndWait(about));
        }
        QCOMPARE(Runtime::UnhandledExceptionCount(), unhandled);
    }

    // Once the file is there again, the next About window shows it, and the
    // one after that reuses it without reading the file.
    void logoPresentAgain()
    {
        QVERIFY(writeLogo(shipped_));
        const int reads = Picture::FilesRead();
        About_Win* about = chooseAbout();
        verifyWindowComplete(about);
        const PicturePtr logo = about->Canvas1()->Backdrop();
        QVERIFY(logo);
        QCOMPARE(logo->Image(), QImage::fromData(shipped_));
        QCOMPARE(Picture::FilesRead(), reads + 1);
        QVERIFY(CloseAndWait(about));

        // Gone from the disk now: the kept picture still serves.
        QVERIFY(QFile::remove(logoPath_));
        about = chooseAbout();
        verifyWindowComplete(about);
        QCOMPARE(about->Canvas1()->Backdrop(), logo);
        QCOMPARE(Picture::FilesRead(), reads + 1);
    }
};

QTEST_MAIN(AboutWithoutLogoTest)
#include "tst_about_nologo.moc"
