#include "resources/Pictures.h"

PicturePtr CorvalenLogo2019460_112()
{
    static bool initialised = false;
    static PicturePtr pic;
    if (!initialised) {
        initialised = true;
        pic = nullptr;
    }
    if (pic)
        return pic;
    // A failed read leaves pic empty, so the next call tries the file again.
    pic = Picture::OpenFilesFromApp_({QStringLiteral("CorvalenLogo2019460_112.png")});
    return pic;
}
