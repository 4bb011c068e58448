// Draw merging in the device layer: consecutive draws with the same bindings
// go out as one GL call, those with different constants too where the
// driver gives each draw of a call its own constants; anything that differs
// splits them, and clears, read-backs, presents and ForgetAppliedState issue
// what is held before they act. Every case is checked on the picture and on
// the count of GL draw calls, with the dynamic buffers mapped for good and
// with a map per region, with and without per-draw constants; and the
// game's own drawing (boxes, the grid, balls and barrels, the input
// diagram, the console with its text) gives the same picture, pixel for
// pixel, merged or not.

#include "gfx_fixture.h"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>

#include "console/console_draw.h"
#include "console/dev_console.h"
#include "core/result.h"
#include "gfx/text.h"
#include "input/input.h"
#include "render/input_diagram.h"
#include "render/primitives.h"
#include "render/render_fixture.h"
#include "render/round_meshes.h"
#include "render/scene.h"

namespace {

struct Rgb {
    int r, g, b;
};

// How the device is made: dynamic buffers mapped for good or per region,
// and whether draws with different constants may be merged.
struct DeviceChoice {
    bool persistentMaps;
    bool multiDrawVariants;
    const char* name;
};

const DeviceChoice kDeviceChoices[] = {
    {true, true, "MappedForGood"},
    {false, true, "MappedPerRegion"},
    {true, false, "WithoutPerDrawConstants"},
};

class DrawMergingTest : public GraphicsFixture, public testing::WithParamInterface<DeviceChoice> {
protected:
    void SetUp() override
    {
        AllowPersistentMaps(GetParam().persistentMaps);
        AllowMultiDrawVariants(GetParam().multiDrawVariants);
        GraphicsFixture::SetUp();
        if (HasFatalFailure())
            return;
        context = graphics.context;
        Clear(0.0f, 0.0f, 0.0f);
        Bind();
    }

    void TearDown() override
    {
        for (GfxBlendState* state : blendStates)
            Release(state);
        GraphicsFixture::TearDown();
        AllowPersistentMaps(true);
        AllowMultiDrawVariants(true);
    }

    // The plain program, no depth test, the shared buffers, line lists.
    void Bind()
    {
        BindShaderProgram(graphics, graphics.plainShader);
        SetDepthStencilState(context, graphics.depthDisabledState, 1);
        SetVertexBuffer(context, 0, graphics.vertexBuffer, sizeof(Vertex), 0);
        SetConstantBuffer(context, 0, graphics.constantBuffer);
        SetTopology(context, GfxTopology::LineList);
    }

    void WriteConstants(const float tint[4], const Matrix4& world = Identity())
    {
        DrawConstants constants;
        constants.world = Transpose(world);
        constants.view = Identity();
        constants.projection = Identity();
        for (int i = 0; i < 4; ++i)
            constants.tint[i] = tint[i];
        void* data = nullptr;
        ASSERT_EQ(MapDiscard(context, graphics.constantBuffer, &data), S_OK_RESULT);
        std::memcpy(data, &constants, sizeof constants);
        Unmap(context, graphics.constantBuffer);
    }

    // A horizontal line across pixel row `row`, written to vertices
    // firstVertex and firstVertex + 1 of the vertex buffer.
    void WriteLine(int row, float r, float g, float b, float a = 1.0f, int firstVertex = 0)
    {
        const float y = 1.0f - (static_cast<float>(row) + 0.5f) / 24.0f;
        const Vertex line[2] = {MakeVertex(-1.0f, y, 0.0f, r, g, b, a),
                                MakeVertex(1.0f, y, 0.0f, r, g, b, a)};
        void* data = nullptr;
        ASSERT_EQ(MapDiscard(context, graphics.vertexBuffer, &data), S_OK_RESULT);
        std::memcpy(static_cast<Vertex*>(data) + firstVertex, line, sizeof line);
        Unmap(context, graphics.vertexBuffer);
    }

    // What a primitive does: vertices, constants, draw.
    void DrawLine(int row, float r, float g, float b, const float tint[4] = kWhite)
    {
        WriteLine(row, r, g, b);
        WriteConstants(tint);
        Draw(context, 2, 0);
    }

    GfxBlendState* MakeBlendState(uint8_t writeMask)
    {
        GfxBlendDesc desc;
        desc.writeMask = writeMask;
        GfxBlendState* state = nullptr;
        EXPECT_EQ(CreateBlendState(graphics.device, desc, &state), S_OK_RESULT);
        blendStates.push_back(state);
        return state;
    }

    uint64_t Issued() const { return IssuedDrawCalls(graphics.device); }

    bool RowIs(int row, int r, int g, int b)
    {
        for (int x = 0; x < width; ++x) {
            const Pixel p = At(x, row);
            if (std::abs(p.r - r) > 1 || std::abs(p.g - g) > 1 || std::abs(p.b - b) > 1) {
                ADD_FAILURE() << "row " << row << " column " << x << " is (" << p.r << ", " << p.g << ", "
                              << p.b << "), expected (" << r << ", " << g << ", " << b << ")";
                return false;
            }
        }
        return true;
    }

    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GfxContext* context = nullptr;
    std::vector<GfxBlendState*> blendStates;
};

}  // namespace

TEST_P(DrawMergingTest, LinesWithTheSameStateAndConstantsBecomeOneDrawAndThePictureIsTheSame)
{
    std::vector<uint8_t> pictures[2];
    uint64_t draws[2] = {};
    for (bool merging : {true, false}) {
        SetDrawMerging(graphics.device, merging);
        Clear(0.0f, 0.0f, 0.0f);
        const uint64_t before = Issued();
        // 40 lines, each with its own maps, alternating colours so that a
        // line drawn from the wrong vertices would show.
        for (int row = 4; row < 44; ++row)
            DrawLine(row, row % 2, 1.0f, static_cast<float>(row) / 48.0f);
        ReadBack();
        draws[merging ? 0 : 1] = Issued() - before;
        pictures[merging ? 0 : 1] = pixels;
        for (int row = 4; row < 44; ++row)
            ASSERT_TRUE(RowIs(row, 255 * (row % 2), 255, ToByte(row / 48.0)));
    }
    EXPECT_EQ(draws[0], 1u);
    EXPECT_EQ(draws[1], 40u);
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST_P(DrawMergingTest, TwoLinesGoOutTogetherUnlessTheirStateDiffers)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const uint64_t ownConstants = GetParam().multiDrawVariants ? 1 : 2;
    // Each case draws a white line on row 10, then `second` on row 20, and
    // checks row 20 with `check`.
    struct Case {
        const char* name;
        std::function<void()> second;
        uint64_t draws;
        std::function<void()> check;
    };
    const auto white20 = [&] { RowIs(20, 255, 255, 255); };
    const Case cases[] = {
        {"nothing differs: merged", [&] { DrawLine(20, 1, 1, 1); }, 1, white20},
        {"constants mapped again with the same bytes: merged",
         [&] {
             WriteLine(20, 1, 1, 1);
             WriteConstants(kWhite);
             WriteConstants(kWhite);
             Draw(context, 2, 0);
         },
         1, white20},
        {"constants with other bytes", [&] { DrawLine(20, 1, 1, 1, red); }, ownConstants,
         [&] { RowIs(20, 255, 0, 0); }},
        {"a blend state writing only green",
         [&] {
             SetBlendState(context, MakeBlendState(0x2), nullptr, ~0u);
             DrawLine(20, 1, 1, 1);
         },
         2, [&] { RowIs(20, 0, 255, 0); }},
        {"a viewport over the right half",
         [&] {
             GfxViewport right;
             right.topLeftX = 32;
             right.width = 32;
             right.height = static_cast<float>(height);
             SetViewport(context, right);
             DrawLine(20, 1, 1, 1);
         },
         2,
         [&] {
             EXPECT_EQ(At(10, 20).r, 0);
             EXPECT_EQ(At(50, 20).r, 255);
         }},
        {"vertices that do not follow the first line's: two draws of one call",
         [&] {
             WriteLine(20, 1, 1, 1, 1.0f, 1);
             WriteConstants(kWhite);
             Draw(context, 2, 1);
         },
         1, white20},
        {"the same vertices with other constants, moved down ten rows",
         [&] {
             WriteConstants(red, Translation(0.0f, -10.0f / 24.0f, 0.0f));
             Draw(context, 2, 0);
         },
         ownConstants, [&] { RowIs(20, 255, 0, 0); }},
        {"topology: the second pair as a triangle list draws nothing",
         [&] {
             SetTopology(context, GfxTopology::TriangleList);
             DrawLine(20, 1, 1, 1);
         },
         2, [&] { RowIs(20, 0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(0.0f, 0.0f, 0.0f);
        Bind();
        GfxViewport whole;
        whole.width = static_cast<float>(width);
        whole.height = static_cast<float>(height);
        SetViewport(context, whole);
        SetBlendState(context, graphics.alphaBlendState, nullptr, ~0u);
        const uint64_t before = Issued();
        DrawLine(10, 1, 1, 1);
        c.second();
        ReadBack();
        EXPECT_EQ(Issued() - before, c.draws);
        RowIs(10, 255, 255, 255);
        c.check();
    }
}

TEST_P(DrawMergingTest, SameVerticesDrawnTwiceBlendTwice)
{
    // Half-transparent white over black: once gives 128, twice 191.
    SetBlendState(context, graphics.alphaBlendState, nullptr, ~0u);
    WriteLine(10, 1, 1, 1, 0.5f);
    WriteConstants(kWhite);
    Draw(context, 2, 0);
    Draw(context, 2, 0);
    ReadBack();
    RowIs(10, 191, 191, 191);
}

TEST_P(DrawMergingTest, HeldLinesAreDrawnBeforeAnythingThatActsOnTheTarget)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        bool lineShows;  // in the read-back afterwards
    };
    const Case cases[] = {
        {"a clear wipes it", [&] { Clear(0.0f, 0.0f, 1.0f); }, false},
        {"a read-back shows it", [&] { ReadBack(); }, true},
        {"GL calls of another layer after ForgetAppliedState come after it",
         [&] {
             ForgetAppliedState(context);
             glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
             glClear(GL_COLOR_BUFFER_BIT);
             ForgetAppliedState(context);
         },
         false},
        {"a present draws it first", [&] { Present(graphics.swapChain, 0, true); }, true},
        {"finishing the GPU's work draws it first", [&] { FinishGpuWork(context); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(0.0f, 0.0f, 0.0f);
        Bind();
        const uint64_t before = Issued();
        DrawLine(10, 1, 1, 1);
        DrawLine(11, 1, 1, 1);
        EXPECT_EQ(Issued(), before) << "held until something needs it";
        c.action();
        EXPECT_EQ(Issued(), before + 1) << "issued by the action itself";
        ReadBack();
        if (c.lineShows)
            RowIs(10, 255, 255, 255);
        else
            RowIs(10, 0, 0, 255);
    }
}

TEST_P(DrawMergingTest, AFontMadeBetweenTwoLinesLeavesBothDrawn)
{
    // The first font on a device builds the text layer's GL objects, which
    // binds a program and a vertex array of its own.
    DrawLine(10, 1, 1, 1);
    FontFactory* factory = nullptr;
    FontWrapper* font = nullptr;
    ASSERT_EQ(CreateFontFactory(kFontFactoryVersion, &factory), S_OK_RESULT);
    ASSERT_EQ(CreateFontWrapper(factory, graphics.device, L"Consolas", &font), S_OK_RESULT);
    DrawLine(20, 1, 1, 1);
    ReadBack();
    Release(font);
    Release(factory);
    RowIs(10, 255, 255, 255);
    RowIs(20, 255, 255, 255);
}

TEST_P(DrawMergingTest, IndexedDrawsKeepTheirPlaceBetweenHeldLines)
{
    // A line held, then an indexed quad over the whole target in red, then
    // another line: the order must stay line, quad, line.
    DrawLine(10, 1, 1, 1);
    const Vertex quad[4] = {MakeVertex(-1, 1, 0, 1, 0, 0), MakeVertex(1, 1, 0, 1, 0, 0),
                            MakeVertex(1, -1, 0, 1, 0, 0), MakeVertex(-1, -1, 0, 1, 0, 0)};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    void* data = nullptr;
    ASSERT_EQ(MapDiscard(context, graphics.vertexBuffer, &data), S_OK_RESULT);
    std::memcpy(data, quad, sizeof quad);
    Unmap(context, graphics.vertexBuffer);
    ASSERT_EQ(MapDiscard(context, graphics.indexBuffer, &data), S_OK_RESULT);
    std::memcpy(data, indices, sizeof indices);
    Unmap(context, graphics.indexBuffer);
    SetIndexBuffer(context, graphics.indexBuffer, GfxFormat::R32Uint, 0);
    SetTopology(context, GfxTopology::TriangleList);
    const uint64_t before = Issued();
    DrawIndexed(context, 6, 0, 0);
    EXPECT_EQ(Issued(), before + 1) << "the held line goes out, the quad is held";
    SetTopology(context, GfxTopology::LineList);
    DrawLine(30, 1, 1, 1);
    EXPECT_EQ(Issued(), before + 2) << "then the quad";
    ReadBack();
    RowIs(10, 255, 0, 0);
    RowIs(30, 255, 255, 255);
    RowIs(40, 255, 0, 0);
}

TEST_P(DrawMergingTest, DrawsOverSeveralLapsOfTheRingsEachShowTheirOwnColour)
{
    // 40000 lines of 56 bytes, or 20000 indexed quads of 112 bytes, are more
    // than two laps of the vertex ring; every seventh changes the tint, so
    // held draws are issued, constants copied and new calls begun all over
    // the laps. The last draw on each row decides its colour.
    const uint32_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
    void* data = nullptr;
    ASSERT_EQ(MapDiscard(context, graphics.indexBuffer, &data), S_OK_RESULT);
    std::memcpy(data, quadIndices, sizeof quadIndices);
    Unmap(context, graphics.indexBuffer);
    SetIndexBuffer(context, graphics.indexBuffer, GfxFormat::R32Uint, 0);
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed quads" : "lines");
        Clear(0.0f, 0.0f, 0.0f);
        SetTopology(context, indexed ? GfxTopology::TriangleList : GfxTopology::LineList);
        const int draws = indexed ? 20000 : 40000;
        std::vector<Rgb> lastOnRow(height, Rgb{0, 0, 0});
        for (int i = 0; i < draws; ++i) {
            const int row = (i * 7) % height;
            const Rgb colour{i & 255, (i >> 8) & 255, 128};
            const float blue = (i / 7) % 2 == 0 ? 1.0f : 0.5f;
            const float tint[4] = {1.0f, 1.0f, blue, 1.0f};
            const float r = colour.r / 255.0f, g = colour.g / 255.0f, b = colour.b / 255.0f;
            if (indexed) {
                // A quad over the row, its corners clockwise from the top left.
                const float top = 1.0f - row / 24.0f, bottom = 1.0f - (row + 1) / 24.0f;
                const Vertex quad[4] = {MakeVertex(-1, top, 0, r, g, b), MakeVertex(1, top, 0, r, g, b),
                                        MakeVertex(1, bottom, 0, r, g, b), MakeVertex(-1, bottom, 0, r, g, b)};
                ASSERT_EQ(MapDiscard(context, graphics.vertexBuffer, &data), S_OK_RESULT);
                std::memcpy(data, quad, sizeof quad);
                Unmap(context, graphics.vertexBuffer);
                WriteConstants(tint);
                DrawIndexed(context, 6, 0, 0);
            } else {
                DrawLine(row, r, g, b, tint);
            }
            lastOnRow[row] = Rgb{colour.r, colour.g, ToByte(128 / 255.0 * blue)};
        }
        ReadBack();
        for (int row = 0; row < height; ++row)
            ASSERT_TRUE(RowIs(row, lastOnRow[row].r, lastOnRow[row].g, lastOnRow[row].b)) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DrawMergingTest, testing::ValuesIn(kDeviceChoices),
                         [](const testing::TestParamInfo<DeviceChoice>& info) { return info.param.name; });

// The game's drawing code on a device of the game's kind, drawn merged and
// unmerged: the two pictures must be the same to the last bit, and merging
// must have saved GL calls.
class GameDrawingMergeTest : public testing::TestWithParam<DeviceChoice> {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;

    void SetUp() override
    {
        AllowPersistentMaps(GetParam().persistentMaps);
        AllowMultiDrawVariants(GetParam().multiDrawVariants);
        device = std::make_unique<RenderDevice>(kWidth, kHeight, kWidth, kHeight);
        ASSERT_TRUE(device->ready) << "the offscreen device could not be started";
        ASSERT_GE(LoadFonts(device->graphics, false), 0);
    }

    void TearDown() override
    {
        device.reset();
        AllowPersistentMaps(true);
        AllowMultiDrawVariants(true);
    }

    // The picture and the GL draw calls of one frame drawn by draw.
    std::pair<std::vector<uint8_t>, uint64_t> Frame(bool merging, const std::function<void()>& draw)
    {
        GraphicsContext& graphics = device->graphics;
        SetDrawMerging(graphics.device, merging);
        BeginFrame(graphics);
        const uint64_t before = IssuedDrawCalls(graphics.device);
        draw();
        device->ReadBack();
        return {device->pixels, IssuedDrawCalls(graphics.device) - before};
    }

    std::unique_ptr<RenderDevice> device;
};

TEST_P(GameDrawingMergeTest, PicturesAreTheSameMergedOrNot)
{
    GraphicsContext& graphics = device->graphics;
    graphics.cameraView = LookToLH({0.0f, 2.0f, -6.0f}, Normalise({0.0f, -0.3f, 1.0f}), {0.0f, 1.0f, 0.0f});
    Input input;
    input.keyboard.forward.state = Held;
    input.keyboard.jump.state = Pressed;
    input.mouse.leftButton.state = Released;
    DevConsole console;
    console.open = true;
    console.openness = 1.0f;
    console.caretVisible = true;
    for (int i = 0; i < 12; ++i)
        Print(console, L"line " + std::to_wstring(i) + L" of the console's output\n");
    console.input = L"spawn cube 3";
    console.cursor = static_cast<int32_t>(console.input.size());

    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"boxes and the grid",
         [&] {
             DrawGrid(graphics);
             SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);
             BindShaderProgram(graphics, graphics.testShader);
             for (int i = 0; i < 40; ++i) {
                 graphics.objectWorld =
                     Multiply(RotationY(0.3f * i), Translation(-2.0f + 0.1f * i, 0.05f * (i % 7), 0.15f * (i % 5)));
                 const Float4 colour = {0.2f + 0.02f * i, 1.0f, 2.0f - 0.04f * i, 1.0f};
                 const Float4 tint = {1.0f, 0.5f + 0.01f * i, 1.0f, 1.0f};
                 DrawBox(graphics, 0.1f + 0.01f * (i % 3), 0.2f, 0.1f, colour, tint);
             }
             graphics.objectWorld = graphics.identityWorld;
         }},
        {"balls and barrels",
         [&] {
             SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);
             BindShaderProgram(graphics, graphics.testShader);
             ASSERT_TRUE(BeginRoundMeshes(graphics));
             for (int i = 0; i < 40; ++i) {
                 graphics.objectWorld =
                     Multiply(RotationZ(0.3f * i), Translation(-2.0f + 0.1f * i, 0.05f * (i % 7), 0.15f * (i % 5)));
                 const Float4 colour = {1.0f, 0.85f - 0.01f * i, 0.1f, 1.0f};
                 const RoundShape shape = i % 3 == 0 ? RoundShape::Cylinder : RoundShape::Sphere;
                 DrawRoundMesh(graphics, shape, 0.1f + 0.01f * (i % 4), 0.15f, colour, {1.0f, 1.0f, 1.0f, 1.0f});
             }
             EndRoundMeshes(graphics);
             graphics.objectWorld = graphics.identityWorld;
         }},
        {"the input diagram",
         [&] {
             BindOverlayPass(graphics);
             DrawInputDiagram(graphics, input, DiagramPlacement{});
         }},
        {"the console with its text",
         [&] {
             BindOverlayPass(graphics);
             Draw(console, graphics, device->settings, 0.0);
         }},
    };
    const auto blank = Frame(true, [] {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = Frame(true, c.draw);
        const auto unmerged = Frame(false, c.draw);
        EXPECT_FALSE(unmerged.first == blank.first) << "nothing was drawn";
        EXPECT_GT(unmerged.second, 0u) << "no draw call was issued";
        EXPECT_TRUE(merged.first == unmerged.first) << "the pictures differ";
        EXPECT_LE(merged.second, unmerged.second);
        if (GetParam().multiDrawVariants) {
            EXPECT_LT(merged.second, unmerged.second) << "merging saved no GL call";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GameDrawingMergeTest, testing::ValuesIn(kDeviceChoices),
                         [](const testing::TestParamInfo<DeviceChoice>& info) { return info.param.name; });
