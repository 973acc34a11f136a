/*
 * Fills one kit by passing it through the seven picture groups in turn.
 */
#include "ContentKit.h"
#include "PictureGroups.h"

void AddPictures(ContentKit& kit)
{
    AddStartPictures(kit);
    AddTitlePictures(kit);
    AddSkySurfPictures(kit);
    AddBungeePictures(kit);
    AddPeoplePictures(kit);
    AddZoomPictures(kit);
    AddDrummerPictures(kit);
}
