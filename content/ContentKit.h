#pragma once
// The content kit: makes the complete sample data set (the pack brixo.dat, the modules
// f_brixo2.xm and drums.xm, and the start dialog's picture). Every file is made by a function of
// its own, deterministically: the same bytes on every run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ContentPlace {
    Pack,     // an entry of brixo.dat
    File,     // a file of its own beside the pack (the modules)
    Program,  // compiled into the program (the start dialog's picture); written only with --only
};

struct ContentFile {
    std::string name;
    ContentPlace place = ContentPlace::Pack;
    std::function<std::vector<uint8_t>()> make;
};

class ContentKit {
public:
    void Add(ContentFile file) { files_.push_back(std::move(file)); }
    const std::vector<ContentFile>& Files() const { return files_; }

private:
    std::vector<ContentFile> files_;
};

// Each group of the kit adds its files; ContentKit.cpp calls them in this order.
void AddPictures(ContentKit& kit);  // content/pictures
void AddMusic(ContentKit& kit);     // content/music
void AddScenes(ContentKit& kit);    // content/scenes: the scene files and their textures

// The whole kit, every group added.
ContentKit MakeContentKit();
