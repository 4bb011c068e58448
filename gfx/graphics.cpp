// The graphics start-up steps: hardware enumeration, the device and its
// pipeline states, the shader programs, and the shared buffers and matrices.

#include "gfx/graphics.h"

#include <cassert>
#include <utility>

#include "core/fatal_error.h"
#include "core/log.h"
#include "core/result.h"
#include "platform/game_folders.h"
#include "platform/system.h"
#include "platform/window.h"

// Both elements read from slot 0. The colour's appended offset puts it right after the three
// position floats, and that layout matches the 28 bytes a Vertex takes in vertexBufferBytes.
const GfxInputElement vertexLayout[2] = {
    {"POSITION", 0, GfxFormat::R32G32B32Float, 0, 0},
    {"COLOR", 0, GfxFormat::R32G32B32A32Float, 0, GfxAppendAligned},
};

namespace {

// The dynamic buffers' sizes are fixed at start-up. The asserts tie the vertex and constant sizes
// to the structs that are written into them, so changing either struct fails the build instead of
// overrunning a buffer.
constexpr uint32_t vertexBufferBytes = 14336;  // 512 Vertex
constexpr uint32_t constantBufferBytes = 208;  // one DrawConstants
constexpr uint32_t indexBufferBytes = 2048;    // 512 uint32_t indices
static_assert(vertexBufferBytes == 512 * sizeof(Vertex), "the vertex buffer holds 512 vertices");
static_assert(constantBufferBytes == sizeof(DrawConstants), "the constant buffer holds one DrawConstants");

constexpr float fieldOfViewY = 0.7853982f;  // pi / 4, vertical
constexpr float nearPlane = 0.001f;
constexpr float farPlane = 10000.0f;

// A GL context to ask the driver about the adapter: the current device's,
// or a small hidden window with a context of its own made for the question,
// so the enumeration needs no device yet. That context is then kept for the
// device (its window goes once the device has moved it), so the driver
// starts one context, not two; it is dropped when the question fails.
struct AdapterProbe {
    // Null when a device already exists and its context answers the question.
    PlatformWindow* window = nullptr;
    PlatformGLContext* context = nullptr;
};

bool OpenAdapterProbe(AdapterProbe& probe)
{
    // With a device present, the probe stays empty, so closing or handing it over later does
    // nothing.
    if (CurrentDevice() != nullptr)
        return true;
    // Any context kept from an earlier probe is dropped before a new one is made, so at most one
    // waits for the device.
    DropKeptGLContext();
    WindowDesc desc;
    desc.title = "Vorlandis adapter probe";
    desc.width = 16;
    desc.height = 16;
    desc.visible = false;
    probe.window = CreatePlatformWindow(desc);
    if (probe.window == nullptr)
        return false;
    probe.context = CreateGLContext(probe.window);
    // A failed context leaves the window in the probe; the caller's CloseAdapterProbe destroys it.
    return probe.context != nullptr;
}

void CloseAdapterProbe(AdapterProbe& probe)
{
    if (probe.context != nullptr)
        DestroyGLContext(probe.context);
    if (probe.window != nullptr)
        DestroyPlatformWindow(probe.window);
    // The probe is reset so that a second close finds nothing to destroy.
    probe = AdapterProbe();
}

// After a successful question: the context waits for the device, and the
// probe's window goes.
void HandAdapterProbeToDevice(AdapterProbe& probe)
{
    if (probe.context != nullptr)
        KeepGLContextForDevice(probe.context);
    // Clearing the pointer first keeps CloseAdapterProbe from destroying the context just handed
    // on; only the window goes.
    probe.context = nullptr;
    CloseAdapterProbe(probe);
}

bool Check(FatalError code, int32_t result)
{
    // Records the result in lastResult under code, so callers can return lastResult after a false.
    return CheckStartupResult(lastResult, code, result);
}

// Says on standard error which back-buffer setting the device could not
// use: a side outside what the driver allows, or a size its memory cannot
// hold. Failures the sizes did not cause (no window, no GL) say nothing here.
void ReportRefusedResolution(const Settings& settings, int32_t result)
{
    // Zero means no GL context: the sizes were never tried.
    const int32_t largest = LargestTextureSide();
    if (largest == 0)
        return;  // no GL context: the sizes were never tried
    const std::string range = "1 to " + std::to_string(largest);
    const std::string& config = GameFolderPaths().configFile.path;
    const struct {
        const char* key;
        int32_t value;
        const char* extent;
    } sides[] = {{"ResolutionX", settings.resolutionX, "wide"},
                 {"ResolutionY", settings.resolutionY, "high"}};
    // Each side outside 1..largest gets its own line. With largest 16384 and ResolutionX 20000,
    // only the width is named.
    for (const auto& side : sides) {
        if (side.value >= 1 && side.value <= largest)
            continue;
        const std::string value = std::to_string(side.value);
        WriteStandardError(config + " [display] " + side.key + "=" + value +
                           ": the graphics device cannot make a back buffer " + value + " pixels " +
                           side.extent + " (each side " + range + " pixels); the game cannot start\n");
    }
    // Out of memory is reported apart from the range check, because both sides may be in range and
    // still too large together.
    if (result == E_OUTOFMEMORY_RESULT) {
        const std::string width = std::to_string(settings.resolutionX);
        const std::string height = std::to_string(settings.resolutionY);
        WriteStandardError(config + " [display] ResolutionX=" + width + " ResolutionY=" + height +
                           ": not enough graphics memory for a back buffer of " + width + " x " + height +
                           " pixels; the game cannot start\n");
    }
}

// Samples a back-buffer pixel the anti-aliasing settings ask for: AAMult
// with AAKind 1 (multisampling), else 1. Kinds the game does not have and
// sample counts below 1 are named on standard error with what is used.
uint32_t RequestedSampleCount(const Settings& settings)
{
    const std::string& config = GameFolderPaths().configFile.path;
    // AAKind 0 is no anti-aliasing, which needs no message.
    if (settings.aaKind == 0)
        return 1;
    if (settings.aaKind != 1) {
        WriteStandardError(config + " [display] AAKind=" + std::to_string(settings.aaKind) +
                           ": not a kind of anti-aliasing the game has (0 none, 1 multisampling); none is "
                           "used\n");
        return 1;
    }
    if (settings.aaMult < 1) {
        WriteStandardError(config + " [display] AAMult=" + std::to_string(settings.aaMult) +
                           ": a pixel has at least 1 sample; 1 is used (no multisampling)\n");
        return 1;
    }
    // The count is passed on unchecked against the driver; ReportSampleCount says afterwards what
    // was really used.
    return static_cast<uint32_t>(settings.aaMult);
}

// Says on standard error when the back buffer got another sample count than
// AAMult asked for: more than the driver offers, or a count it rounds up.
void ReportSampleCount(uint32_t requested, const GfxSwapChain& chain)
{
    // The swap chain's description holds the count the device settled on, which may differ from
    // the request.
    const uint32_t used = chain.desc.sampleCount;
    if (used == requested)
        return;
    const std::string& config = GameFolderPaths().configFile.path;
    const std::string asked = std::to_string(requested);
    const std::string got = std::to_string(used) + (used == 1 ? " (no multisampling) is" : " are");
    // Fewer samples than asked means the request passed the driver's maximum. More means the
    // driver rounded up to a count it has, so asking 3 may give 4.
    const std::string reason =
        used < requested
            ? "the graphics driver offers at most " + std::to_string(chain.device->maxSampleCount) +
                  (chain.device->maxSampleCount == 1 ? " sample" : " samples") + " a pixel"
            : "the graphics driver has no buffers of " + asked + " samples a pixel";
    WriteStandardError(config + " [display] AAMult=" + asked + ": " + reason + "; " + got + " used\n");
}

}  // namespace

// ---------------------------------------------------------------- hardware

void PickRefreshRate(GraphicsContext& graphics, const std::vector<DisplayMode>& modes, uint32_t desktopWidth,
                     uint32_t desktopHeight)
{
    // Every mode at the desktop size is taken in turn, so the last matching mode's rate is kept,
    // and each match adds a hertz value to the log.
    for (const DisplayMode& mode : modes) {
        if (mode.width != desktopWidth || mode.height != desktopHeight)
            continue;
        graphics.refreshRate.numerator = mode.refreshNumerator;
        graphics.refreshRate.denominator = mode.refreshDenominator;
        // A display that cannot tell its rate reports a zero denominator.
        const uint32_t hertz =
            mode.refreshDenominator != 0 ? mode.refreshNumerator / mode.refreshDenominator : 0;
        WriteLog(false, std::to_wstring(hertz) + L"Hz\n");
    }
}

int32_t EnumerateHardware(GraphicsContext& graphics, uint64_t& totalPhysicalMemory)
{
    WriteLog(true, L"Enumerating hardware...\n");

    // Each failure below closes the probe before reporting, so no hidden window or context
    // outlives a failed enumeration.
    if (!InitPlatform()) {
        Check(FactoryCreationFailed, E_FAIL_RESULT);
        return lastResult;
    }
    AdapterProbe probe;
    if (!OpenAdapterProbe(probe)) {
        CloseAdapterProbe(probe);
        Check(AdapterEnumerationFailed, E_FAIL_RESULT);
        return lastResult;
    }
    // A display that lists no modes is no failure: no rate is found and the
    // memory line is left without one.
    std::vector<DisplayMode> modes;
    if (!GetDisplayModes(modes)) {
        CloseAdapterProbe(probe);
        Check(OutputEnumerationFailed, E_FAIL_RESULT);
        return lastResult;
    }
    const DesktopRect desktop = GetDesktopRect();
    GfxAdapterFacts adapter;
    if (!QueryCurrentAdapter(adapter)) {
        CloseAdapterProbe(probe);
        Check(GpuDescriptionFailed, E_FAIL_RESULT);
        return lastResult;
    }

    WriteLog(true, L"> " + FromUtf8(adapter.description) + L"\n");
    // Shifting by 20 turns bytes into mebibytes: 4294967296 becomes 4096. The line is ended by
    // PickRefreshRate's hertz, or left open when no mode matches.
    WriteLog(true, L"> " + std::to_wstring(adapter.dedicatedVideoMemory >> 20) + L"MB / ");
    PickRefreshRate(graphics, modes, static_cast<uint32_t>(desktop.right),
                    static_cast<uint32_t>(desktop.bottom));
    // The probe is handed over only after every adapter question has succeeded; the
    // physical-memory check below no longer needs it.
    HandAdapterProbeToDevice(probe);

    totalPhysicalMemory = TotalPhysicalMemory();
    if (totalPhysicalMemory == 0) {
        Check(MemoryInfoFailed, E_FAIL_RESULT);
        return lastResult;
    }
    WriteLog(true, L"done!\n");
    return S_OK_RESULT;
}

// ---------------------------------------------------------------- device

int32_t InitDirect3D(GraphicsContext& graphics, const Settings& settings, PlatformWindow* mainWindow)
{
    WriteLog(true, L"Initializing D3D11... ");

    GfxSwapChainDesc chainDesc;
    chainDesc.width = settings.resolutionX;
    chainDesc.height = settings.resolutionY;
    // Without vSync, a rate of 0/1 leaves the refresh rate unspecified.
    if (settings.vSync) {
        chainDesc.refreshNumerator = graphics.refreshRate.numerator;
        chainDesc.refreshDenominator = graphics.refreshRate.denominator;
    } else {
        chainDesc.refreshNumerator = 0;
        chainDesc.refreshDenominator = 1;
    }
    chainDesc.format = GfxFormat::R8G8B8A8Unorm;
    chainDesc.sampleCount = RequestedSampleCount(settings);
    // The setting picks three buffers or a single one; no other count is used.
    chainDesc.bufferCount = settings.tripleBuffering ? 3 : 1;
    chainDesc.outputWindow = mainWindow;
    chainDesc.windowed = !settings.fullscreen;
    chainDesc.allowModeSwitch = true;
    const int32_t chainMade =
        CreateDeviceAndSwapChain(chainDesc, &graphics.device, &graphics.context, &graphics.swapChain);
    // The resolution is explained only on failure, before Check records the fatal code.
    if (Failed(chainMade))
        ReportRefusedResolution(settings, chainMade);
    if (!Check(SwapChainFailed, chainMade))
        return lastResult;
    ReportSampleCount(chainDesc.sampleCount, *graphics.swapChain);
    UseProgramStore(graphics.device, ShaderCacheProgramStore());

    GfxTextureDesc depthDesc;
    depthDesc.width = settings.resolutionX;
    depthDesc.height = settings.resolutionY;
    depthDesc.format = GfxFormat::D32Float;
    // The depth texture takes the chain's actual sample count, not the request, so the two targets
    // match when the driver changed it.
    depthDesc.sampleCount = graphics.swapChain->desc.sampleCount;
    GfxTexture2D* depthTexture = nullptr;
    const int32_t depthMade = CreateTexture2D(graphics.device, depthDesc, &depthTexture);
    if (Failed(depthMade))
        ReportRefusedResolution(settings, depthMade);
    if (!Check(DepthTextureFailed, depthMade))
        return lastResult;

    // One description serves both depth states; the second differs only in depthEnable. Depth
    // testing starts out enabled.
    GfxDepthStencilDesc depthState;
    depthState.depthEnable = true;
    depthState.depthWriteAll = true;
    depthState.depthFunc = GfxComparison::Less;
    if (!Check(DepthStateFailed,
               CreateDepthStencilState(graphics.device, depthState, &graphics.depthEnabledState)))
        return lastResult;
    depthState.depthEnable = false;
    if (!Check(DepthStateFailed,
               CreateDepthStencilState(graphics.device, depthState, &graphics.depthDisabledState)))
        return lastResult;
    // The reference value 1 is passed even though this description sets no stencil test.
    SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);

    if (!Check(DepthViewFailed,
               CreateDepthStencilView(graphics.device, depthTexture, &graphics.depthStencilView)))
        return lastResult;
    // The view keeps the texture, so only the view is stored and released later.
    Release(depthTexture);  // the view keeps the texture

    GfxTexture2D* backBuffer = nullptr;
    if (!Check(SurfaceBufferFailed, GetSwapChainBuffer(graphics.swapChain, 0, &backBuffer)))
        return lastResult;
    const bool targetMade = Check(
        RenderTargetFailed, CreateRenderTargetView(graphics.device, backBuffer, &graphics.renderTargetView));
    // The back buffer is released on both paths, whether the view was made or not; only the view
    // is stored.
    Release(backBuffer);
    if (!targetMade)
        return lastResult;
    SetRenderTargets(graphics.context, graphics.renderTargetView, graphics.depthStencilView);

    GfxRasterizerDesc rasterizer;
    rasterizer.fillMode = GfxFillMode::Solid;
    rasterizer.cullMode = GfxCullMode::Back;
    // Clockwise triangles are front faces, so counter-clockwise ones are culled.
    rasterizer.frontCounterClockwise = false;
    rasterizer.depthClipEnable = true;
    if (!Check(RasterizerStateFailed,
               CreateRasterizerState(graphics.device, rasterizer, &graphics.rasterizerState)))
        return lastResult;

    GfxViewport viewport;
    viewport.topLeftX = 0.0f;
    viewport.topLeftY = 0.0f;
    viewport.width = static_cast<float>(settings.resolutionX);
    viewport.height = static_cast<float>(settings.resolutionY);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    SetViewport(graphics.context, viewport);

    // Colour is blended by source alpha over the target. The written alpha is the source's own,
    // because its factors are One and Zero.
    GfxBlendDesc blend;
    blend.blendEnable = true;
    blend.srcBlend = GfxBlendFactor::SrcAlpha;
    blend.destBlend = GfxBlendFactor::InvSrcAlpha;
    blend.blendOp = GfxBlendOp::Add;
    blend.srcBlendAlpha = GfxBlendFactor::One;
    blend.destBlendAlpha = GfxBlendFactor::Zero;
    blend.blendOpAlpha = GfxBlendOp::Add;
    blend.writeMask = 0x0F;
    if (!Check(BlendStateFailed, CreateBlendState(graphics.device, blend, &graphics.alphaBlendState)))
        return lastResult;
    // No blend factor is given, and the all-ones sample mask keeps every sample.
    SetBlendState(graphics.context, graphics.alphaBlendState, nullptr, 0xFFFFFFFFu);

    WriteLog(false, L"done!\n");
    return S_OK_RESULT;
}

void ReleaseDirect3D(GraphicsContext& graphics)
{
    WriteLog(true, L"Cleaning D3D11... ");
    // The swap chain leaves fullscreen before it is released.
    if (graphics.swapChain != nullptr)
        SetFullscreenState(graphics.swapChain, false);
    if (graphics.swapChain != nullptr)
        Release(graphics.swapChain);
    if (graphics.device != nullptr)
        Release(graphics.device);
    if (graphics.context != nullptr)
        Release(graphics.context);
    if (graphics.renderTargetView != nullptr)
        Release(graphics.renderTargetView);
    if (graphics.depthStencilView != nullptr)
        Release(graphics.depthStencilView);
    graphics.swapChain = nullptr;
    graphics.device = nullptr;
    graphics.context = nullptr;
    graphics.renderTargetView = nullptr;
    graphics.depthStencilView = nullptr;
    WriteLog(false, L"done!\n");
}

void ReleaseAllGraphics(GraphicsContext& graphics)
{
    ReleaseFonts(graphics);
    // Each pointer is released only when set and is always cleared, so objects that
    // ReleaseDirect3D or ReleaseFonts already freed are skipped.
    auto drop = [](auto*& object) {
        if (object != nullptr)
            Release(object);
        object = nullptr;
    };
    // The program's other stage fields are not touched here.
    for (ShaderProgram* program : {&graphics.mainShader, &graphics.testShader, &graphics.plainShader}) {
        drop(program->vertexShader);
        drop(program->pixelShader);
        drop(program->inputLayout);
        program->loaded = false;
    }
    drop(graphics.vertexBuffer);
    drop(graphics.indexBuffer);
    drop(graphics.constantBuffer);
    drop(graphics.meshVertexBuffer);
    drop(graphics.meshIndexBuffer);
    drop(graphics.depthEnabledState);
    drop(graphics.depthDisabledState);
    drop(graphics.rasterizerState);
    drop(graphics.alphaBlendState);
    drop(graphics.renderTargetView);
    drop(graphics.depthStencilView);
    drop(graphics.swapChain);
    drop(graphics.context);
    // The device goes last, after everything made from it.
    drop(graphics.device);
}

// ---------------------------------------------------------------- shaders

namespace {

// The sources of the three programs, and each one's two entry points.
const wchar_t* const kMainSource = L"main";
// Each name becomes the file name of one program's source in the shader folder.
const wchar_t* const kTestSource = L"test";
const wchar_t* const kPlainSource = L"plain";
// The first entry is the vertex stage and the second the pixel stage; both loaders rely on that
// order.
const struct {
    const char* entryPoint;
    const char* target;
} kShaderStages[] = {{"VShader", "vs_4_0"}, {"PShader", "ps_4_0"}};

}  // namespace

// The vertex stage is compiled first because the input layout is checked against its code. A
// failure stops at that step, and any objects made before it stay in the program.
bool LoadShaderProgram(GraphicsContext& graphics, const std::wstring& name, ShaderProgram& program,
                       const std::string& folder)
{
    const std::string path = folder + "/" + ToUtf8(name) + ".hlsl";
    std::string diagnostics;

    GfxShaderCode vertexCode;
    int32_t result = CompileShaderFromFile(path, kShaderStages[0].entryPoint, kShaderStages[0].target,
                                           vertexCode, diagnostics);
    // The compiler's diagnostics go to standard error before the fatal code is recorded.
    if (Failed(result))
        WriteStandardError(diagnostics);
    if (!Check(ShaderCompileFailed, result))
        return false;
    if (!Check(ShaderCreateFailed, CreateVertexShader(graphics.device, vertexCode, &program.vertexShader)))
        return false;
    if (!Check(InputLayoutFailed,
               CreateInputLayout(graphics.device, vertexLayout, 2, vertexCode, &program.inputLayout)))
        return false;

    GfxShaderCode pixelCode;
    // Cleared so that a pixel-stage failure prints only its own diagnostics.
    diagnostics.clear();
    result = CompileShaderFromFile(path, kShaderStages[1].entryPoint, kShaderStages[1].target, pixelCode,
                                   diagnostics);
    if (Failed(result))
        WriteStandardError(diagnostics);
    if (!Check(ShaderCompileFailed, result))
        return false;
    if (!Check(ShaderCreateFailed, CreatePixelShader(graphics.device, pixelCode, &program.pixelShader)))
        return false;

    // loaded is set only after all three objects exist; BindShaderProgram skips a program without
    // it.
    program.loaded = true;
    return true;
}

// Builds the same paths, entry points and targets that LoadShaderProgram compiles, in the order
// main, test, plain, with vertex before pixel for each.
std::future<PreparedShaders> PrepareStartingShaders(const std::string& folder)
{
    std::vector<ShaderRequest> requests;
    for (const wchar_t* name : {kMainSource, kTestSource, kPlainSource})
        for (const auto& stage : kShaderStages)
            requests.push_back({folder + "/" + ToUtf8(name) + ".hlsl", stage.entryPoint, stage.target});
    return PrepareShaders(std::move(requests));
}

int32_t LoadShaders(GraphicsContext& graphics, const std::string& folder)
{
    WriteLog(true, L"Loading shaders... ");
    // The first program that fails ends the step; its code is already in lastResult.
    if (!LoadShaderProgram(graphics, kMainSource, graphics.mainShader, folder))
        return lastResult;
    if (!LoadShaderProgram(graphics, kTestSource, graphics.testShader, folder))
        return lastResult;
    if (!LoadShaderProgram(graphics, kPlainSource, graphics.plainShader, folder))
        return lastResult;
    WriteLog(false, L"done!\n");
    return S_OK_RESULT;
}

void BindShaderProgram(GraphicsContext& graphics, const ShaderProgram& program)
{
    assert(graphics.context != nullptr && "BindShaderProgram needs the device");
    // A program that failed to load is not bound, so the previous bindings stay.
    if (!program.loaded)
        return;
    SetShader(graphics.context, GfxShaderStage::Vertex, program.vertexShader);
    SetShader(graphics.context, GfxShaderStage::Pixel, program.pixelShader);
    SetInputLayout(graphics.context, program.inputLayout);
    // Every stage the program carries is set, not only the two that were loaded, so a stage left
    // by an earlier program is replaced by this program's own.
    SetShader(graphics.context, GfxShaderStage::Geometry, program.geometryShader);
    SetShader(graphics.context, GfxShaderStage::Hull, program.hullShader);
    SetShader(graphics.context, GfxShaderStage::Compute, program.computeShader);
    SetShader(graphics.context, GfxShaderStage::Domain, program.domainShader);
}

// ---------------------------------------------------------------- buffers and matrices

int32_t LoadStartingGraphics(GraphicsContext& graphics, const Settings& settings)
{
    WriteLog(true, L"Loading starting graphics... ");

    // One description is reused. Only the size and binding change between buffers, so all three
    // are dynamic and CPU-writable.
    GfxBufferDesc desc;
    desc.usage = GfxUsage::Dynamic;
    desc.cpuWrite = true;
    desc.byteWidth = vertexBufferBytes;
    desc.bindKind = GfxBindKind::VertexBuffer;
    if (!Check(VertexBufferFailed, CreateBuffer(graphics.device, desc, &graphics.vertexBuffer)))
        return lastResult;
    desc.byteWidth = constantBufferBytes;
    desc.bindKind = GfxBindKind::ConstantBuffer;
    if (!Check(ConstantBufferFailed, CreateBuffer(graphics.device, desc, &graphics.constantBuffer)))
        return lastResult;
    desc.byteWidth = indexBufferBytes;
    desc.bindKind = GfxBindKind::IndexBuffer;
    if (!Check(IndexBufferFailed, CreateBuffer(graphics.device, desc, &graphics.indexBuffer)))
        return lastResult;

    // Slot 0 is bound with a stride of one Vertex and no offset.
    SetVertexBuffer(graphics.context, 0, graphics.vertexBuffer, sizeof(Vertex), 0);
    // 32-bit indices match indexBufferBytes, which holds 512 of them.
    SetIndexBuffer(graphics.context, graphics.indexBuffer, GfxFormat::R32Uint, 0);
    SetConstantBuffer(graphics.context, 0, graphics.constantBuffer);

    graphics.identityWorld = Identity();
    graphics.objectWorld = Identity();
    // Eye at z = -1 looking along +z, with +y up, in left-handed space.
    const Float3 eye{0.0f, 0.0f, -1.0f};
    const Float3 direction{0.0f, 0.0f, 1.0f};
    const Float3 up{0.0f, 1.0f, 0.0f};
    graphics.cameraView = LookToLH(eye, direction, up);
    // The overlay starts with the same view as the camera.
    graphics.overlayView = LookToLH(eye, direction, up);
    graphics.cameraProjection = PerspectiveFovLH(fieldOfViewY, settings.aspectRatio, nearPlane, farPlane);
    // The orthographic volume is the back buffer's size, so one unit is one pixel on screen.
    graphics.overlayProjection =
        OrthographicLH(static_cast<float>(settings.resolutionX), static_cast<float>(settings.resolutionY),
                       nearPlane, farPlane);

    WriteLog(false, L"done!\n");
    return S_OK_RESULT;
}
