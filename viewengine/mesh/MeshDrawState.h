#pragma once
// How a view draws its terrain meshes in the document's one shading mode ("Preview_Mode": 0 the
// colour table unlit, 1 shaded grey, 2 shaded colour): lighting, texturing on unit 0, vertex
// colours feeding the material, and the current colour. Each view keeps one, made from the mode
// for what its meshes carry, and hands it to the GL backend before it draws them.
#include <cstdint>

namespace Tellurix {

struct MeshDrawState {
    bool lighting = false;
    bool texture = false;          // unit 0's texture (the mesh's colours)
    bool colourMaterial = false;   // the colour array is the material's diffuse colour
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // Meshes with their colours in a texture (the 3D view, the side preview). `unlit` draws
    // them as shading mode 0 (a packet to be shown flat or unlit).
    static MeshDrawState Textured(int32_t shadingMode, bool unlit);
    // Meshes with a colour per vertex (the explorer's tiles in the explorer and the layout
    // view). `unlit` as above (baked colours, a bitmap packet).
    static MeshDrawState VertexColoured(int32_t shadingMode, bool unlit);

    bool operator==(const MeshDrawState&) const = default;
};

inline MeshDrawState MeshDrawState::Textured(int32_t shadingMode, bool unlit) {
    MeshDrawState s;
    if (unlit || shadingMode <= 0) {
        s.texture = true;
        return s;
    }
    s.lighting = true;
    s.texture = shadingMode != 1;
    s.colour[0] = s.colour[1] = s.colour[2] = 0.7f;
    return s;
}

inline MeshDrawState MeshDrawState::VertexColoured(int32_t shadingMode, bool unlit) {
    MeshDrawState s;
    s.lighting = !unlit && shadingMode > 0;
    s.colourMaterial = !s.lighting || shadingMode != 1;
    return s;
}

} // namespace Tellurix
