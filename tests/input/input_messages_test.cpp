// Keyboard and mouse driven through HandleInputMessage and EndInputFrame, the
// way the frame loop drives them.
#include "input/input.h"

#include "core/fatal_error.h"
#include "core/log.h"
#include "support/message_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// With the defaults this is a motionless event with no button flags. dx and dy go into lastX and
// lastY, which the mouse adds to its axis totals.
Message RawMouseEvent(uint16_t flags, uint16_t data = 0, int32_t dx = 0, int32_t dy = 0)
{
    Message msg;
    msg.message = WM_INPUT;
    msg.raw.type = RIM_TYPEMOUSE;
    msg.raw.mouse.buttonFlags = flags;
    msg.raw.mouse.buttonData = data;
    msg.raw.mouse.lastX = dx;
    msg.raw.mouse.lastY = dy;
    return msg;
}

// One step of a key sequence: 'D' key down, 'U' key up, 'd' system key down,
// 'u' system key up, 'E' end of frame; then the state expected afterwards.
struct Step {
    // One of 'D', 'U', 'd', 'u' or 'E'. Anything else fails the test.
    char op;
    KeyState expect;
};

struct SequenceCase {
    const char* what;
    std::vector<Step> steps;
};

TEST(KeyboardMessages, EdgeSequences)
{
    // Read each case left to right: a key-up inside the press frame keeps Pressed until the frame
    // ends, then Released. A key-up on a key that is already Up still reads Released. Auto-repeat
    // downs never restart Pressed.
    const SequenceCase cases[] = {
        {"tap within one frame", {{'D', Pressed}, {'U', Pressed}, {'E', Released}, {'E', Up}}},
        {"release of a key that is up", {{'U', Released}, {'E', Up}, {'E', Up}}},
        {"hold with auto-repeat",
         {{'D', Pressed}, {'D', Pressed}, {'E', Held}, {'D', Held}, {'E', Held}, {'U', Released}, {'E', Up}}},
        {"release then press in one frame",
         {{'D', Pressed}, {'E', Held}, {'U', Released}, {'D', Pressed}, {'E', Held}}},
        {"a system key-down presses nothing, its key-up leaves an up record up",
         {{'d', Up}, {'u', Up}, {'E', Up}, {'d', Up}, {'D', Pressed}, {'E', Held}, {'d', Held}}},
        {"a key released as a system key (Alt pressed meanwhile) goes up",
         {{'D', Pressed}, {'E', Held}, {'u', Released}, {'E', Up}}},
        {"a system key-up within the press frame ends the press a frame later",
         {{'D', Pressed}, {'u', Pressed}, {'E', Released}, {'E', Up}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh Input. The default bindings give the forward record code 0x57,
        // which every step's message uses.
        auto input = std::make_unique<Input>();
        BindConfiguredKeys(input->keyboard, Settings{});
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            switch (step.op) {
            case 'D':
                HandleInputMessage(*input, RawKeyMessage(0x57, WM_KEYDOWN));
                break;
            case 'U':
                HandleInputMessage(*input, RawKeyMessage(0x57, WM_KEYUP));
                break;
            case 'd':
                HandleInputMessage(*input, RawKeyMessage(0x57, WM_SYSKEYDOWN));
                break;
            case 'u':
                HandleInputMessage(*input, RawKeyMessage(0x57, WM_SYSKEYUP));
                break;
            case 'E':
                EndInputFrame(*input);
                break;
            default:
                // FAIL returns from the whole test function, so a bad op also skips the cases
                // after it.
                FAIL() << "bad step";
            }
            EXPECT_EQ(input->keyboard.forward.state, step.expect) << "step " << i << " '" << step.op << "'";
        }
    }
}

TEST(KeyboardMessages, OnlyRecordsWithTheCodeChangeAndSharedCodesChangeTogether)
{
    auto input = std::make_unique<Input>();
    Settings settings;
    // forward and jump are both bound to 0x57, so one key message must reach both records.
    settings.kJump = 0x57;  // same key as forward
    BindConfiguredKeys(input->keyboard, settings);

    HandleInputMessage(*input, RawKeyMessage(0x57, WM_KEYDOWN));
    // Every keyboard record is checked. Only the two bound to 0x57 may leave Up.
    for (InputButton* button : input->keyboard.buttons) {
        const bool shared = button == &input->keyboard.forward || button == &input->keyboard.jump;
        EXPECT_EQ(button->state, shared ? Pressed : Up) << button->name;
    }
    // Ending the frame first puts both records at Held, so the key-up below takes them to
    // Released.
    EndInputFrame(*input);
    HandleInputMessage(*input, RawKeyMessage(0x57, WM_KEYUP));
    EXPECT_EQ(input->keyboard.forward.state, Released);
    EXPECT_EQ(input->keyboard.jump.state, Released);

    // The default sprint binding shares its code with the fixed left Shift record.
    HandleInputMessage(*input, RawKeyMessage(0xA0, WM_KEYDOWN));
    EXPECT_EQ(input->keyboard.sprint.state, Pressed);
    EXPECT_EQ(input->keyboard.leftShift.state, Pressed);
    EXPECT_EQ(input->keyboard.escape.state, Up);
}

TEST(KeyboardMessages, CodeZeroNeverReachesUnboundRecords)
{
    auto input = std::make_unique<Input>();
    // Before any binding, code 0 does not press the records that hold code 0.
    HandleInputMessage(*input, RawKeyMessage(0, WM_KEYDOWN));
    for (InputButton* button : input->keyboard.buttons) {
        EXPECT_EQ(button->state, Up) << button->name;
    }
    Settings settings;
    settings.kPause = 0x10000;  // binds code 0
    BindConfiguredKeys(input->keyboard, settings);
    // Even a binding that resolves to code 0 does not fire on a code-0 message.
    HandleInputMessage(*input, RawKeyMessage(0, WM_KEYDOWN));
    EXPECT_EQ(input->keyboard.pause.state, Up);
}

TEST(KeyboardMessages, F10BindingNeverFiresBecauseItIsASystemKey)
{
    auto input = std::make_unique<Input>();
    Settings settings;
    settings.kAction = 0x79;
    BindConfiguredKeys(input->keyboard, settings);
    // A system key-down never presses anything. A system key-up on a record that is Up leaves it
    // Up, so the record never moves.
    HandleInputMessage(*input, RawKeyMessage(0x79, WM_SYSKEYDOWN));
    HandleInputMessage(*input, RawKeyMessage(0x79, WM_SYSKEYUP));
    EXPECT_EQ(input->keyboard.action.state, Up);
}

TEST(KeyboardMessages, KeyDownEchoesTheCodeIntoTheMessageBuffer)
{
    auto input = std::make_unique<Input>();
    const struct {
        uint64_t vKey;
        const wchar_t* text;
    } cases[] = {{0x57, L" 0x57"}, {0x08, L" 0x08"}, {0xC0, L" 0xC0"}};
    // Each key-down writes a space, "0x" and two uppercase hex digits. The buffer is overwritten,
    // not appended to, so each case sees only its own code.
    for (const auto& c : cases) {
        Message msg;
        msg.message = WM_KEYDOWN;
        msg.wParam = c.vKey;
        // Key-down handling returns 0 whatever the code.
        EXPECT_EQ(HandleInputMessage(*input, msg), 0);
        EXPECT_EQ(std::wstring(messageBuffer), c.text);
    }
    // The legacy key-down only echoes; key records follow raw input alone.
    EXPECT_EQ(input->keyboard.escape.state, Up);
}

TEST(MouseMessages, ButtonFlags)
{
    const struct {
        const char* what;
        uint16_t flags;
        KeyState left, middle, right;
    } cases[] = {
        {"left down", 0x0001, Pressed, Up, Up},
        {"left up", 0x0002, Released, Up, Up},
        {"left down and up in one event", 0x0003, Pressed, Up, Up},
        {"middle down", 0x0010, Up, Pressed, Up},
        {"right down", 0x0004, Up, Up, Pressed},
        {"right up", 0x0008, Up, Up, Released},
        {"all three down", 0x0015, Pressed, Pressed, Pressed},
        {"side buttons and horizontal wheel ignored", 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0800, Up, Up, Up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Input per case, so one case's states do not carry into the next.
        auto input = std::make_unique<Input>();
        HandleInputMessage(*input, RawMouseEvent(c.flags));
        EXPECT_EQ(input->mouse.leftButton.state, c.left);
        EXPECT_EQ(input->mouse.middleButton.state, c.middle);
        EXPECT_EQ(input->mouse.rightButton.state, c.right);
    }
}

TEST(MouseMessages, HeldButtonStaysHeldWhenAnEventCarriesBothFlags)
{
    auto input = std::make_unique<Input>();
    HandleInputMessage(*input, RawMouseEvent(RI_MOUSE_MIDDLE_BUTTON_DOWN));
    EndInputFrame(*input);
    // For a Held button, an event with both its down and up flags leaves it Held. Only a lone up
    // flag below releases it.
    HandleInputMessage(*input, RawMouseEvent(RI_MOUSE_MIDDLE_BUTTON_DOWN | RI_MOUSE_MIDDLE_BUTTON_UP));
    EXPECT_EQ(input->mouse.middleButton.state, Held);
    HandleInputMessage(*input, RawMouseEvent(RI_MOUSE_MIDDLE_BUTTON_UP));
    EXPECT_EQ(input->mouse.middleButton.state, Released);
    EndInputFrame(*input);
    EXPECT_EQ(input->mouse.middleButton.state, Up);
}

TEST(MouseMessages, MotionReachesDeltaOnlyAtTheEndOfTheFrame)
{
    auto input = std::make_unique<Input>();
    Mouse& mouse = input->mouse;
    // Totals grow as events arrive: x = 5 − 2 = 3 and y = −7 + 3 = −4. Delta stays 0 until the
    // frame ends.
    HandleInputMessage(*input, RawMouseEvent(0, 0, 5, -7));
    HandleInputMessage(*input, RawMouseEvent(0, 0, -2, 3));
    EXPECT_EQ(mouse.x.total, 3.0f);
    EXPECT_EQ(mouse.y.total, -4.0f);
    EXPECT_EQ(mouse.x.delta, 0.0f);

    EndInputFrame(*input);
    EXPECT_EQ(mouse.x.delta, 3.0f);
    EXPECT_EQ(mouse.y.delta, -4.0f);

    // A frame with no events sets the deltas to 0 but leaves the accumulated totals alone.
    EndInputFrame(*input);  // no motion: deltas fall to 0, totals stay
    EXPECT_EQ(mouse.x.delta, 0.0f);
    EXPECT_EQ(mouse.y.delta, 0.0f);
    EXPECT_EQ(mouse.x.total, 3.0f);
    EXPECT_EQ(mouse.y.total, -4.0f);

    HandleInputMessage(*input, RawMouseEvent(0, 0, 10, 0));
    EndInputFrame(*input);
    EXPECT_EQ(mouse.x.total, 13.0f);
    EXPECT_EQ(mouse.x.delta, 10.0f);
}

TEST(MouseMessages, WheelNotchesAreSigned16BitAndNeedTheWheelFlag)
{
    const struct {
        uint16_t flags;
        uint16_t data;
        float delta;
    } cases[] = {
        {RI_MOUSE_WHEEL, 120, 120.0f},          {RI_MOUSE_WHEEL, 0xFF88, -120.0f},  // -120 as 16 bits
        {RI_MOUSE_WHEEL, 0x8000, -32768.0f},    {RI_MOUSE_WHEEL | RI_MOUSE_LEFT_BUTTON_DOWN, 240, 240.0f},
        {RI_MOUSE_LEFT_BUTTON_DOWN, 120, 0.0f},  // data without the flag is no wheel motion
    };
    for (const auto& c : cases) {
        auto input = std::make_unique<Input>();
        HandleInputMessage(*input, RawMouseEvent(c.flags, c.data));
        // Wheel motion reaches delta only at the end of the frame, as pointer motion does.
        EXPECT_EQ(input->mouse.wheel.delta, 0.0f);
        EndInputFrame(*input);
        EXPECT_EQ(input->mouse.wheel.delta, c.delta) << c.data;
        EndInputFrame(*input);
        EXPECT_EQ(input->mouse.wheel.delta, 0.0f);
        // After one event, total equals that event's signed value, or 0 when the wheel flag was
        // absent.
        EXPECT_EQ(input->mouse.wheel.total, c.delta);
    }
}

TEST(MouseMessages, UnknownRawTypeAndOtherMessagesChangeNothing)
{
    auto input = std::make_unique<Input>();
    Message msg = RawMouseEvent(RI_MOUSE_LEFT_BUTTON_DOWN, 0, 4, 4);
    // An unknown raw type is ignored and still returns 0.
    msg.raw.type = 7;
    EXPECT_EQ(HandleInputMessage(*input, msg), 0);
    msg.raw.type = RIM_TYPEMOUSE;
    // A WM_CHAR message carrying a mouse payload is not treated as raw input either.
    msg.message = WM_CHAR;
    EXPECT_EQ(HandleInputMessage(*input, msg), 0);
    EXPECT_EQ(input->mouse.leftButton.state, Up);
    EXPECT_EQ(input->mouse.x.total, 0.0f);
}

}  // namespace
