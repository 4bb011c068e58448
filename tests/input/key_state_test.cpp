// The four edge-state rules over every state, and the construction of the
// keyboard and mouse records.
#include "input/input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row per starting state, giving the state each of the four rules leaves when applied alone to
// a fresh record in that state.
struct RuleCase {
    KeyState from;
    KeyState afterPress;
    KeyState afterRelease;
    KeyState afterPadRelease;
    KeyState afterAdvance;
};

// Up and Released differ only under the pad release: a pad release of Up leaves Up, while a plain
// release of Up gives Released. Held goes to Released under either release rule.
TEST(KeyStateRules, EveryRuleFromEveryState)
{
    // A release of a Pressed record is kept back (the state stays Pressed);
    // ReleaseKeptBack below follows it to the end of the frame.
    const RuleCase cases[] = {
        {Unavailable, Unavailable, Unavailable, Unavailable, Unavailable},
        {Up, Pressed, Released, Up, Up},
        {Pressed, Pressed, Pressed, Pressed, Held},
        {Held, Held, Released, Released, Held},
        {Released, Pressed, Released, Released, Up},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        InputButton button;
        button.state = c.from;
        PressButton(button);
        EXPECT_EQ(button.state, c.afterPress);
        EXPECT_FALSE(button.releasePending);
        // The record is reset before each rule so that the releasePending left by one rule cannot
        // carry into the next.
        button = InputButton{};
        button.state = c.from;
        ReleaseButton(button);
        EXPECT_EQ(button.state, c.afterRelease);
        // Only a release of a Pressed record is kept back. A release of Held goes straight to
        // Released with no pending flag.
        EXPECT_EQ(button.releasePending, c.from == Pressed);
        button = InputButton{};
        button.state = c.from;
        PadReleaseButton(button);
        EXPECT_EQ(button.state, c.afterPadRelease);
        EXPECT_EQ(button.releasePending, c.from == Pressed);
        button = InputButton{};
        button.state = c.from;
        AdvanceButton(button);
        EXPECT_EQ(button.state, c.afterAdvance);
    }
}

// A quick tap (press and release inside one frame) is Pressed for that frame
// and Released for the next, whichever release rule ends it; a press after
// the release takes the release back.
TEST(KeyStateRules, ReleaseKeptBack)
{
    // Each step that acts is checked against the next entry of expect, so the list has one state
    // per letter and none for a space.
    const struct {
        const char* what;
        const char* steps;  // P press, R release, r pad release, E end of frame
        std::vector<KeyState> expect;
    } cases[] = {
        {"tap", "PRE E", {Pressed, Pressed, Released, Up}},
        {"pad tap", "PrE E", {Pressed, Pressed, Released, Up}},
        {"tap, press again", "PRPE", {Pressed, Pressed, Pressed, Held}},
        {"tap, press again, release again", "PRPRE E", {Pressed, Pressed, Pressed, Pressed, Released, Up}},
        {"release of a held key, then a tap", "PERPRE E",
         {Pressed, Held, Released, Pressed, Pressed, Released, Up}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputButton button;
        size_t seen = 0;
        // Trace of "PRE E": P gives Pressed, R keeps Pressed (the release is kept back), E gives
        // Released, the space is skipped, and the last E gives Up.
        for (const char* step = c.steps; *step != 0; ++step) {
            switch (*step) {
            case 'P': PressButton(button); break;
            case 'R': ReleaseButton(button); break;
            case 'r': PadReleaseButton(button); break;
            case 'E': AdvanceButton(button); break;
            // The continue skips both the check and the increment of seen, so a space takes no
            // entry from expect.
            default: continue;  // a space: no step
            }
            // Stops the case before expect is indexed past its end when steps holds more acting
            // letters than expected states.
            ASSERT_LT(seen, c.expect.size());
            EXPECT_EQ(button.state, c.expect[seen]) << "step " << seen;
            ++seen;
        }
        // Catches a steps string with fewer acting letters than expected states, which would
        // otherwise leave entries unchecked.
        EXPECT_EQ(seen, c.expect.size());
    }
}

// Released still counts as down, like Pressed and Held. Only Unavailable and Up are not down.
TEST(KeyStateRules, DownMeansAboveUpIncludingReleased)
{
    const struct {
        KeyState state;
        bool down;
    } cases[] = {{Unavailable, false}, {Up, false}, {Pressed, true}, {Held, true}, {Released, true}};
    for (const auto& c : cases) {
        InputButton button;
        button.state = c.state;
        EXPECT_EQ(IsDown(button), c.down) << static_cast<int>(c.state);
    }
}

TEST(KeyStateRules, BindKeepsLowBitsAndLeavesStateAlone)
{
    InputButton button;
    button.state = Held;
    // 0x12345 keeps only its low 16 bits, 0x2345, while state and downCode are left as they were.
    BindButton(button, 0x12345u, "name");
    EXPECT_EQ(button.code, 0x2345);
    EXPECT_EQ(button.name, "name");
    EXPECT_EQ(button.state, Held);
    EXPECT_EQ(button.downCode, 0);
}

TEST(KeyboardRecords, FixedKeysNamedAndBoundKeysEmptyAtConstruction)
{
    Keyboard keyboard;
    const InputButton* expectedOrder[16] = {
        &keyboard.enter,   &keyboard.escape,  &keyboard.leftShift,  &keyboard.leftCtrl,
        &keyboard.leftAlt, &keyboard.space,   &keyboard.devConsole, &keyboard.snapshot,
        &keyboard.pause,   &keyboard.forward, &keyboard.backward,   &keyboard.left,
        &keyboard.right,   &keyboard.sprint,  &keyboard.jump,       &keyboard.action};
    // buttons lists the sixteen records in declaration order, all Up with downCode 0 at
    // construction.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(keyboard.buttons[i], expectedOrder[i]) << i;
        EXPECT_EQ(keyboard.buttons[i]->state, Up) << i;
        EXPECT_EQ(keyboard.buttons[i]->downCode, 0) << i;
    }
    const struct {
        const InputButton& record;
        uint16_t code;
        const char* name;
    } fixed[] = {
        {keyboard.enter, 0x0D, "Enter"},          {keyboard.escape, 0x1B, "Esc"},
        {keyboard.leftShift, 0xA0, "Left Shift"}, {keyboard.leftCtrl, 0xA2, "Left Ctrl"},
        {keyboard.leftAlt, 0xA4, "Left Alt"},     {keyboard.space, 0x20, "Space"},
    };
    for (const auto& f : fixed) {
        EXPECT_EQ(f.record.code, f.code);
        EXPECT_EQ(f.record.name, f.name);
    }
    // Entries 6 to 15 (devConsole through action) have no code or name until they are bound.
    for (size_t i = 6; i < 16; ++i) {
        EXPECT_EQ(keyboard.buttons[i]->code, 0) << i;
        EXPECT_TRUE(keyboard.buttons[i]->name.empty()) << i;
    }
}

// Each button has a down flag and a code flag one bit above it. Right's flags (0x0004, 0x0008) sit
// below middle's (0x0010, 0x0020), yet buttons is still ordered left, middle, right.
TEST(MouseRecords, ButtonsCarryRawFlagsInLeftMiddleRightOrder)
{
    Mouse mouse;
    const struct {
        const InputButton* record;
        uint16_t code;
        uint16_t downCode;
        const char* name;
    } expected[3] = {
        {&mouse.leftButton, 0x0002, 0x0001, "Left Mouse Button"},
        {&mouse.middleButton, 0x0020, 0x0010, "Middle Mouse Button"},
        {&mouse.rightButton, 0x0008, 0x0004, "Right Mouse Button"},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mouse.buttons[i], expected[i].record);
        EXPECT_EQ(mouse.buttons[i]->code, expected[i].code);
        EXPECT_EQ(mouse.buttons[i]->downCode, expected[i].downCode);
        EXPECT_EQ(mouse.buttons[i]->name, expected[i].name);
        EXPECT_EQ(mouse.buttons[i]->state, Up);
    }
    // The position total and the wheel delta both start at zero.
    EXPECT_EQ(mouse.x.total, 0.0f);
    EXPECT_EQ(mouse.wheel.delta, 0.0f);
}

}  // namespace
