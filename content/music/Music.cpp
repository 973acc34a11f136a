#include "ContentKit.h"

void AddMusic(ContentKit& kit) {}
