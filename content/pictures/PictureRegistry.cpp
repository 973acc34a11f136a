/*
 * Turns a name and a drawing function into a kit entry that draws and encodes only when its lambda
 * is called.
 */
#include "ContentKit.h"
#include "PictureFiles.h"
#include "PictureGroups.h"

using namespace pictures;

void AddPicture(ContentKit& kit, const std::string& name, PictureCanvas (*draw)())
{
    // The length test keeps the compare position in range; other extensions give JPEG.
    const bool gif = name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0;
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    kit.Add({name, png ? ContentPlace::Program : ContentPlace::Pack, [draw, gif, png] {
                 const PictureCanvas canvas = draw();
                 return gif ? EncodeGif(canvas) : png ? EncodePng(canvas) : EncodeJpeg(canvas);
             }});
}
