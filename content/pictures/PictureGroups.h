#pragma once
// One function per demo part's pictures; AddPictures calls them all.
#include <string>

class ContentKit;
namespace pictures {
class PictureCanvas;
}

// Registers a picture: its name and the function that draws it, written as GIF, JPEG or PNG
// by the name's extension (PNG pictures are compiled into the program, the others packed).
void AddPicture(ContentKit& kit, const std::string& name, pictures::PictureCanvas (*draw)());

void AddStartPictures(ContentKit& kit);    // start dialog picture and loading splash
void AddTitlePictures(ContentKit& kit);    // count-down numbers, disc, dissolve order, title
void AddSkySurfPictures(ContentKit& kit);  // lens flare, captions, frame pieces, overlays
void AddBungeePictures(ContentKit& kit);   // banded picture, captions, ground, closing picture
void AddPeoplePictures(ContentKit& kit);   // portraits, greetings logos, credits, closing picture
void AddZoomPictures(ContentKit& kit);     // the explosion's zoom
void AddDrummerPictures(ContentKit& kit);  // noise, banner, words, captions, end picture
