#include "ContentKit.h"

void AddPictures(ContentKit& kit) {}
