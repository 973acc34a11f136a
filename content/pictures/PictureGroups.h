#pragma once
// One function per demo part's pictures; AddPictures calls them all.
class ContentKit;

void AddStartPictures(ContentKit& kit);     // start dialog picture and loading splash
void AddTitlePictures(ContentKit& kit);     // count-down numbers, disc, dissolve order, title
void AddSkySurfPictures(ContentKit& kit);   // lens flare, captions, frame pieces, overlays
void AddBungeePictures(ContentKit& kit);    // banded picture, captions, ground, closing picture
void AddPeoplePictures(ContentKit& kit);    // portraits, greetings logos, credits, closing picture
void AddZoomPictures(ContentKit& kit);      // the explosion's zoom
void AddDrummerPictures(ContentKit& kit);   // noise, banner, words, captions, end picture
