// The graphics start-up steps: their log lines, failure codes and message
// boxes, the state they leave bound, and the matrices they build.

#include "gfx_fixture.h"

#include <sys/stat.h>

#include <cwchar>

#include "core/result.h"

namespace {

// A hidden window and the graphics objects a test makes on it, released when
// the guard goes out of scope, also when a failed assertion ends the test
// early: no window or GL context is left to the next test.
struct WindowGuard {
    // Null when the hidden window cannot be made; each test asserts on it before use, and the
    // destructor skips destroying it then.
    PlatformWindow* window = nullptr;
    // Filled by the test through InitDirect3D and the later steps, and emptied by
    // ReleaseAllGraphics when the guard ends.
    GraphicsContext graphics;

    // The window is made before the body runs, so a test only has to check it for null and never
    // creates one itself.
    WindowGuard(int32_t width, int32_t height) : window(MakeHiddenWindow(width, height)) {}
    // Graphics objects go before the window they were made on, and the count of live devices is
    // checked last. Because this runs during unwinding too, a test cut short by a failed ASSERT
    // still frees everything and still reports a leak.
    ~WindowGuard()
    {
        ReleaseAllGraphics(graphics);
        if (window != nullptr)
            DestroyPlatformWindow(window);
        // Fails the test that owns the guard if any graphics object still keeps a device, rather
        // than letting it spill into the next test.
        EXPECT_EQ(CurrentDevice(), nullptr) << "a graphics object was left alive";
    }
    // Two guards over one window would each release the same graphics and destroy the same window,
    // so copying is refused.
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;
};

// Builds the text the error message boxes carry; Box(L"Unable to create vertex buffer.",
// L"Unspecified error", L"80004005") gives "Unable to create vertex buffer.\nError code:
// Unspecified error (0x80004005)".
std::wstring Box(const std::wstring& firstLine, const std::wstring& systemText, const std::wstring& hex)
{
    return firstLine + L"\nError code: " + systemText + L" (0x" + hex + L")";
}

// -------------------------------------------------------------- hardware

TEST(PickRefreshRate, WalksEveryModeOfTheDesktopSize)
{
    // One display described by its mode list and desktop size, with the rate log and the refresh
    // rate PickRefreshRate is expected to leave.
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        uint32_t desktopWidth, desktopHeight;
        std::wstring log;
        uint32_t numerator, denominator;
    };
    // In the first case the 1280x720 mode is skipped, 60000/1001 is logged truncated as 59Hz, then
    // 60/1 as 60Hz, and the rate ends as 60/1. A 0/0 mode is logged as 0Hz and leaves the rate at
    // 0/0.
    const Case cases[] = {
        {"two rates, the last one decides",
         {{1920, 1080, 60000, 1001}, {1280, 720, 75, 1}, {1920, 1080, 60, 1}},
         1920,
         1080,
         L"59Hz\n60Hz\n",
         60,
         1},
        {"no mode of the desktop size", {{1280, 720, 60, 1}, {1920, 1200, 60, 1}}, 1920, 1080, L"", 0, 0},
        {"only the desktop size counts, not a larger mode",
         {{2560, 1440, 144, 1}, {1024, 768, 75, 1}},
         1024,
         768,
         L"75Hz\n",
         75,
         1},
        {"a display that cannot tell its rate", {{1024, 768, 0, 0}}, 1024, 768, L"0Hz\n", 0, 0},
    };
    // Each case gets its own Recorder and GraphicsContext, so neither the log nor a rate from an
    // earlier case carries over.
    for (const Case& c : cases) {
        Recorder recorder;
        GraphicsContext graphics;
        // Only modes whose width and height both equal the desktop's count; a larger mode, as in
        // the third case, is ignored like a smaller one.
        PickRefreshRate(graphics, c.modes, c.desktopWidth, c.desktopHeight);
        EXPECT_EQ(Recorder::Log(), c.log) << c.name;
        EXPECT_EQ(graphics.refreshRate.numerator, c.numerator) << c.name;
        EXPECT_EQ(graphics.refreshRate.denominator, c.denominator) << c.name;
    }
}

TEST(EnumerateHardware, LogsTheAdapterAndFindsTheDesktopRate)
{
    ASSERT_TRUE(InitPlatform());
    Recorder recorder;
    GraphicsContext graphics;
    uint64_t memory = 0;
    // Runs against the machine's real adapter and display, so the log is checked by its shape and
    // not by its words.
    ASSERT_EQ(EnumerateHardware(graphics, memory), 0);
    const std::wstring& log = Recorder::Log();
    // The log begins with this banner and then the adapter's name on a line of its own.
    const std::wstring banner = L"Enumerating hardware...\n> ";
    ASSERT_EQ(log.compare(0, banner.size(), banner), 0) << ToUtf8(log);
    // The end of the adapter line; if it came straight after the banner the name would be empty.
    const size_t adapterEnd = log.find(L'\n', banner.size());
    ASSERT_NE(adapterEnd, std::wstring::npos);
    EXPECT_GT(adapterEnd, banner.size()) << "the adapter has a name";
    // Everything after the adapter line: the memory line, any rate lines and the closing "done!".
    const std::wstring memoryLine = log.substr(adapterEnd + 1);
    EXPECT_EQ(memoryLine.compare(0, 2, L"> "), 0) << ToUtf8(log);
    EXPECT_NE(memoryLine.find(L"MB / "), std::wstring::npos) << ToUtf8(log);
    // The last six characters are "done!" and its newline.
    EXPECT_EQ(log.substr(log.size() - 6), L"done!\n");
    EXPECT_TRUE(Recorder::Boxes().empty());
    EXPECT_GT(memory, 0u);

    // The rate comes from the desktop-sized modes the platform reports.
    std::vector<DisplayMode> modes;
    // The expected rate is worked out a second time from the same modes the platform reports, so
    // the test holds whatever the display offers.
    ASSERT_TRUE(GetDisplayModes(modes));
    const DesktopRect desktop = GetDesktopRect();
    GraphicsContext expected;
    {
        Recorder quiet;
        // The desktop rectangle's right and bottom edges serve as the desktop's width and height
        // here.
        PickRefreshRate(expected, modes, static_cast<uint32_t>(desktop.right),
                        static_cast<uint32_t>(desktop.bottom));
    }
    EXPECT_EQ(graphics.refreshRate.numerator, expected.refreshRate.numerator);
    EXPECT_EQ(graphics.refreshRate.denominator, expected.refreshRate.denominator);
    // The hardware probe may create a device to query, but it must not leave one alive.
    EXPECT_EQ(CurrentDevice(), nullptr) << "the adapter probe leaves no device behind";
}

// The display's modes in the order SDL gives them (largest size first,
// highest rate first within a size), scripted around the real desktop size.
std::vector<DisplayMode> scriptedModes;
// Installed with SetDisplayModeSource, this hands EnumerateHardware the modes a case puts in
// scriptedModes in place of the platform's own; it never reports failure.
bool ScriptedModes(std::vector<DisplayMode>& modes)
{
    modes = scriptedModes;
    return true;
}

TEST(EnumerateHardware, WalksTheDesktopModesWithRisingRates)
{
    ASSERT_TRUE(InitPlatform());
    const DesktopRect desktop = GetDesktopRect();
    const uint32_t w = static_cast<uint32_t>(desktop.right);
    const uint32_t h = static_cast<uint32_t>(desktop.bottom);
    // Cases build modes one pixel narrower than the desktop, which needs a width of at least 2.
    ASSERT_GT(w, 1u);
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        std::wstring rates;  // the memory line after "MB / "
        uint32_t numerator, denominator;
    };
    // In the first case the w+1 and w-1 modes are skipped, and the 144, 120, 60 Hz desktop modes
    // are walked from the end, logged 60, 120, 144, with 144 kept. In the second, 60/1 beats
    // 60000/1001 because the fractions are compared exactly, not after rounding.
    const Case cases[] = {
        {"highest rate first: 144 Hz is kept",
         {{w + 1, h, 75, 1}, {w, h, 144, 1}, {w, h, 120, 1}, {w, h, 60, 1}, {w - 1, h, 240, 1}},
         L"60Hz\n120Hz\n144Hz\n",
         144,
         1},
        {"fractional rates compare exactly",
         {{w, h, 60, 1}, {w, h, 60000, 1001}, {w, h, 0, 0}},
         L"0Hz\n59Hz\n60Hz\n",
         60,
         1},
        {"no mode of the desktop size", {{w, h + 1, 60, 1}}, L"", 0, 0},
        {"a display that lists no modes", {}, L"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedModes = c.modes;
        // The source is removed right after the call, before any assertion can end the case, so no
        // later test sees scripted modes.
        SetDisplayModeSource(&ScriptedModes);
        Recorder recorder;
        GraphicsContext graphics;
        uint64_t memory = 0;
        const int32_t result = EnumerateHardware(graphics, memory);
        SetDisplayModeSource(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Recorder::Boxes().empty());
        const std::wstring& log = Recorder::Log();
        // The rate lines follow the memory line's marker; adding 5 skips the marker "MB / "
        // itself.
        const size_t rates = log.find(L"MB / ");
        ASSERT_NE(rates, std::wstring::npos) << ToUtf8(log);
        // An empty rate list leaves only "done!" after the marker.
        EXPECT_EQ(log.substr(rates + 5), c.rates + L"done!\n") << ToUtf8(log);
        EXPECT_EQ(graphics.refreshRate.numerator, c.numerator);
        EXPECT_EQ(graphics.refreshRate.denominator, c.denominator);
    }
}

// -------------------------------------------------------------- device

struct DeviceCase {
    // found is put into graphics.refreshRate before InitDirect3D; bufferCount, numerator and
    // denominator are what the swap chain description must then hold.
    const char* name;
    bool vSync, tripleBuffering, fullscreen;
    // The rate as EnumerateHardware would leave it.
    RefreshRate found;
    uint32_t bufferCount, numerator, denominator;
};

TEST(InitDirect3D, SwapChainFollowsTheSettings)
{
    // Without vsync the swap chain gets 0/1 whatever rate was found; with vsync the found rate is
    // copied, 0/0 included. Triple buffering asks for 3 buffers, otherwise 1.
    const DeviceCase cases[] = {
        {"plain", false, false, false, {60, 1}, 1, 0, 1},
        {"triple buffering", false, true, false, {60, 1}, 3, 0, 1},
        {"vsync takes the enumerated rate", true, false, false, {60000, 1001}, 1, 60000, 1001},
        {"vsync without a desktop-sized mode", true, false, false, {0, 0}, 1, 0, 0},
        {"full screen", false, false, true, {60, 1}, 1, 0, 1},
    };
    ASSERT_TRUE(InitPlatform());
    for (const DeviceCase& c : cases) {
        // A fresh window and device per case; the guard frees them at the end of each iteration.
        WindowGuard guard(64, 48);
        ASSERT_NE(guard.window, nullptr);
        GraphicsContext& graphics = guard.graphics;
        Settings settings = MakeSettings(64, 48);
        settings.vSync = c.vSync;
        settings.tripleBuffering = c.tripleBuffering;
        settings.fullscreen = c.fullscreen;
        // Anti-aliasing values far from the defaults, to show sampleCount stays 1 regardless.
        settings.aaKind = 3;  // anti-aliasing settings change nothing
        settings.aaMult = 8;
        // InitDirect3D reads the rate from graphics, not from settings, so this is what the vsync
        // cases pass on.
        graphics.refreshRate = c.found;
        Recorder recorder;
        ASSERT_EQ(InitDirect3D(graphics, settings, guard.window), 0) << c.name;
        EXPECT_EQ(graphics.swapChain->desc.bufferCount, c.bufferCount) << c.name;
        EXPECT_EQ(graphics.swapChain->desc.refreshNumerator, c.numerator) << c.name;
        EXPECT_EQ(graphics.swapChain->desc.refreshDenominator, c.denominator) << c.name;
        EXPECT_EQ(graphics.swapChain->desc.sampleCount, 1u) << c.name;
        // The description's windowed flag is always the opposite of fullscreen.
        EXPECT_EQ(graphics.swapChain->desc.windowed, !c.fullscreen) << c.name;
        EXPECT_EQ(graphics.swapChain->fullscreen, c.fullscreen) << c.name;
        // Shut-down returns the swap chain to windowed state first.
        ReleaseDirect3D(graphics);
    }
}

TEST(InitDirect3D, LeavesTargetsViewportBlendAndDepthStateBound)
{
    ASSERT_TRUE(InitPlatform());
    // The resolution, not the window, sizes the back buffer and viewport.
    WindowGuard guard(64, 48);
    ASSERT_NE(guard.window, nullptr);
    GraphicsContext& graphics = guard.graphics;
    Settings settings = MakeSettings(64, 48);
    // The resolution, 80x30, differs from both the 64x48 window and the size MakeSettings was
    // given, so each checked size can only come from the resolution.
    settings.resolutionX = 80;
    settings.resolutionY = 30;
    Recorder recorder;
    ASSERT_EQ(InitDirect3D(graphics, settings, guard.window), 0);
    // The log line keeps the Direct3D wording even though the device is GL underneath.
    EXPECT_EQ(Recorder::Log(), L"Initializing D3D11... done!\n");
    const GfxContext* bound = graphics.context;
    EXPECT_EQ(bound->renderTarget, graphics.renderTargetView);
    EXPECT_EQ(bound->depthStencil, graphics.depthStencilView);
    EXPECT_EQ(bound->blendState, graphics.alphaBlendState);
    EXPECT_EQ(bound->depthStencilState, graphics.depthEnabledState);
    EXPECT_EQ(bound->stencilRef, 1u);
    // Bound stays null while graphics.rasterizerState is set, so draws run with the device's
    // default rasterizing.
    EXPECT_EQ(bound->rasterizerState, nullptr) << "the rasterizer state is created, never bound";
    EXPECT_NE(graphics.rasterizerState, nullptr);
    EXPECT_EQ(bound->viewport.topLeftX, 0.0f);
    EXPECT_EQ(bound->viewport.topLeftY, 0.0f);
    EXPECT_EQ(bound->viewport.width, 80.0f);
    EXPECT_EQ(bound->viewport.height, 30.0f);
    EXPECT_EQ(bound->viewport.minDepth, 0.0f);
    EXPECT_EQ(bound->viewport.maxDepth, 1.0f);
    EXPECT_EQ(graphics.renderTargetView->texture->width, 80);
    EXPECT_EQ(graphics.depthStencilView->texture->height, 30);
    EXPECT_TRUE(graphics.depthEnabledState->desc.depthEnable);
    EXPECT_FALSE(graphics.depthDisabledState->desc.depthEnable);
    // Turning the depth test off keeps the Less comparison in the description.
    EXPECT_EQ(graphics.depthDisabledState->desc.depthFunc, GfxComparison::Less);
    // Colour is src*alpha + dst*(1 - alpha), so white at alpha 0.5 over black gives half grey;
    // alpha is written as the source's alpha alone.
    const GfxBlendDesc& blend = graphics.alphaBlendState->desc;
    EXPECT_TRUE(blend.blendEnable);
    EXPECT_EQ(blend.srcBlend, GfxBlendFactor::SrcAlpha);
    EXPECT_EQ(blend.destBlend, GfxBlendFactor::InvSrcAlpha);
    EXPECT_EQ(blend.srcBlendAlpha, GfxBlendFactor::One);
    EXPECT_EQ(blend.destBlendAlpha, GfxBlendFactor::Zero);

    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    // The back buffer reads back at the resolution: 80 * 30 pixels of 4 bytes, 9600 bytes.
    ASSERT_EQ(ReadBackBuffer(graphics.swapChain, rgba, w, h), 0);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(rgba.size(), 80u * 30u * 4u);
}

TEST(InitDirect3D, ABackBufferThatCannotBeMadeFailsTheSwapChain)
{
    // Whether standard error names ResolutionX and ResolutionY respectively.
    struct Case {
        const char* name;
        int32_t width, height;
        bool widthNamed, heightNamed;  // on standard error
    };
    // A negative width with a height of 480 names only the width, as 480 lies within the allowed
    // range.
    const Case cases[] = {{"larger than any texture", 100000, 100000, true, true},
                          {"zero", 0, 0, true, true},
                          {"negative", -640, 480, true, false}};
    ASSERT_TRUE(InitPlatform());
    for (const Case& c : cases) {
        WindowGuard guard(64, 48);
        ASSERT_NE(guard.window, nullptr);
        GraphicsContext& graphics = guard.graphics;
        Settings settings = MakeSettings(64, 48);
        settings.resolutionX = c.width;
        settings.resolutionY = c.height;
        Recorder recorder;
        ::testing::internal::CaptureStderr();
        const int32_t result = InitDirect3D(graphics, settings, guard.window);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, E_INVALIDARG_RESULT) << c.name;
        // Standard error names each refused setting and the driver's range.
        const std::string range = "(each side 1 to " + std::to_string(LargestTextureSide()) + " pixels)";
        std::string expected;
        // Width is reported before height, so the expected text is built in that order.
        if (c.widthNamed)
            expected += "config.ini [display] ResolutionX=" + std::to_string(c.width) +
                        ": the graphics device cannot make a back buffer " + std::to_string(c.width) +
                        " pixels wide " + range + "; the game cannot start\n";
        if (c.heightNamed)
            expected += "config.ini [display] ResolutionY=" + std::to_string(c.height) +
                        ": the graphics device cannot make a back buffer " + std::to_string(c.height) +
                        " pixels high " + range + "; the game cannot start\n";
        // Keeps the 100000 case out of range on any device that passes this check.
        EXPECT_GE(LargestTextureSide(), 4096) << c.name;
        // Only the start of standard error is compared, so later output from the device does not
        // matter.
        EXPECT_EQ(errors.substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(lastResult, result) << c.name;
        // The same code as the returned result, printed in hexadecimal after the step's name.
        EXPECT_EQ(Recorder::Log(), L"Initializing D3D11... ERROR: 0x80070057\n") << c.name;
        ASSERT_EQ(Recorder::Boxes().size(), 1u) << c.name;
        EXPECT_EQ(Recorder::Boxes()[0].text,
                  Box(L"Unable to create swapchain.", L"The parameter is incorrect.", L"80070057"));
        EXPECT_EQ(Recorder::Boxes()[0].caption, L"Error");
        // A failed swap chain leaves no device in graphics and none alive anywhere.
        EXPECT_EQ(graphics.device, nullptr);
        EXPECT_EQ(CurrentDevice(), nullptr) << c.name;
    }
}

// Runs without InitPlatform or a window; only the failure and the box's first line are checked,
// not the code.
TEST(InitDirect3D, NullWindowFailsTheSwapChain)
{
    GraphicsContext graphics;
    Recorder recorder;
    EXPECT_TRUE(Failed(InitDirect3D(graphics, MakeSettings(64, 48), nullptr)));
    ASSERT_EQ(Recorder::Boxes().size(), 1u);
    // rfind from position 0 returning 0 means the text starts with the line.
    EXPECT_EQ(Recorder::Boxes()[0].text.rfind(L"Unable to create swapchain.\n", 0), 0u);
}

// The description names no window, which is what makes the call refuse; every out-pointer is then
// left null.
TEST(CreateDeviceAndSwapChain, RefusesANullWindowAndCreatesNothing)
{
    ASSERT_TRUE(InitPlatform());
    GfxSwapChainDesc desc;
    desc.width = 64;
    desc.height = 48;
    GfxDevice* device = nullptr;
    GfxContext* context = nullptr;
    GfxSwapChain* chain = nullptr;
    EXPECT_EQ(CreateDeviceAndSwapChain(desc, &device, &context, &chain), E_INVALIDARG_RESULT);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(chain, nullptr);
}

// The swap chain, device, context and both views are dropped; the states made with them are not.
TEST(ReleaseDirect3D, LogsAndDropsTheFiveObjects)
{
    ASSERT_TRUE(InitPlatform());
    WindowGuard guard(64, 48);
    ASSERT_NE(guard.window, nullptr);
    GraphicsContext& graphics = guard.graphics;
    ASSERT_EQ(InitDirect3D(graphics, MakeSettings(64, 48), guard.window), 0);
    Recorder recorder;
    ReleaseDirect3D(graphics);
    EXPECT_EQ(Recorder::Log(), L"Cleaning D3D11... done!\n");
    EXPECT_EQ(graphics.swapChain, nullptr);
    EXPECT_EQ(graphics.device, nullptr);
    EXPECT_EQ(graphics.context, nullptr);
    EXPECT_EQ(graphics.renderTargetView, nullptr);
    EXPECT_EQ(graphics.depthStencilView, nullptr);
    // The states are kept; they keep the GL context until they go too.
    EXPECT_NE(graphics.depthEnabledState, nullptr);
    EXPECT_NE(CurrentDevice(), nullptr);
    ReleaseAllGraphics(graphics);
    EXPECT_EQ(CurrentDevice(), nullptr);
}

// -------------------------------------------------------------- shaders

class ShaderLoading : public ::testing::Test {
protected:
    // Each test starts with its own device and a scratch folder holding the repository's three
    // shader files.
    void SetUp() override
    {
        ASSERT_TRUE(InitPlatform());
        // MakeDevice's own assertions only leave MakeDevice, so the fatal failure has to be passed
        // up here.
        ASSERT_NO_FATAL_FAILURE(MakeDevice());
        for (const char* name : {"main", "test", "plain"})
            folder.CopyFromRepository(name);
    }
    // Mirrors WindowGuard's destructor for fixture tests: graphics first, window next, then the
    // leak check.
    void TearDown() override
    {
        ReleaseAllGraphics(graphics);
        DestroyPlatformWindow(window);
        EXPECT_EQ(CurrentDevice(), nullptr) << "a graphics object was left alive";
    }

    // A new window and device in place of the ones before.
    void MakeDevice()
    {
        // Anything made before goes first, so each case of a loop starts on a device with no
        // programs from the previous one.
        ReleaseAllGraphics(graphics);
        DestroyPlatformWindow(window);
        window = MakeHiddenWindow(64, 48);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(InitDirect3D(graphics, MakeSettings(64, 48), window), 0);
    }

    PlatformWindow* window = nullptr;
    GraphicsContext graphics;
    TemporaryShaderFolder folder;
};

// Reads only POSITION, so its input layout holds one attribute at byte 0.
constexpr const char* positionOnlyShader = R"(
cbuffer DrawConstants : register(b0) { float4x4 world; float4x4 view; float4x4 projection; float4 tint; };
float4 VShader(float3 position : POSITION) : SV_POSITION
{
    return mul(mul(mul(float4(position, 1.0), world), view), projection);
}
float4 PShader(float4 position : SV_POSITION) : SV_TARGET { return tint; }
)";

// Reads NORMAL, which the vertex layout offers no attribute for, so compiling passes and the input
// layout fails.
constexpr const char* normalShader = R"(
cbuffer DrawConstants : register(b0) { float4x4 world; float4x4 view; float4x4 projection; float4 tint; };
struct VertexIn { float3 position : POSITION; float3 normal : NORMAL; float4 color : COLOR; };
float4 VShader(VertexIn input) : SV_POSITION { return float4(input.position + input.normal, 1.0); }
float4 PShader(float4 position : SV_POSITION) : SV_TARGET { return tint; }
)";

// Compiles a vertex shader but has no PShader entry point, so the pixel stage fails after the
// vertex shader and layout are made.
constexpr const char* noPixelShader = R"(
float4 VShader(float3 position : POSITION) : SV_POSITION { return float4(position, 1.0); }
)";

// undeclaredThing makes the vertex shader itself fail to compile.
constexpr const char* syntaxError = R"(
float4 VShader(float3 position : POSITION) : SV_POSITION { return float4(position, undeclaredThing); }
float4 PShader(float4 position : SV_POSITION) : SV_TARGET { return position; }
)";

TEST_F(ShaderLoading, AllThreeProgramsLoad)
{
    Recorder recorder;
    ASSERT_EQ(LoadShaders(graphics, folder.path.string()), 0);
    EXPECT_EQ(Recorder::Log(), L"Loading shaders... done!\n");
    // Each program has vertex and pixel shaders and a layout; the other four stages stay null.
    for (const ShaderProgram* program : {&graphics.mainShader, &graphics.testShader, &graphics.plainShader}) {
        EXPECT_TRUE(program->loaded);
        EXPECT_NE(program->vertexShader, nullptr);
        EXPECT_NE(program->pixelShader, nullptr);
        EXPECT_NE(program->inputLayout, nullptr);
        EXPECT_EQ(program->geometryShader, nullptr);
        EXPECT_EQ(program->hullShader, nullptr);
        EXPECT_EQ(program->computeShader, nullptr);
        EXPECT_EQ(program->domainShader, nullptr);
    }
    EXPECT_EQ(lastResult, 0);
}

// Which program breaks and how, and where the loading stops.
struct ShaderFailure {
    const char* name;
    const char* file;  // the program whose file is changed
    const char* text;  // new contents; null removes the file
    int32_t result;
    FatalError code;
    // Whether the failing program still holds its vertex shader and layout after the step stops.
    bool vertexShaderMade;  // of the failing program
    bool inputLayoutMade;
    const char* diagnostic;  // part of what standard error must say
};

TEST_F(ShaderLoading, EachFailureStopsTheStepWithItsCode)
{
    const std::wstring compile = L"Unable to compile shader from file.";
    // Programs load in the order main, test, plain, and the first failure ends the step.
    const ShaderFailure cases[] = {
        {"missing main", "main", nullptr, E_FILE_NOT_FOUND_RESULT, ShaderCompileFailed, false, false,
         "main.hlsl: cannot open the file"},
        {"compile error in test", "test", syntaxError, E_FAIL_RESULT, ShaderCompileFailed, false, false,
         "'undeclaredThing' : unknown variable"},
        {"empty plain", "plain", "", E_FAIL_RESULT, ShaderCompileFailed, false, false,
         "entry point \"VShader\" not found"},
        {"main without a pixel shader", "main", noPixelShader, E_FAIL_RESULT, ShaderCompileFailed, true, true,
         "entry point \"PShader\" not found"},
        {"main reads a normal", "main", normalShader, E_INVALIDARG_RESULT, InputLayoutFailed, true, false,
         "reads NORMAL0"},
    };
    for (const ShaderFailure& c : cases) {
        // All three files are restored on every pass, so only the file a case changes differs from
        // the repository's.
        for (const char* name : {"main", "test", "plain"})
            folder.CopyFromRepository(name);
        if (c.text == nullptr)
            std::filesystem::remove(folder.path / (std::string(c.file) + ".hlsl"));
        else
            folder.Write(c.file, c.text);
        // A new device, so shaders loaded in the previous case cannot satisfy this one's checks.
        ASSERT_NO_FATAL_FAILURE(MakeDevice()) << c.name;

        Recorder recorder;
        ::testing::internal::CaptureStderr();
        const int32_t result = LoadShaders(graphics, folder.path.string());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(lastResult, c.result) << c.name;

        wchar_t hex[16];
        // Upper-case hexadecimal without leading zeros, e.g. E_FAIL_RESULT as 80004005, the form
        // both the log and the box use.
        std::swprintf(hex, 16, L"%X", static_cast<uint32_t>(c.result));
        EXPECT_EQ(Recorder::Log(), L"Loading shaders... ERROR: 0x" + std::wstring(hex) + L"\n") << c.name;
        ASSERT_EQ(Recorder::Boxes().size(), 1u) << c.name;
        // A layout failure has its own first line; every other failure reads as a compile failure.
        const std::wstring first =
            c.code == InputLayoutFailed ? L"Unable to create input layout from shader." : compile;
        EXPECT_EQ(Recorder::Boxes()[0].text, Box(first, HresultText(c.result), hex)) << c.name;

        const std::string file = c.file;
        ShaderProgram& failing = file == "main"   ? graphics.mainShader
                                 : file == "test" ? graphics.testShader
                                                  : graphics.plainShader;
        EXPECT_FALSE(failing.loaded) << c.name;
        EXPECT_EQ(failing.vertexShader != nullptr, c.vertexShaderMade) << c.name;
        EXPECT_EQ(failing.inputLayout != nullptr, c.inputLayoutMade) << c.name;
        // No failing program keeps a pixel shader, not even the one whose vertex shader and layout
        // were made.
        EXPECT_EQ(failing.pixelShader, nullptr) << c.name;
        // Programs after the failing one are never tried.
        if (file == "main") {
            EXPECT_EQ(graphics.testShader.vertexShader, nullptr) << c.name;
            EXPECT_EQ(graphics.plainShader.vertexShader, nullptr) << c.name;
        }
        if (file == "test") {
            EXPECT_TRUE(graphics.mainShader.loaded) << c.name;
            EXPECT_EQ(graphics.plainShader.vertexShader, nullptr) << c.name;
        }
        // A failure in plain, the last, leaves test loaded before it.
        if (file == "plain") {
            EXPECT_TRUE(graphics.testShader.loaded) << c.name;
        }
        // The compiler says what went wrong on standard error.
        EXPECT_NE(errors.find(c.diagnostic), std::string::npos) << c.name << ": " << errors;
    }
}

// The detailed box says what is wrong with a file that cannot be read, and
// a FIFO in a shader's place is refused without waiting for a writer.
TEST_F(ShaderLoading, AnUnreadableFileIsReportedWithItsReason)
{
    const std::filesystem::path main = folder.path / "main.hlsl";
    const struct {
        const char* name;
        // An empty change puts the repository file back; loadFrom then decides whether the folder
        // exists at all.
        const char* change;  // what takes main.hlsl's place: "", "folder" or "fifo"
        std::string loadFrom;
        uint32_t result;
        const wchar_t* text;
    } cases[] = {
        {"missing folder", "", (folder.path / "missing").string(), 0x80070003u,
         L"The system cannot find the path specified."},
        {"a folder", "folder", folder.path.string(), 0x80070150u,
         L"An operation is not supported on a directory."},
        {"a FIFO", "fifo", folder.path.string(), 0x8007006Eu,
         L"The system cannot open the device or file specified."},
    };
    for (const auto& c : cases) {
        // Clears whatever the previous case left in main.hlsl's place, whether file, folder or
        // FIFO.
        std::filesystem::remove_all(main);
        const std::string change = c.change;
        if (change == "folder")
            std::filesystem::create_directory(main);
        else if (change == "fifo")
            ASSERT_EQ(mkfifo(main.c_str(), 0644), 0);
        else
            folder.CopyFromRepository("main");

        Recorder recorder;
        ::testing::internal::CaptureStderr();
        // Standard error is captured only to keep it out of the test output; its contents are not
        // checked here.
        const int32_t result = LoadShaders(graphics, c.loadFrom);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<uint32_t>(result), c.result) << c.name;
        ASSERT_EQ(Recorder::Boxes().size(), 1u) << c.name;
        wchar_t hex[16];
        // The code printed the way the box prints it, from the case's expected value.
        std::swprintf(hex, 16, L"%X", c.result);
        EXPECT_EQ(Recorder::Boxes()[0].text, Box(L"Unable to compile shader from file.", c.text, hex))
            << c.name;
        EXPECT_FALSE(graphics.mainShader.loaded) << c.name;
    }
}

TEST_F(ShaderLoading, AProgramReadingOnlyThePositionLoads)
{
    folder.Write("main", positionOnlyShader);
    Recorder recorder;
    ASSERT_EQ(LoadShaders(graphics, folder.path.string()), 0);
    EXPECT_TRUE(graphics.mainShader.loaded);
    // One attribute, at offset 0, since only the position is read.
    ASSERT_EQ(graphics.mainShader.inputLayout->attributes.size(), 1u);
    EXPECT_EQ(graphics.mainShader.inputLayout->attributes[0].byteOffset, 0u);
}

TEST_F(ShaderLoading, BindingAProgramThatIsNotLoadedKeepsThePreviousOne)
{
    ASSERT_EQ(LoadShaders(graphics, folder.path.string()), 0);
    BindShaderProgram(graphics, graphics.plainShader);
    // Holds a real vertex shader but loaded stays false, so binding it must change nothing.
    ShaderProgram broken;
    broken.vertexShader = graphics.testShader.vertexShader;  // half made, never loaded
    BindShaderProgram(graphics, broken);
    // The context keeps all three objects of the plain program.
    EXPECT_EQ(graphics.context->vertexShader, graphics.plainShader.vertexShader);
    EXPECT_EQ(graphics.context->pixelShader, graphics.plainShader.pixelShader);
    EXPECT_EQ(graphics.context->inputLayout, graphics.plainShader.inputLayout);
}

// The order of code.inputs is not assumed, so each semantic and index pair is looked up with find.
TEST(CompileShader, ReadsTheSemanticsOfTheVertexInputs)
{
    const char* source = R"(
struct In { float4 color : COLOR; float3 position : POSITION; float2 extra : TEXCOORD3; };
float4 VShader(In input) : SV_POSITION { return float4(input.position, input.color.x + input.extra.y); }
)";
    GfxShaderCode code;
    std::string diagnostics;
    // A vertex profile; the same source under a geometry profile is refused below with
    // E_INVALIDARG_RESULT.
    ASSERT_EQ(CompileShaderFromText(source, "inline", "VShader", "vs_4_0", code, diagnostics), 0)
        << diagnostics;
    ASSERT_EQ(code.inputs.size(), 3u);
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (const GfxShaderInput& input : code.inputs)
        seen.push_back({input.semantic, input.semanticIndex});
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, uint32_t>{"COLOR", 0}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, uint32_t>{"POSITION", 0}),
              seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, uint32_t>{"TEXCOORD", 3}),
              seen.end());

    EXPECT_EQ(CompileShaderFromText(source, "inline", "VShader", "gs_4_0", code, diagnostics),
              E_INVALIDARG_RESULT);
}

// -------------------------------------------------------------- buffers and matrices

void ExpectRow(const Matrix4& m, int row, float a, float b, float c, float d)
{
    // Each entry within 1e-6 of the expected value, with the row named in the failure.
    EXPECT_NEAR(m.m[row][0], a, 1e-6f) << "row " << row;
    EXPECT_NEAR(m.m[row][1], b, 1e-6f) << "row " << row;
    EXPECT_NEAR(m.m[row][2], c, 1e-6f) << "row " << row;
    EXPECT_NEAR(m.m[row][3], d, 1e-6f) << "row " << row;
}

TEST(LoadStartingGraphics, BuffersAndMatricesForA16By9Window)
{
    ASSERT_TRUE(InitPlatform());
    WindowGuard guard(128, 72);
    ASSERT_NE(guard.window, nullptr);
    GraphicsContext& graphics = guard.graphics;
    Settings settings = MakeSettings(1280, 720);
    ASSERT_EQ(InitDirect3D(graphics, settings, guard.window), 0);
    Recorder recorder;
    ASSERT_EQ(LoadStartingGraphics(graphics, settings), 0);
    EXPECT_EQ(Recorder::Log(), L"Loading starting graphics... done!\n");

    // Sizes in bytes: 512 vertices of 28 bytes; three 4x4 float matrices of 64 bytes plus a
    // 16-byte tint make 208; 512 indices of 4 bytes make 2048.
    EXPECT_EQ(graphics.vertexBuffer->desc.byteWidth, 14336u);
    EXPECT_EQ(graphics.constantBuffer->desc.byteWidth, 208u);
    EXPECT_EQ(graphics.indexBuffer->desc.byteWidth, 2048u);
    for (const GfxBuffer* buffer : {graphics.vertexBuffer, graphics.constantBuffer, graphics.indexBuffer}) {
        EXPECT_EQ(buffer->desc.usage, GfxUsage::Dynamic);
        EXPECT_TRUE(buffer->desc.cpuWrite);
    }
    EXPECT_EQ(graphics.context->vertexBuffer, graphics.vertexBuffer);
    EXPECT_EQ(graphics.context->vertexStride, 28u);
    EXPECT_EQ(graphics.context->vertexOffset, 0u);
    EXPECT_EQ(graphics.context->indexBuffer, graphics.indexBuffer);
    EXPECT_EQ(graphics.context->indexFormat, GfxFormat::R32Uint);
    EXPECT_EQ(graphics.context->constantBuffer, graphics.constantBuffer);

    // row == column is 1 only on the diagonal, so both world matrices must be identity.
    for (const Matrix4* m : {&graphics.identityWorld, &graphics.objectWorld})
        for (int row = 0; row < 4; ++row)
            ExpectRow(*m, row, row == 0, row == 1, row == 2, row == 3);
    // Identity except for 1 as the z entry of the last row, a translation of one unit along z.
    for (const Matrix4* m : {&graphics.cameraView, &graphics.overlayView}) {
        ExpectRow(*m, 0, 1, 0, 0, 0);
        ExpectRow(*m, 1, 0, 1, 0, 0);
        ExpectRow(*m, 2, 0, 0, 1, 0);
        ExpectRow(*m, 3, 0, 0, 1, 1);
    }
    // Vertical field of view pi/4: cot(pi/8) = 2.4142135, divided by 16/9.
    ExpectRow(graphics.cameraProjection, 0, 1.3579951f, 0, 0, 0);
    ExpectRow(graphics.cameraProjection, 1, 0, 2.4142135f, 0, 0);
    // Depth maps 0.001 to 10000 onto 0 to 1: the scale is 1 / (10000 - 0.001), and the offset in
    // the last row is -0.001 times that.
    const float r = 1.0f / 9999.999f;
    // 2 / 1280 = 1/640 across and 2 / 720 = 1/360 down, for an overlay sized in back-buffer
    // pixels.
    ExpectRow(graphics.overlayProjection, 0, 1.0f / 640, 0, 0, 0);
    ExpectRow(graphics.overlayProjection, 1, 0, 1.0f / 360, 0, 0);
    ExpectRow(graphics.overlayProjection, 2, 0, 0, r, 0);
    ExpectRow(graphics.overlayProjection, 3, 0, 0, -0.001f * r, 1);
}

// Without a device the first object made, the vertex buffer, fails, and nothing after it is tried.
TEST(LoadStartingGraphics, WithoutADeviceFailsAtTheVertexBuffer)
{
    GraphicsContext graphics;
    Recorder recorder;
    EXPECT_EQ(LoadStartingGraphics(graphics, MakeSettings(64, 48)), E_FAIL_RESULT);
    EXPECT_EQ(Recorder::Log(), L"Loading starting graphics... ERROR: 0x80004005\n");
    ASSERT_EQ(Recorder::Boxes().size(), 1u);
    EXPECT_EQ(Recorder::Boxes()[0].text,
              Box(L"Unable to create vertex buffer.", L"Unspecified error", L"80004005"));
    EXPECT_EQ(graphics.vertexBuffer, nullptr);
    EXPECT_EQ(graphics.constantBuffer, nullptr);
}

// The 3D projection follows the window's proportions, the overlay the
// back-buffer size.
TEST(LoadStartingGraphics, ProjectionUsesTheWindowAndOverlayTheResolution)
{
    ASSERT_TRUE(InitPlatform());
    WindowGuard guard(64, 48);
    ASSERT_NE(guard.window, nullptr);
    GraphicsContext& graphics = guard.graphics;
    // 800 by 800 is square, so the projection's x scale is cot(pi/8) undivided, while the 400x100
    // resolution gives the overlay 2/400 = 1/200 across and 2/100 = 1/50 down.
    Settings settings = MakeSettings(800, 800);
    settings.resolutionX = 400;
    settings.resolutionY = 100;
    ASSERT_EQ(InitDirect3D(graphics, settings, guard.window), 0);
    ASSERT_EQ(LoadStartingGraphics(graphics, settings), 0);
    ExpectRow(graphics.cameraProjection, 0, 2.4142135f, 0, 0, 0);
    ExpectRow(graphics.overlayProjection, 0, 1.0f / 200, 0, 0, 0);
    ExpectRow(graphics.overlayProjection, 1, 0, 1.0f / 50, 0, 0);
}

}  // namespace
