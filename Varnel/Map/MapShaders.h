#pragma once
// The map's GLSL 330 programs, held in the application and compiled at run
// time: one for the tiles (one instanced draw of all of them) and one for
// the selection ring. Both read the uniform block `Uniforms`, laid out with
// std140 exactly as MapUniforms.

namespace varnel {

struct MapShaderSources {
    const char* tileVertex;
    const char* tileFragment;
    const char* ringVertex;
    const char* ringFragment;
};

// The programs the renderer compiles.
const MapShaderSources& mapShaderSources();

}  // namespace varnel
