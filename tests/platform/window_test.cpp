// Window, GL context and display queries under the offscreen video driver.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using GetStringFn = const unsigned char* (*)(unsigned int);
// Passed to the looked-up glGetString; the version string it returns must begin with '3' or
// higher, so the context must report major version 3 or later.
constexpr unsigned int kGlVersion = 0x1F02;

// Every test here runs after InitPlatform has succeeded; a fatal failure in SetUp stops the test
// before its body runs.
class WindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitPlatform()); }
};

TEST_F(WindowTest, HiddenWindowGetsCurrentCoreContextAndSurvivesDestroy)
{
    WindowDesc desc;
    desc.width = 320;
    desc.height = 200;
    desc.visible = false;
    PlatformWindow* window = CreatePlatformWindow(desc);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PlatformWindowExists(window));

    int32_t width = 0, height = 0;
    GetWindowDrawableSize(window, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);

    // No make-current call follows, so glGetString answering at all shows that CreateGLContext
    // leaves the new context current.
    PlatformGLContext* context = CreateGLContext(window);
    ASSERT_NE(context, nullptr);
    auto getString = reinterpret_cast<GetStringFn>(GetGLProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(kGlVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(version[0], '3') << version;
    SetSwapInterval(0);
    SwapWindowBuffers(window);

    // Destroyed while the context lives: the handle reports it gone, queries
    // answer zero and presenting is a no-op, but GL still answers.
    DestroyPlatformWindow(window);
    EXPECT_FALSE(PlatformWindowExists(window));
    GetWindowDrawableSize(window, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    SwapWindowBuffers(window);
    EXPECT_NE(getString(kGlVersion), nullptr);
    DestroyGLContext(context);
    // Destroying an already destroyed handle a second time must be harmless and leave it reported
    // as gone.
    DestroyPlatformWindow(window);
    EXPECT_FALSE(PlatformWindowExists(window));
}

TEST_F(WindowTest, RefusesSizesNoWindowCanHave)
{
    // Zero, negative, above 32767 (40000) and the largest int32 value: each side is checked on its
    // own, so one bad side is enough to refuse.
    const int32_t sizes[][2] = {{0, 100}, {100, 0}, {-5, 100}, {100, -1}, {40000, 100}, {100, 2147483647}};
    for (const auto& size : sizes) {
        WindowDesc desc;
        desc.width = size[0];
        desc.height = size[1];
        desc.visible = false;
        // The caller that asks for the reason gets it, with the largest side;
        // nothing goes to standard error then.
        std::string failure;
        testing::internal::CaptureStderr();
        // With a failure string passed in, the reason is written there, not to standard error.
        EXPECT_EQ(CreatePlatformWindow(desc, &failure), nullptr) << size[0] << "x" << size[1];
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(failure, "each side must be 1 to 32767 pixels") << size[0] << "x" << size[1];
        // Without it, the reason goes to standard error.
        testing::internal::CaptureStderr();
        // The same request without the out parameter must print the reason, prefixed, to standard
        // error instead.
        EXPECT_EQ(CreatePlatformWindow(desc), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "SDL could not create the window: each side must be 1 to 32767 pixels\n");
    }
}

TEST_F(WindowTest, UnknownHandlesAreNotWindows)
{
    EXPECT_FALSE(PlatformWindowExists(nullptr));
    int stackValue = 0;
    // The address of a local int is never a window, so the existence check must answer false for a
    // pointer it did not hand out.
    EXPECT_FALSE(PlatformWindowExists(reinterpret_cast<PlatformWindow*>(&stackValue)));
}

TEST_F(WindowTest, DesktopAndModesDescribeDisplayZero)
{
    // The desktop of display zero starts at the origin, so right and bottom are its width and
    // height.
    const DesktopRect rect = GetDesktopRect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_GT(rect.right, 0);
    EXPECT_GT(rect.bottom, 0);

    std::vector<DisplayMode> modes;
    ASSERT_TRUE(GetDisplayModes(modes));
    ASSERT_FALSE(modes.empty());
    for (const DisplayMode& mode : modes) {
        EXPECT_GT(mode.width, 0u);
        EXPECT_GT(mode.height, 0u);
        // The denominator must be 1 for every listed mode.
        EXPECT_EQ(mode.refreshDenominator, 1u);
    }
}

TEST_F(WindowTest, CursorConfinementOffscreenIsHarmless)
{
    WindowDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.visible = false;
    PlatformWindow* window = CreatePlatformWindow(desc);
    ASSERT_NE(window, nullptr);
    // Confining with a null window must be a no-op, and showing then hiding must leave the window
    // and its 64 by 64 drawable size unchanged.
    HideAndConfineCursor(window);
    HideAndConfineCursor(nullptr);
    ShowPlatformWindow(window, 1);
    ShowPlatformWindow(window, 0);
    // The window still answers as before.
    EXPECT_TRUE(PlatformWindowExists(window));
    int32_t width = 0, height = 0;
    GetWindowDrawableSize(window, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    DestroyPlatformWindow(window);
    EXPECT_FALSE(PlatformWindowExists(window));
}

}  // namespace
