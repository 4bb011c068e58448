// The frame's intent from the devices: which keys, buttons and sticks make
// each part of it, what the open console silences, and the byte encoding.
#include "core/intent.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "input/input.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Default key bindings and pad 0 connected. The tests after the table change this input in place
// and rebuild the intent.
struct IntentFixture : ::testing::Test {
    std::unique_ptr<Input> input = std::make_unique<Input>();
    Gamepad& pad = input->gamepads[0];

    void SetUp() override
    {
        BindConfiguredKeys(input->keyboard, Settings{});
        MarkConnected(pad);
    }
};

// Each case sets some device states on a fresh input and expects the intent's
// move and buttons, with the console closed and open.
struct DeviceCase {
    const char* name;
    // A capture-free lambda, so it converts to this function pointer.
    void (*set)(Input& input);
    float forward, right;
    uint16_t buttons;        // console closed
    float forwardOpen, rightOpen;
    uint16_t buttonsOpen;    // console open
};

TEST_F(IntentFixture, DevicesMakeTheIntentAndTheOpenConsoleSilencesTheKeys)
{
    // Columns: name, setter, then forward, right and buttons with the console closed, then the
    // same three with it open.
    const DeviceCase cases[] = {
        {"forward held", [](Input& i) { i.keyboard.forward.state = Held; }, 1, 0, 0, 0, 0, 0},
        {"a key released this frame is still down", [](Input& i) { i.keyboard.backward.state = Released; },
         -1, 0, 0, 0, 0, 0},
        {"left and right cancel", [](Input& i) { i.keyboard.left.state = i.keyboard.right.state = Pressed; },
         0, 0, 0, 0, 0, 0},
        {"right and the stick add up",
         [](Input& i) {
             i.keyboard.right.state = Held;
             i.gamepads[0].leftStickX.delta = 0.5f;
             i.gamepads[0].leftStickY.delta = -0.25f;
         },
         -0.25f, 1.5f, 0, -0.25f, 0.5f, 0},
        {"a stick that is not finite is still", [](Input& i) { i.gamepads[0].leftStickX.delta = kNaN; }, 0, 0,
         0, 0, 0, 0},
        {"sprint key, and always", [](Input& i) { i.keyboard.sprint.state = Held; }, 0, 0, IntentSprint, 0, 0,
         IntentSprint},
        {"sprint on B", [](Input& i) { i.gamepads[0].buttonB.state = Pressed; }, 0, 0, IntentSprint, 0, 0,
         IntentSprint},
        {"jump key", [](Input& i) { i.keyboard.jump.state = Held; }, 0, 0, IntentJump, 0, 0, 0},
        {"jump on A", [](Input& i) { i.gamepads[0].buttonA.state = Released; }, 0, 0, IntentJump, 0, 0, 0},
        {"grab is a press of the action key", [](Input& i) { i.keyboard.action.state = Pressed; }, 0, 0,
         IntentGrab, 0, 0, 0},
        {"a held action key grabs nothing", [](Input& i) { i.keyboard.action.state = Held; }, 0, 0, 0, 0, 0, 0},
        {"grab on X", [](Input& i) { i.gamepads[0].buttonX.state = Pressed; }, 0, 0, IntentGrab, 0, 0, 0},
        {"throw on the left button", [](Input& i) { i.mouse.leftButton.state = Pressed; }, 0, 0, IntentThrow, 0,
         0, 0},
        {"throw on R1", [](Input& i) { i.gamepads[0].rightBumper.state = Pressed; }, 0, 0, IntentThrow, 0, 0, 0},
        {"R", [](Input& i) { i.resetKeyDowns = 2; }, 0, 0, IntentReset, 0, 0, 0},
        {"pause, Escape, console and snapshot presses go to the state machine and the shot",
         [](Input& i) {
             i.keyboard.pause.state = i.keyboard.escape.state = Pressed;
             i.keyboard.devConsole.state = i.keyboard.snapshot.state = Pressed;
         },
         0, 0, IntentPause | IntentQuit | IntentConsole | IntentScreenshot, 0, 0,
         IntentPause | IntentQuit | IntentConsole | IntentScreenshot},
        {"held, they are no press", [](Input& i) { i.keyboard.pause.state = i.keyboard.escape.state = Held; }, 0,
         0, 0, 0, 0, 0},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool open : {false, true}) {
            SCOPED_TRACE(open ? "console open" : "console closed");
            // A fresh Input for each case and console state, so one case's device states cannot
            // reach another's.
            auto fresh = std::make_unique<Input>();
            BindConfiguredKeys(fresh->keyboard, Settings{});
            MarkConnected(fresh->gamepads[0]);
            c.set(*fresh);
            // The heading argument passes through to the intent unchanged, as the last check
            // shows.
            const Intent intent = BuildIntent(*fresh, open, 0.25f);
            EXPECT_EQ(intent.moveForward, open ? c.forwardOpen : c.forward);
            EXPECT_EQ(intent.moveRight, open ? c.rightOpen : c.right);
            // IntentZoomDrag is masked out here because the next test covers it on its own.
            EXPECT_EQ(intent.buttons & ~IntentZoomDrag, open ? c.buttonsOpen : c.buttons);
            EXPECT_EQ(intent.heading, 0.25f);
        }
    }
}

// Vertical look motion zooms while the right button is anything but up or
// the left trigger is down; a disconnected pad's trigger does not count.
TEST_F(IntentFixture, ZoomDragFollowsTheRightButtonAndTheLeftTrigger)
{
    const KeyState states[] = {Unavailable, Up, Pressed, Held, Released};
    // The mouse button loop leaves out Unavailable. Only the pad trigger takes that state here.
    for (KeyState button : {Up, Pressed, Held, Released}) {
        for (KeyState trigger : states) {
            SCOPED_TRACE(testing::Message() << int(button) << "/" << int(trigger));
            input->mouse.rightButton.state = button;
            pad.leftTrigger.state = trigger;
            // The expected value uses the enum order: it assumes Pressed, Held and Released
            // compare above Up and Unavailable does not.
            const bool drag = button != Up || trigger > Up;
            EXPECT_EQ(Has(BuildIntent(*input, false, 0.0f), IntentZoomDrag), drag);
        }
    }
}

TEST_F(IntentFixture, AimFollowsAHeldMiddleButtonOrStickClick)
{
    const struct {
        KeyState middle, stickClick;
        bool aims;
    } cases[] = {{Held, Up, true}, {Up, Held, true}, {Pressed, Up, false}, {Released, Up, false}};
    for (const auto& c : cases) {
        input->mouse.middleButton.state = c.middle;
        pad.rightStick.state = c.stickClick;
        EXPECT_EQ(Has(BuildIntent(*input, false, 0.0f), IntentAim), c.aims);
        EXPECT_EQ(Has(BuildIntent(*input, true, 0.0f), IntentAim), c.aims) << "the console does not stop it";
    }
}

TEST_F(IntentFixture, LookAndFollowCarryTheFramesMotionAndSteps)
{
    input->mouse.x.delta = 12.0f;
    // Non-finite look values, NaN or infinity, come out as 0. Finite ones pass through.
    input->mouse.y.delta = kNaN;
    input->mouse.wheel.delta = -240.0f;
    pad.rightStickX.delta = 0.5f;
    pad.rightStickY.delta = std::numeric_limits<float>::infinity();
    // −300 comes out as −127, and with the console open follow is 0.
    input->followSteps = -300;
    const Intent intent = BuildIntent(*input, false, 0.0f);
    EXPECT_EQ(intent.lookX, 12.0f);
    EXPECT_EQ(intent.lookY, 0.0f);
    EXPECT_EQ(intent.zoomWheel, -240.0f);
    EXPECT_EQ(intent.padLookX, 0.5f);
    EXPECT_EQ(intent.padLookY, 0.0f);
    EXPECT_EQ(intent.follow, -127);
    EXPECT_EQ(BuildIntent(*input, true, 0.0f).follow, 0);
}

TEST(IntentBytes, RoundTripAndRefusal)
{
    Intent intent;
    intent.moveForward = -0.5f;
    intent.moveRight = 1.25f;
    intent.heading = -3.0f;
    intent.buttons = IntentSprint | IntentThrow | IntentZoomDrag;
    intent.lookX = 7.0f;
    intent.lookY = -0.0f;
    intent.padLookX = 0.1f;
    intent.padLookY = -1.0f;
    intent.zoomWheel = 120.0f;
    intent.follow = -2;
    std::vector<uint8_t> bytes;
    // Encoding always yields kEncodedIntentBytes bytes, whatever the values.
    EncodeIntent(intent, bytes);
    ASSERT_EQ(bytes.size(), kEncodedIntentBytes);
    Intent back;
    ASSERT_TRUE(DecodeIntent(bytes.data(), bytes.size(), back));
    std::vector<uint8_t> again;
    EncodeIntent(back, again);
    // Identical bytes after decoding and re-encoding show every field round-trips bit for bit,
    // including the −0.0 in lookY.
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back.follow, -2);
    EXPECT_TRUE(std::signbit(back.lookY));

    // Input that is one byte short is refused.
    EXPECT_FALSE(DecodeIntent(bytes.data(), bytes.size() - 1, back));
    std::vector<uint8_t> unknownButton = bytes;
    unknownButton[13] = 0x80;  // the buttons' high byte
    EXPECT_FALSE(DecodeIntent(unknownButton.data(), unknownButton.size(), back));
    std::vector<uint8_t> notFinite = bytes;
    notFinite[3] = 0x7F;  // moveForward's exponent all ones: infinity or NaN
    notFinite[2] = 0xC0;
    EXPECT_FALSE(DecodeIntent(notFinite.data(), notFinite.size(), back));
    // back held the decoded values before both refusals, so re-encoding it to the same bytes shows
    // the refusals wrote nothing.
    std::vector<uint8_t> unchanged;
    EncodeIntent(back, unchanged);
    EXPECT_EQ(unchanged, bytes) << "a refused decode leaves the intent as it was";
}

}  // namespace
