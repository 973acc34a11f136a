#include "ContentKit.h"

ContentKit MakeContentKit()
{
    ContentKit kit;
    AddPictures(kit);
    AddMusic(kit);
    return kit;
}
