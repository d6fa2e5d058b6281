#pragma once
// The pictures the program shows.

#include "toolkit/Picture.h"

// The maker's logo, read from the application's resource files on first use
// and kept for the life of the process; a failed read is tried again next
// time.
PicturePtr CorvalenLogo2019460_112();
