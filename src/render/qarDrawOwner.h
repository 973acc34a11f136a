#pragma once
// qarDrawOwner: the mesh a material is being drawn for, as the span fillers and the projector
// cameras' ID buffers see it (qarMaterial::currentOwner, set by the mesh for each face it draws;
// null while another kind of node draws).

#include <cstdint>

class qarIdBufferContext;

class qarDrawOwner {
public:
    // The object whose identifier the mesh's faces carry in ID buffers (the mesh), or null to keep
    // them out of every ID buffer.
    virtual const void* IdBufferNode() const = 0;
    // The ID buffer of the first projector camera that saw the mesh this frame, or null.
    virtual const qarIdBufferContext* ProjectorIds() const = 0;

protected:
    ~qarDrawOwner() = default;
};
