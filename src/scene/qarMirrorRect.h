#pragma once
// The screen rectangle and plane of a mirror material's faces, for the current camera: where
// the scene's view draws the mirror's reflection.

#include "core/qarVector.h"

class qarMaterial;

// The mirror's screen rectangle (x0, y0) .. (x1, y1) over the corners, in front of the eye, of its
// faces turned to the camera, three world points of its plane (the first face's first corners)
// and the plane; 0 when it has no owner, the owner is not visible, or the plane cannot be made.
int qarMirrorRect(const qarMaterial& mirror, int& x0, int& y0, int& x1, int& y1, qarVector points[3], qarPlane& plane);
