// Draw merging in the device layer: consecutive non-indexed draws with the
// same bindings and byte-identical constants whose vertices follow one
// another in the vertex buffer's storage become one GL draw; anything that
// differs splits them, and clears, read-backs, presents and
// ForgetAppliedState issue what is held before they act. Every case is
// checked on the picture and on the count of GL draw calls, with the
// dynamic buffers mapped for good and with a map per region.

#include "gfx_fixture.h"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>

#include "core/result.h"
#include "gfx/text.h"

namespace {

struct Rgb {
    int r, g, b;
};

int ToByte(double channel)
{
    return static_cast<int>(std::lround(channel * 255.0));
}

class DrawMergingTest : public GraphicsFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        AllowPersistentMaps(GetParam());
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

    void WriteConstants(const float tint[4])
    {
        DrawConstants constants;
        constants.world = Identity();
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

TEST_P(DrawMergingTest, ADifferenceBetweenTwoLinesSplitsThem)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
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
        {"constants with other bytes", [&] { DrawLine(20, 1, 1, 1, red); }, 2, [&] { RowIs(20, 255, 0, 0); }},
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
        {"vertices that do not follow the first line's",
         [&] {
             WriteLine(20, 1, 1, 1, 1.0f, 1);
             WriteConstants(kWhite);
             Draw(context, 2, 1);
         },
         2, white20},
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

TEST_P(DrawMergingTest, IndexedDrawsAreNeverHeldAndStillDrawWhatTheyIndex)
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
    EXPECT_EQ(Issued(), before + 2) << "the held line, then the quad";
    SetTopology(context, GfxTopology::LineList);
    DrawLine(30, 1, 1, 1);
    ReadBack();
    RowIs(10, 255, 0, 0);
    RowIs(30, 255, 255, 255);
    RowIs(40, 255, 0, 0);
}

TEST_P(DrawMergingTest, LinesOverSeveralLapsOfTheRingsEachShowTheirOwnColour)
{
    // 40000 lines of 56 bytes are more than two laps of the vertex ring;
    // every seventh changes the tint, so held draws are issued and new ones
    // begin all over the laps. The last line drawn on each row decides its
    // colour.
    constexpr int kLines = 40000;
    std::vector<Rgb> lastOnRow(height, Rgb{0, 0, 0});
    for (int i = 0; i < kLines; ++i) {
        const int row = (i * 7) % height;
        const Rgb colour{i & 255, (i >> 8) & 255, 128};
        const float blue = (i / 7) % 2 == 0 ? 1.0f : 0.5f;
        const float tint[4] = {1.0f, 1.0f, blue, 1.0f};
        DrawLine(row, colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, tint);
        lastOnRow[row] = Rgb{colour.r, colour.g, ToByte(128 / 255.0 * blue)};
    }
    ReadBack();
    for (int row = 0; row < height; ++row)
        ASSERT_TRUE(RowIs(row, lastOnRow[row].r, lastOnRow[row].g, lastOnRow[row].b)) << row;
}

INSTANTIATE_TEST_SUITE_P(Maps, DrawMergingTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "MappedForGood" : "MappedPerRegion";
                         });
