#include "ContentKit.h"
#include "PictureGroups.h"

void AddPictures(ContentKit& kit)
{
    AddZoomPictures(kit);
}
