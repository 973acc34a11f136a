/*
 * Builds and saves a camera that owns an ID buffer: the constructor turns the field of view into
 * the base camera's lens, tests the size and only then makes the buffer, which the destructor
 * frees.
 */
#include "scene/qarProjectorCamera.h"

#include "core/qarException.h"
#include "core/qarMath.h"
#include "scene/qarSceneWriter.h"

#include <cmath>

qarProjectorCamera::qarProjectorCamera(const qarString& name, const qarVector& position, qarNode* target,
                                       qarNode* parent, float fieldOfView, int bufferSize, int32_t stored)
    : qarCamera(name, position, target, parent, qarTan(fieldOfView / 2), 0.0f, 0), bufferSize(bufferSize),
      projectorStored(stored), fieldOfView(fieldOfView)
{
    if (bufferSize < 1 || bufferSize > QAR_PROJECTOR_MAX_SIZE)
        throw qarLogic(qarFormat("Projector camera buffer size %d out of range.", bufferSize));
    CreateIdBuffer();
}

qarProjectorCamera::~qarProjectorCamera() { DestroyIdBuffer(); }

void qarProjectorCamera::Save(qarSceneWriter& w)
{
    // qarSceneReader::ReadCamera takes these three words first and the camera body after them, so
    // the order is fixed.
    w.WriteInt(bufferSize);
    w.WriteInt(projectorStored);
    w.WriteFloat(fieldOfView);
    SaveCameraBody(w, lens, roll, flags, stored);
}
