/*
 * Fills one kit group by group; the call order sets the order in Files().
 */
#include "ContentKit.h"

ContentKit MakeContentKit()
{
    ContentKit kit;
    AddPictures(kit);
    AddMusic(kit);
    AddScenes(kit);
    return kit;
}
