#include "resources/Pictures.h"

PicturePtr CorvalenLogo2019460_112()
{
    static PicturePtr pic;
    if (!pic)
        pic = Picture::OpenFilesFromApp_({QStringLiteral("CorvalenLogo2019460_112.png")});
    return pic;
}
