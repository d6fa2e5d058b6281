/*
 * Loads application pictures from image files: each resource directory is searched for each given
 * name, and the first existing file that decodes becomes a shared picture; a static directory list
 * set by tests replaces the default.
 */
#include "toolkit/Picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QStringList& overrideDirs()
{
    static QStringList dirs;
    return dirs;
}
int& filesRead()
{
    static int n = 0;
    return n;
}
}  // namespace

QStringList Picture::ResourceDirectories()
{
    if (!overrideDirs().isEmpty())
        return overrideDirs();
    // The path from the installed bin folder to the resource files, as the
    // build was configured to install them.
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(exeDir + QLatin1Char('/') + QLatin1String(KELMORA_RESOURCES_FROM_BIN))};
}

void Picture::SetResourceDirectories(const QStringList& dirs)
{
    overrideDirs() = dirs;
}

int Picture::FilesRead()
{
    return filesRead();
}

PicturePtr Picture::OpenFilesFromApp_(const QStringList& names)
{
    // The directory order comes first: directories A, B with names x, y try A/x, A/y, B/x, B/y.
    for (const QString& dir : ResourceDirectories()) {
        for (const QString& name : names) {
            const QString path = QDir(dir).filePath(name);
            if (!QFileInfo::exists(path))
                continue;
            QImage image;
            // Counted before decoding, so an existing file that fails to load still counts.
            ++filesRead();
            if (image.load(path))
                return std::make_shared<const Picture>(std::move(image));
        }
    }
    return nullptr;
}
