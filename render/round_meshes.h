// Round meshes: a ball as the dome of its outline turned towards the eye,
// and a cylinder about y, each at several levels of detail, made once into
// the GraphicsContext's two read-only mesh buffers and drawn from there with
// one draw per object (a transform and a colour in the constants, nothing
// uploaded), so the device layer merges a run of them into one call. Each
// draw takes the coarsest level whose outline lies within half a pixel of
// the true circle at its distance from the camera. Lit by the 3D program as
// the boxes are: the vertices are white and the colour is the tint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/matrix.h"

struct GraphicsContext;

enum class RoundShape { Sphere, Cylinder };

// Segments around the circle of each level, coarsest first.
inline constexpr uint32_t kRoundMeshLevels[] = {8, 12, 16, 24, 32, 48, 64, 96};

// Where one level of one shape lies in the mesh buffers.
struct RoundMeshRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    int32_t baseVertex = 0;  // added to every index of the range
};

// The vertices and indices of every level of both shapes, as the buffers
// hold them, each triangle clockwise seen from outside:
// - the unit dome: the upper half of the unit sphere, its rim the circle of
//   radius 1 in the plane y = 0 and its pole (0, 1, 0), with one ring in
//   between for every 8 segments beyond the first 8 (the rim alone, with a
//   fan to the pole, below 16), each ring with as many vertices as keep its
//   edges about as long as the rim's;
// - the unit cylinder: radius 1 about y, half height 1, its side and ends.
struct RoundMeshData {
    std::vector<Float3> positions;
    std::vector<uint32_t> indices;
    RoundMeshRange dome[std::size(kRoundMeshLevels)];
    RoundMeshRange cylinder[std::size(kRoundMeshLevels)];
};
const RoundMeshData& RoundMeshes();

// The level (an index of kRoundMeshLevels) for a circle of radius metres
// seen depth metres in front of the eye (view space z), with the
// projection's vertical scale and the back buffer's height in pixels: the
// finest for a depth that is not above 0.
size_t RoundMeshLevel(float radius, float depth, float projectionScaleY, int32_t backBufferHeight);

// Binds the mesh buffers (made on the first call), the vertex stride and
// the triangle topology for a run of DrawRoundMesh. False, with nothing
// bound, when the buffers cannot be made: the run is skipped.
bool BeginRoundMeshes(GraphicsContext& graphics);

// A ball of radius centred on the translation of graphics.objectWorld
// (which is left unchanged; its rotation is not used), or a cylinder of
// radius and halfHeight placed by graphics.objectWorld, drawn in color times
// tint. A ball is the dome whose rim is its outline seen from the eye (the
// circle where the lines of sight touch the sphere), the pole towards the
// eye: every triangle of it faces the camera. A ball around the eye is not
// drawn. Between BeginRoundMeshes and EndRoundMeshes, in a pass set up as
// for DrawBox.
void DrawRoundMesh(GraphicsContext& graphics, RoundShape shape, float radius, float halfHeight, Float4 color,
                   Float4 tint);

// Binds the shared vertex and index buffers again, as BeginFrame left them.
void EndRoundMeshes(GraphicsContext& graphics);
