/*
 * Keeps the map's four GLSL stages as string constants and hands them out as one struct. Each
 * vertex stage spreads a quad over four values of gl_VertexID, with no corner attribute, and
 * passes on the position relative to the box's centre in pixels. The fragment stages turn the
 * distance to the rounded box into alpha. All four start with the same head, so a change to the
 * block reaches every stage and must be matched in MapUniforms.
 */
#include "Varnel/Map/MapShaders.h"

namespace varnel {

namespace {

// Shared head of all four stages: the block and the rounded-box distance.
// Coordinates: layout space maps to pixels as p * scale + offset; pixels have
// their origin at the top left, y downward.
#define VARNEL_MAP_HEAD                                                          \
    "#version 330 core\n"                                                        \
    "layout(std140) uniform Uniforms {\n"                                        \
    "    vec2 viewport;\n"       /* drawable size, pixels */                     \
    "    vec2 scale;\n"          /* layout to pixels */                          \
    "    vec2 offset;\n"         /* pixels */                                    \
    "    float pointScale;\n"    /* pixels per logical pixel */                  \
    "    int hovered;\n"         /* tile index, -1 for none */                   \
    "    float ringGap;\n"       /* logical pixels */                            \
    "    float ringWidth;\n"     /* logical pixels */                            \
    "    int lighting;\n"        /* 1 while lit flags are bound */               \
    "    vec4 colors[9];\n"                                                      \
    "    vec4 unaccountedStripe;\n"                                              \
    "    vec4 pendingStripe;\n"                                                  \
    "    vec4 ring;\n"                                                           \
    "};\n"                                                                       \
    "vec4 toClip(vec2 p) {\n"                                                    \
    "    return vec4(p.x / viewport.x * 2.0 - 1.0, 1.0 - p.y / viewport.y * 2.0, 0.0, 1.0);\n" \
    "}\n"                                                                        \
    /* Signed distance, negative inside, from p (relative to the box's */        \
    /* centre) to a rounded box of half extents h and corner radius r. */        \
    "float roundedBox(vec2 p, vec2 h, float r) {\n"                              \
    "    vec2 q = abs(p) - h + r;\n"                                             \
    "    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;\n"            \
    "}\n"

// Vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), the order of a triangle strip.
// A tile of 40 x 10 pixels at pointScale 2 gets an inset of min(2, 1.5) = 1.5, so it is drawn 37 x
// 7 with radius min(6, 1.75) = 1.75. With `lighting` 0 the lit byte is ignored and every tile
// counts as lit.
const char tileVertex[] = VARNEL_MAP_HEAD R"(
layout(location = 0) in vec4 rect;     // x, y, width, height in layout space
layout(location = 1) in uint slotByte;
layout(location = 2) in uint litByte;
out vec2 local;
out vec2 halfSize;
out float radius;
flat out uint slot;
flat out uint isHovered;
flat out uint isLit;
void main() {
    vec2 origin = rect.xy * scale + offset;
    vec2 size = rect.zw * scale;
    // Up to one logical pixel in from every side, never more than 15 % of
    // the smaller side: neighbours show a gap of up to two.
    float inset = min(pointScale, 0.15 * min(size.x, size.y));
    origin += inset;
    size = max(size - 2.0 * inset, 0.0);
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = toClip(origin + corner * size);
    halfSize = size * 0.5;
    local = (corner - 0.5) * size;
    radius = min(3.0 * pointScale, 0.25 * min(size.x, size.y));
    // A byte beyond the nine slots draws as `other`, never reads past the colours.
    slot = slotByte <= 8u ? slotByte : 0u;
    isHovered = gl_InstanceID == hovered ? 1u : 0u;
    isLit = (lighting == 0 || litByte != 0u) ? 1u : 0u;
}
)";

const char tileFragment[] = VARNEL_MAP_HEAD R"(
in vec2 local;
in vec2 halfSize;
in float radius;
flat in uint slot;
flat in uint isHovered;
flat in uint isLit;
out vec4 fragColor;
void main() {
    // The rounded edge anti-aliased over about one pixel.
    float coverage = clamp(0.5 - roundedBox(local, halfSize, radius), 0.0, 1.0);
    vec4 color = colors[slot];
    // Window position with the origin at the top left, measured across the
    // stripes in logical pixels: stripes are fixed to the screen, not the tile.
    vec2 window = vec2(gl_FragCoord.x, viewport.y - gl_FragCoord.y);
    float along = (window.x + window.y) / (1.41421356 * pointScale);
    if (slot == 6u && mod(along, 7.0) >= 3.0) color = unaccountedStripe;
    if (slot == 7u && mod(along, 12.0) >= 6.0) color = pendingStripe;
    if (isHovered == 1u) color.rgb = mix(color.rgb, vec3(1.0), 0.18);
    if (isLit == 0u) color.a *= 0.22;
    fragColor = vec4(color.rgb, color.a * coverage);
}
)";

// Inset and radius must stay in step with the tile's vertex stage: half of halfSize here equals a
// quarter of the drawn size there. With ringGap 1, ringWidth 2 and pointScale 2 the quad reaches
// (1 + 2 + 1) * 2 = 8 pixels beyond the tile's edge.
const char ringVertex[] = VARNEL_MAP_HEAD R"(
uniform vec4 ringRect;  // x, y, width, height in layout space
out vec2 local;
out vec2 halfSize;
out float radius;
void main() {
    vec2 origin = ringRect.xy * scale + offset;
    vec2 size = ringRect.zw * scale;
    // The tile's own inset, so the ring follows the drawn edge.
    float inset = min(pointScale, 0.15 * min(size.x, size.y));
    halfSize = max(size * 0.5 - inset, 0.0);
    vec2 centre = origin + size * 0.5;
    // One logical pixel beyond the band, for its anti-aliased outer edge.
    float reach = (ringGap + ringWidth + 1.0) * pointScale;
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    gl_Position = toClip(centre + corner * (halfSize + reach));
    local = corner * (halfSize + reach);
    radius = min(3.0 * pointScale, 0.5 * min(halfSize.x, halfSize.y));
}
)";

// The product of two ramps leaves a band between `inner` and `outer`. For a band from 2 to 6
// pixels, coverage is 0 at 1.5, a half at 2, full at 4 and 0 again at 6.5. Inside the tile d is
// negative, so the ring leaves it untouched.
const char ringFragment[] = VARNEL_MAP_HEAD R"(
in vec2 local;
in vec2 halfSize;
in float radius;
out vec4 fragColor;
void main() {
    float d = roundedBox(local, halfSize, radius);
    float inner = ringGap * pointScale;
    float outer = (ringGap + ringWidth) * pointScale;
    float coverage = clamp(d - inner + 0.5, 0.0, 1.0) * clamp(outer - d + 0.5, 0.0, 1.0);
    fragColor = vec4(ring.rgb, ring.a * coverage);
}
)";

#undef VARNEL_MAP_HEAD

}  // namespace

// The pointers lead to constant arrays that last as long as the program, so callers may keep them.
// MapSurface compares the pointers, not the text, to tell these programs from others, so every
// call must give the same arrays.
const MapShaderSources& mapShaderSources() {
    static const MapShaderSources sources{tileVertex, tileFragment, ringVertex, ringFragment};
    return sources;
}

}  // namespace varnel
