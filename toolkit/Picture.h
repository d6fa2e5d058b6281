#pragma once
// Pictures read at run time from the application's resource files.

#include <QImage>
#include <QStringList>
#include <memory>

class Picture;
using PicturePtr = std::shared_ptr<const Picture>;

class Picture {
public:
    explicit Picture(QImage image) : image_(std::move(image)) {}
    const QImage& Image() const { return image_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // One picture from image files shipped with the application, looked up
    // by name among its resource files; none when no file can be read.
    static PicturePtr OpenFilesFromApp_(const QStringList& names);

    // Where the application's resource files are looked for, in order: the
    // installation's data folder for the program, found from the executable's
    // folder (<executable dir>/../share/kelmora2 in the usual layout), which
    // holds them both in the build tree and in an installed tree (wherever
    // its prefix was moved).
    static QStringList ResourceDirectories();
    // Tests point the lookup elsewhere (an empty list restores the default).
    static void SetResourceDirectories(const QStringList& dirs);
    // How many image files were read so far.
    static int FilesRead();

private:
    QImage image_;
};
