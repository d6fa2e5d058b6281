/*
 * Keeps the version data handed in by SetVersionData_, builds the four-part version text from it
 * and gives name, version and icon to Qt; whether an event is handled is answered from
 * HandledEvents alone.
 */
#include "toolkit/DesktopApplication.h"

#include <QApplication>
#include <QIcon>

DesktopApplication::~DesktopApplication() = default;

void DesktopApplication::SetVersionData_(int major, int minor, int bug, int nonRelease, int stageCode,
                                         const QString& longVersion, const QString& shortVersion,
                                         const QString& packageInfo)
{
    major_ = major;
    minor_ = minor;
    bug_ = bug;
    nonRelease_ = nonRelease;
    stageCode_ = stageCode;
    longVersion_ = longVersion;
    shortVersion_ = shortVersion;
    packageInfo_ = packageInfo;
    QCoreApplication::setApplicationVersion(VersionText());
}

QString DesktopApplication::VersionText() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major_).arg(minor_).arg(bug_).arg(nonRelease_);
}

bool DesktopApplication::RuntimeIsEventHandled_(const DesktopApplication* app, const QString& className,
                                                const QString& eventName, bool ownHandlers)
{
    Q_UNUSED(className);
    Q_UNUSED(ownHandlers);
    // A null application handles nothing; the class name and ownHandlers play no part.
    return app && app->HandledEvents().contains(eventName);
}

void DesktopApplication::ApplyToQt() const
{
    QCoreApplication::setApplicationVersion(VersionText());
    QGuiApplication::setDesktopFileName(QStringLiteral("kelmora2"));
    // The desktop's icon theme first; else the icons built into the program.
    QIcon icon = QIcon::fromTheme(QStringLiteral("kelmora2"));
    if (icon.isNull()) {
        const QString base = QStringLiteral(":/kelmora2/icons/hicolor/");
        // Each size is added as its own file, so Qt can pick the one nearest to the size it draws.
        for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
            icon.addFile(base + QLatin1String(size) + QStringLiteral("/apps/kelmora2.png"));
    }
    QApplication::setWindowIcon(icon);
}
