// The round meshes' geometry, built once; their two buffers, made on the
// first draw; and the level and transform of each draw.
#include "render/round_meshes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/result.h"
#include "gfx/graphics.h"
#include "render/primitives.h"

namespace {

constexpr double kPi = 3.141592653589793;
// How far inside the true circle a level's outline may lie, pixels.
constexpr double kOutlineError = 0.5;

const Float4 kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// Appends one shape's vertices and triangles to the mesh data.
struct MeshBuilder {
    RoundMeshData& data;
    size_t firstVertex;
    size_t firstIndex;

    explicit MeshBuilder(RoundMeshData& meshData)
        : data(meshData), firstVertex(meshData.positions.size()), firstIndex(meshData.indices.size())
    {
    }

    // The new vertex's number within the shape.
    uint32_t Vertex(double x, double y, double z)
    {
        data.positions.push_back(Float3{float(x), float(y), float(z)});
        return static_cast<uint32_t>(data.positions.size() - 1 - firstVertex);
    }

    // Triangle (a, b, c), turned so that it is clockwise seen from outside,
    // which for these left-handed coordinates means (b - a) x (c - a)
    // points away from the origin (every shape here is convex about it).
    void Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        const Float3 pa = data.positions[firstVertex + a];
        const Float3 pb = data.positions[firstVertex + b];
        const Float3 pc = data.positions[firstVertex + c];
        const Float3 normal = Cross(Sub(pb, pa), Sub(pc, pa));
        const Float3 centroid = Scale(Add(Add(pa, pb), pc), 1.0f / 3.0f);
        if (Dot(normal, centroid) < 0.0f)
            std::swap(b, c);
        data.indices.insert(data.indices.end(), {a, b, c});
    }

    // Two triangles of the quad a, b, c, d (in order around it).
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }

    RoundMeshRange Range() const
    {
        return RoundMeshRange{static_cast<uint32_t>(firstIndex),
                              static_cast<uint32_t>(data.indices.size() - firstIndex),
                              static_cast<int32_t>(firstVertex)};
    }
};

// The unit dome of n segments around its rim: rings from the rim (y = 0)
// towards the pole at even steps of the angle from the pole, n / 8 of them
// (the rim at least), then a fan to the pole. A ring at angle t from the
// pole has n / 2^j vertices, 2^j the power of two nearest to 1 / sin t, so
// that its edges are about as long as the rim's and the facets form a
// regular pattern; two rings are joined by walking both around in step, one
// triangle for every vertex of either.
RoundMeshRange BuildDome(RoundMeshData& data, uint32_t n)
{
    MeshBuilder mesh(data);
    const uint32_t rings = std::max(1u, n / 8);
    std::vector<uint32_t> first, count;  // of each ring, rim first
    for (uint32_t k = 0; k < rings; ++k) {
        const double fromPole = kPi / 2.0 * (rings - k) / rings;
        const long halvings = k == 0 ? 0 : std::lround(-std::log2(std::sin(fromPole)));
        const uint32_t m = std::max(3u, n >> halvings);
        // Each inner ring is turned by half a step, so its vertices fall
        // between those of the ring outside it.
        const double offset = k % 2 == 0 ? 0.0 : 0.5;
        first.push_back(static_cast<uint32_t>(data.positions.size() - mesh.firstVertex));
        count.push_back(m);
        for (uint32_t j = 0; j < m; ++j) {
            const double around = 2.0 * kPi * (j + offset) / m;
            mesh.Vertex(std::sin(fromPole) * std::cos(around), std::cos(fromPole),
                        std::sin(fromPole) * std::sin(around));
        }
    }
    const uint32_t pole = mesh.Vertex(0.0, 1.0, 0.0);
    for (uint32_t k = 0; k + 1 < rings; ++k) {
        const uint32_t a = count[k], b = count[k + 1];
        const double offsetA = k % 2 == 0 ? 0.0 : 0.5, offsetB = k % 2 == 0 ? 0.5 : 0.0;
        auto outer = [&](uint32_t i) { return first[k] + i % a; };
        auto inner = [&](uint32_t j) { return first[k + 1] + j % b; };
        uint32_t i = 0, j = 0;
        while (i < a || j < b) {
            // Advance the ring whose next vertex comes first around the circle.
            const double nextA = (i + 1 + offsetA) / a, nextB = (j + 1 + offsetB) / b;
            if (j == b || (i < a && nextA <= nextB)) {
                mesh.Triangle(outer(i), outer(i + 1), inner(j));
                ++i;
            } else {
                mesh.Triangle(outer(i), inner(j + 1), inner(j));
                ++j;
            }
        }
    }
    const uint32_t last = rings - 1;
    for (uint32_t j = 0; j < count[last]; ++j)
        mesh.Triangle(pole, first[last] + j, first[last] + (j + 1) % count[last]);
    return mesh.Range();
}

// The unit cylinder about y of n segments: its side and two caps.
RoundMeshRange BuildCylinder(RoundMeshData& data, uint32_t n)
{
    MeshBuilder mesh(data);
    const uint32_t topCentre = mesh.Vertex(0.0, 1.0, 0.0);
    const uint32_t bottomCentre = mesh.Vertex(0.0, -1.0, 0.0);
    for (uint32_t j = 0; j < n; ++j) {
        const double around = 2.0 * kPi * j / n;
        mesh.Vertex(std::cos(around), 1.0, std::sin(around));
        mesh.Vertex(std::cos(around), -1.0, std::sin(around));
    }
    auto upper = [n](uint32_t j) { return 2 + 2 * (j % n); };
    auto lower = [n](uint32_t j) { return 3 + 2 * (j % n); };
    for (uint32_t j = 0; j < n; ++j) {
        mesh.Triangle(topCentre, upper(j), upper(j + 1));
        mesh.Quad(upper(j), upper(j + 1), lower(j + 1), lower(j));
        mesh.Triangle(bottomCentre, lower(j), lower(j + 1));
    }
    return mesh.Range();
}

RoundMeshData BuildRoundMeshes()
{
    RoundMeshData data;
    for (size_t level = 0; level < std::size(kRoundMeshLevels); ++level) {
        data.dome[level] = BuildDome(data, kRoundMeshLevels[level]);
        data.cylinder[level] = BuildCylinder(data, kRoundMeshLevels[level]);
    }
    return data;
}

// Makes the two read-only buffers from RoundMeshes(); false (and nothing
// kept) when the device refuses either.
bool MakeMeshBuffers(GraphicsContext& graphics)
{
    const RoundMeshData& data = RoundMeshes();
    std::vector<::Vertex> vertices;
    vertices.reserve(data.positions.size());
    for (const Float3& p : data.positions)
        vertices.push_back(::Vertex{{p.x, p.y, p.z}, {kWhite.x, kWhite.y, kWhite.z, kWhite.w}});
    GfxBufferDesc desc;
    desc.usage = GfxUsage::Default;
    desc.cpuWrite = false;
    desc.bindKind = GfxBindKind::VertexBuffer;
    desc.byteWidth = static_cast<uint32_t>(vertices.size() * sizeof(::Vertex));
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    if (Failed(CreateBuffer(graphics.device, desc, vertices.data(), &vertexBuffer)))
        return false;
    desc.bindKind = GfxBindKind::IndexBuffer;
    desc.byteWidth = static_cast<uint32_t>(data.indices.size() * sizeof(uint32_t));
    if (Failed(CreateBuffer(graphics.device, desc, data.indices.data(), &indexBuffer))) {
        Release(vertexBuffer);
        return false;
    }
    graphics.meshVertexBuffer = vertexBuffer;
    graphics.meshIndexBuffer = indexBuffer;
    return true;
}

}  // namespace

const RoundMeshData& RoundMeshes()
{
    static const RoundMeshData data = BuildRoundMeshes();
    return data;
}

size_t RoundMeshLevel(float radius, float depth, float projectionScaleY, int32_t backBufferHeight)
{
    const size_t finest = std::size(kRoundMeshLevels) - 1;
    if (!(depth > 0.0f))
        return finest;
    const double pixels = double(radius) * projectionScaleY * backBufferHeight / 2.0 / depth;
    if (!(pixels > kOutlineError))
        return pixels >= 0.0 ? 0 : finest;
    // A regular n-gon inscribed in a circle of r pixels lies at most
    // r (1 - cos(pi / n)) inside it.
    const double needed = kPi / std::acos(1.0 - kOutlineError / pixels);
    for (size_t level = 0; level < finest; ++level) {
        if (kRoundMeshLevels[level] >= needed)
            return level;
    }
    return finest;
}

bool BeginRoundMeshes(GraphicsContext& graphics)
{
    if (graphics.meshVertexBuffer == nullptr && !MakeMeshBuffers(graphics))
        return false;
    SetVertexBuffer(graphics.context, 0, graphics.meshVertexBuffer, sizeof(::Vertex), 0);
    SetIndexBuffer(graphics.context, graphics.meshIndexBuffer, GfxFormat::R32Uint, 0);
    SetTopology(graphics.context, GfxTopology::TriangleList);
    return true;
}

void DrawRoundMesh(GraphicsContext& graphics, RoundShape shape, float radius, float halfHeight, Float4 color,
                   Float4 tint)
{
    assert(graphics.meshVertexBuffer && "DrawRoundMesh runs after BeginRoundMeshes");
    const Matrix4& placed = graphics.objectWorld;
    const Float3 centre = {placed.m[3][0], placed.m[3][1], placed.m[3][2]};
    const RoundMeshData& data = RoundMeshes();
    const int32_t height = graphics.swapChain != nullptr ? graphics.swapChain->desc.height : 0;
    const float projectionScale = graphics.cameraProjection.m[1][1];
    Matrix4 world;
    const RoundMeshRange* range = nullptr;
    if (shape == RoundShape::Sphere) {
        // The eye: the view matrix takes it to the origin, so it is minus
        // the view's translation turned back by the view's rotation.
        const Matrix4& view = graphics.cameraView;
        Float3 eye;
        for (int j = 0; j < 3; ++j)
            (&eye.x)[j] =
                -(view.m[3][0] * view.m[j][0] + view.m[3][1] * view.m[j][1] + view.m[3][2] * view.m[j][2]);
        const Float3 toEye = Sub(eye, centre);
        const float distance = std::sqrt(Dot(toEye, toEye));
        if (!(distance > radius))
            return;
        // The outline: where the lines of sight touch the sphere, a circle
        // of radius r cos a at r sin a towards the eye, sin a = r / distance.
        // The unit dome squeezed onto it: its rim becomes that circle, its
        // pole stays on the sphere.
        const float sine = radius / distance, cosine = std::sqrt(1.0f - sine * sine);
        const Float3 y = Scale(toEye, 1.0f / distance);
        const Float3 helper = std::fabs(y.y) < 0.99f ? Float3{0.0f, 1.0f, 0.0f} : Float3{1.0f, 0.0f, 0.0f};
        const Float3 x = Normalise(Cross(helper, y));
        const Float3 z = Cross(x, y);
        const Float3 rows[3] = {Scale(x, radius * cosine), Scale(y, radius * (1.0f - sine)),
                                Scale(z, radius * cosine)};
        for (int r = 0; r < 3; ++r) {
            world.m[r][0] = rows[r].x, world.m[r][1] = rows[r].y, world.m[r][2] = rows[r].z;
        }
        const Float3 rim = Add(centre, Scale(y, radius * sine));
        world.m[3][0] = rim.x, world.m[3][1] = rim.y, world.m[3][2] = rim.z, world.m[3][3] = 1.0f;
        const float depth = TransformPoint(centre, graphics.cameraView).z - radius;
        range = &data.dome[RoundMeshLevel(radius, depth, projectionScale, height)];
    } else {
        // The nearest point of the cylinder's bounding sphere in front of the eye.
        const float bound = std::sqrt(radius * radius + halfHeight * halfHeight);
        const float depth = TransformPoint(centre, graphics.cameraView).z - bound;
        world = Multiply(Scaling(radius, halfHeight, radius), placed);
        range = &data.cylinder[RoundMeshLevel(radius, depth, projectionScale, height)];
    }

    const Float4 shade = {color.x * tint.x, color.y * tint.y, color.z * tint.z, color.w * tint.w};
    UpdateDrawConstants(graphics, world, graphics.cameraView, graphics.cameraProjection, shade);
    SetTopology(graphics.context, GfxTopology::TriangleList);
    DrawIndexed(graphics.context, range->indexCount, range->firstIndex, range->baseVertex);
}

void EndRoundMeshes(GraphicsContext& graphics)
{
    SetVertexBuffer(graphics.context, 0, graphics.vertexBuffer, sizeof(::Vertex), 0);
    SetIndexBuffer(graphics.context, graphics.indexBuffer, GfxFormat::R32Uint, 0);
}
