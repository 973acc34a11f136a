#pragma once
// The scenes' own pictures (textures, environment maps, sprite pictures), added to the pack.
#include <string>
#include <vector>

class ContentKit;

void AddScenePictures(ContentKit& kit);
std::vector<std::string> ScenePictureNames();
