// The scancode table, and SDL events turned into messages through the real
// SDL queue under the offscreen video driver.
#include "platform/messages.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Letters and digits are expected to map to their uppercase ASCII codes (A is 0x41, 0 is 0x30), F1
// to F24 to a run from 0x70 (F12 is 0x70 + 11 = 0x7B, F24 is 0x70 + 23 = 0x87), and keypad digits
// to 0x60 to 0x69; both Enter keys share 0x0D.
TEST(ScancodeTable, GivesUsLayoutVirtualKeys)
{
    struct Case {
        int scancode;
        uint16_t vKey;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 0x41},
        {SDL_SCANCODE_M, 0x4D},
        {SDL_SCANCODE_Z, 0x5A},
        {SDL_SCANCODE_0, 0x30},
        {SDL_SCANCODE_1, 0x31},
        {SDL_SCANCODE_9, 0x39},
        {SDL_SCANCODE_F1, 0x70},
        {SDL_SCANCODE_F10, 0x79},
        {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_F13, 0x7C},
        {SDL_SCANCODE_F24, 0x87},
        {SDL_SCANCODE_RETURN, 0x0D},
        {SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0x1B},
        {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_TAB, 0x09},
        {SDL_SCANCODE_SPACE, 0x20},
        {SDL_SCANCODE_CAPSLOCK, 0x14},
        {SDL_SCANCODE_LEFT, 0x25},
        {SDL_SCANCODE_UP, 0x26},
        {SDL_SCANCODE_RIGHT, 0x27},
        {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_INSERT, 0x2D},
        {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_HOME, 0x24},
        {SDL_SCANCODE_END, 0x23},
        {SDL_SCANCODE_PAGEUP, 0x21},
        {SDL_SCANCODE_PAGEDOWN, 0x22},
        {SDL_SCANCODE_PRINTSCREEN, 0x2C},
        {SDL_SCANCODE_SCROLLLOCK, 0x91},
        {SDL_SCANCODE_PAUSE, 0x13},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_KP_0, 0x60},
        {SDL_SCANCODE_KP_9, 0x69},
        {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
        {SDL_SCANCODE_KP_PLUS, 0x6B},
        {SDL_SCANCODE_KP_MINUS, 0x6D},
        {SDL_SCANCODE_KP_PERIOD, 0x6E},
        {SDL_SCANCODE_KP_DIVIDE, 0x6F},
        {SDL_SCANCODE_LSHIFT, 0xA0},
        {SDL_SCANCODE_RSHIFT, 0xA1},
        {SDL_SCANCODE_LCTRL, 0xA2},
        {SDL_SCANCODE_RCTRL, 0xA3},
        {SDL_SCANCODE_LALT, 0xA4},
        {SDL_SCANCODE_RALT, 0xA5},
        {SDL_SCANCODE_LGUI, 0x5B},
        {SDL_SCANCODE_RGUI, 0x5C},
        {SDL_SCANCODE_APPLICATION, 0x5D},
        {SDL_SCANCODE_GRAVE, 0xC0},
        {SDL_SCANCODE_MINUS, 0xBD},
        {SDL_SCANCODE_EQUALS, 0xBB},
        {SDL_SCANCODE_LEFTBRACKET, 0xDB},
        {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
        {SDL_SCANCODE_BACKSLASH, 0xDC},
        {SDL_SCANCODE_SEMICOLON, 0xBA},
        {SDL_SCANCODE_APOSTROPHE, 0xDE},
        {SDL_SCANCODE_COMMA, 0xBC},
        {SDL_SCANCODE_PERIOD, 0xBE},
        {SDL_SCANCODE_SLASH, 0xBF},
        {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
        // Keys with no virtual key, and values outside the scancode range.
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_MUTE, 0},
        {SDL_SCANCODE_AUDIONEXT, 0},
        {-1, 0},
        {SDL_NUM_SCANCODES, 0},
        {100000, 0},
    };
    // The last three cases fall below 0 or at or past SDL_NUM_SCANCODES, so a 0 result shows the
    // lookup checks its bounds instead of indexing past the table.
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.vKey) << "scancode " << c.scancode;
}

// A key counts as a system key when Alt is held, or when it is F10 or either Alt key itself; its
// neighbours F9 and F11, and Ctrl alone, do not count.
TEST(ScancodeTable, SystemKeysAreAltCombinationsF10AndAlt)
{
    struct Case {
        SDL_Scancode scancode;
        bool altHeld;
        bool system;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, false, false},    {SDL_SCANCODE_A, true, true},
        {SDL_SCANCODE_F4, false, false},   {SDL_SCANCODE_F4, true, true},
        {SDL_SCANCODE_F10, false, true},   {SDL_SCANCODE_F9, false, false},
        {SDL_SCANCODE_F11, false, false},  {SDL_SCANCODE_LALT, false, true},
        {SDL_SCANCODE_RALT, false, true},  {SDL_SCANCODE_LCTRL, false, false},
        {SDL_SCANCODE_LSHIFT, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSystemKey(c.scancode, c.altHeld), c.system)
            << "scancode " << int(c.scancode) << " alt " << c.altHeld;
}

// A hidden main window, an empty queue and an empty SDL queue; a window
// procedure that records what it is given and hands the rest to the
// default handling.
class MessageQueueTest : public testing::Test {
protected:
    // Only the window, message and wParam of each call are kept; lParam is passed on but not
    // recorded.
    struct ProcCall {
        PlatformWindow* window;
        uint32_t message;
        uint64_t wParam;
    };
    // Static because the window procedure is a plain function pointer with no way to reach the
    // fixture; SetUp empties it for each test.
    static std::vector<ProcCall> procCalls;

    static int64_t RecordingProc(PlatformWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
    {
        procCalls.push_back({window, message, wParam});
        // Forwarding to the default handling lets the close test see the window really destroyed
        // and WM_DESTROY sent after WM_CLOSE.
        return DefWindowProc(window, message, wParam, lParam);
    }

    void SetUp() override
    {
        ASSERT_TRUE(InitPlatform());
        WindowDesc desc;
        desc.width = 160;
        desc.height = 120;
        desc.visible = false;
        // The fixture's window is hidden, and a later test relies on it being the window left once
        // any visible one is gone.
        window = CreatePlatformWindow(desc);
        ASSERT_NE(window, nullptr);
        // Cleared before the procedure is installed, so no call from an earlier test is counted.
        procCalls.clear();
        SetWindowProc(&RecordingProc);
        // Pumping once and discarding the result empties both queues of anything left by creating
        // the window, so each test sees only the events it pushes.
        Drain();
    }

    void TearDown() override
    {
        // The recording procedure is unhooked first, so nothing sent while the queue is cleared or
        // the window destroyed lands in the log.
        SetWindowProc(nullptr);
        // Leftover messages would otherwise show up in the next test's first Drain.
        ClearMessageQueue();
        DestroyPlatformWindow(window);
    }

    // One frame's pump and everything the queue then holds.
    static std::vector<Message> Drain()
    {
        std::vector<Message> out;
        // One pump moves everything waiting in the SDL queue into the message queue; PeekMessage
        // then takes messages out one at a time until it reports none.
        PumpMessages();
        Message msg;
        while (PeekMessage(&msg))
            out.push_back(msg);
        return out;
    }

    static void PushKey(Uint32 type, SDL_Scancode scancode, Uint16 mod, Uint8 repeat)
    {
        // The event is value-initialised, so fields not set below, such as the key symbol and
        // window id, stay zero; only the scancode and modifiers are given.
        SDL_Event event{};
        event.type = type;
        // state is derived from the type, so a key-down is always pressed and a key-up released; a
        // non-zero repeat marks an auto-repeated key-down.
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        // A failed push makes this assertion return only from the helper; gtest still marks the
        // test failed.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void PushText(const char* utf8)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // Copying at most size - 1 bytes into the zeroed event keeps the text terminated even if
        // utf8 is too long and gets cut.
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    PlatformWindow* window = nullptr;
};

std::vector<MessageQueueTest::ProcCall> MessageQueueTest::procCalls;

// Bit 30 of lParam is expected to be set when the key was already down: on a repeat and on the
// key-up, not on the first press.
constexpr int64_t kWasDown = int64_t(1) << 30;

TEST_F(MessageQueueTest, KeyDownRepeatUpAndTextKeepTheirOrder)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, 0);
    PushText("a");
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, 1);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, KMOD_NONE, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_AUDIONEXT, KMOD_NONE, 0);  // no virtual key: nothing

    // Five pushed events give seven messages: two per key event (raw input, then the key message),
    // one WM_CHAR for the text, and none for the key with no virtual key.
    const std::vector<Message> got = Drain();
    struct Expect {
        uint32_t message;
        uint32_t rawType;  // for WM_INPUT
        uint32_t rawKind;  // raw keyboard message, for WM_INPUT
        uint64_t wParam;   // for the others
        bool wasDown;
    };
    const Expect expected[] = {
        {WM_INPUT, RIM_TYPEKEYBOARD, WM_KEYDOWN, 0, false},
        {WM_KEYDOWN, 0, 0, 0x41, false},
        {WM_CHAR, 0, 0, 'a', false},
        {WM_INPUT, RIM_TYPEKEYBOARD, WM_KEYDOWN, 0, false},
        {WM_KEYDOWN, 0, 0, 0x41, true},
        {WM_INPUT, RIM_TYPEKEYBOARD, WM_KEYUP, 0, false},
        {WM_KEYUP, 0, 0, 0x41, true},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].window, window);
        EXPECT_EQ(got[i].message, expected[i].message);
        if (expected[i].message == WM_INPUT) {
            EXPECT_EQ(got[i].raw.type, expected[i].rawType);
            // Every raw keyboard message, including the repeat and the key-up, is expected to
            // carry the virtual key 0x41.
            EXPECT_EQ(got[i].raw.keyboard.vKey, 0x41);
            EXPECT_EQ(got[i].raw.keyboard.message, expected[i].rawKind);
        } else {
            EXPECT_EQ(got[i].wParam, expected[i].wParam);
            // WM_CHAR's lParam is not checked; only key messages have their was-down bit compared.
            if (expected[i].message != WM_CHAR) {
                EXPECT_EQ((got[i].lParam & kWasDown) != 0, expected[i].wasDown);
            }
        }
    }
}

TEST_F(MessageQueueTest, AltCombinationsF10AndAltAreSystemKeysButAltGrTypesOrdinaryOnes)
{
    struct Case {
        SDL_Scancode scancode;
        Uint16 mod;
        const char* text;  // what the key types, after its key-down; null for nothing
        uint32_t down;
        uint32_t up;
        uint32_t character;  // the kind of the text's message
    };
    // Note the Ctrl plus right Alt case with no text still gives ordinary keys, while right Alt
    // with no text gives system keys.
    const Case cases[] = {
        {SDL_SCANCODE_LALT, KMOD_LALT, nullptr, WM_SYSKEYDOWN, WM_SYSKEYUP, 0},
        {SDL_SCANCODE_F4, KMOD_LALT, nullptr, WM_SYSKEYDOWN, WM_SYSKEYUP, 0},
        {SDL_SCANCODE_X, KMOD_LALT, "x", WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR},
        // Right Alt that types nothing (a US layout) is Alt.
        {SDL_SCANCODE_W, KMOD_RALT, nullptr, WM_SYSKEYDOWN, WM_SYSKEYUP, 0},
        {SDL_SCANCODE_F10, KMOD_NONE, nullptr, WM_SYSKEYDOWN, WM_SYSKEYUP, 0},
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, nullptr, WM_KEYDOWN, WM_KEYUP, 0},
        // Ctrl+Alt, and AltGr (right Alt or the Mode key) typing a character,
        // give ordinary keys: the euro sign and the brackets of a German layout.
        {SDL_SCANCODE_Q, Uint16(KMOD_LCTRL | KMOD_RALT), nullptr, WM_KEYDOWN, WM_KEYUP, 0},
        {SDL_SCANCODE_E, KMOD_RALT, "\xE2\x82\xAC", WM_KEYDOWN, WM_KEYUP, WM_CHAR},
        {SDL_SCANCODE_7, Uint16(KMOD_RALT | KMOD_MODE), "{", WM_KEYDOWN, WM_KEYUP, WM_CHAR},
        {SDL_SCANCODE_Q, KMOD_MODE, "@", WM_KEYDOWN, WM_KEYUP, WM_CHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scancode));
        PushKey(SDL_KEYDOWN, c.scancode, c.mod, 0);
        if (c.text != nullptr)
            PushText(c.text);
        PushKey(SDL_KEYUP, c.scancode, c.mod, 0);
        const std::vector<Message> got = Drain();
        // With text the order is raw down, down, char, raw up, up, so the key-up pair starts at
        // index 3 and there are 5 messages; without text it starts at 2 and there are 4.
        const size_t up = c.text != nullptr ? 3 : 2;
        ASSERT_EQ(got.size(), up + 2);
        // The raw message at index 0 already carries the system or ordinary kind, matching the key
        // message after it.
        EXPECT_EQ(got[0].raw.keyboard.message, c.down);
        EXPECT_EQ(got[1].message, c.down);
        EXPECT_EQ(got[1].wParam, VirtualKeyFromScancode(c.scancode));
        if (c.text != nullptr) {
            EXPECT_EQ(got[2].message, c.character);
        }
        EXPECT_EQ(got[up].raw.keyboard.message, c.up);
        EXPECT_EQ(got[up + 1].message, c.up);
    }
}

TEST_F(MessageQueueTest, TextBecomesUtf16UnitsAndControlKeysTheirCharacters)
{
    // U+1F600 lies above 0xFFFF and is expected as a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
    // high 0xD800 + (0xF600 >> 10) = 0xD83D, low 0xDC00 + (0xF600 & 0x3FF) = 0xDE00; the other two
    // fit in one unit each.
    PushText("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // e-acute, euro sign, U+1F600
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, KMOD_NONE, 0);
    // Escape and Ctrl+C are expected to make characters from the key-down alone, with no text
    // event: 0x1B, and 0x03, the code of C (0x43) less 0x40.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_C, KMOD_LCTRL, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F1, KMOD_NONE, 0);  // no character
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_Y, KMOD_NONE, 0);
    // The key-down for Y makes no character itself, so only the text event supplies the single 'y'
    // in the expected list.
    PushText("y");

    std::vector<uint64_t> characters;
    for (const Message& msg : Drain()) {
        if (msg.message == WM_CHAR)
            characters.push_back(msg.wParam);
    }
    // Only WM_CHAR wParams are collected; the key and raw input messages in between are ignored.
    const std::vector<uint64_t> expected = {0xE9, 0x20AC, 0xD83D, 0xDE00, 0x1B, 0x03, 'y'};
    EXPECT_EQ(characters, expected);
}

TEST_F(MessageQueueTest, MouseMotionButtonsAndWheelBecomeRawMouseInput)
{
    SDL_Event event{};
    // Relative motion is expected to arrive as lastX and lastY of a raw mouse message with no
    // button flags.
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = 7;
    event.motion.yrel = -3;
    SDL_PushEvent(&event);

    const struct {
        Uint32 type;
        Uint8 button;
    } buttons[] = {
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT},  {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT}, {SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1},    {SDL_MOUSEBUTTONUP, SDL_BUTTON_X2},
    };
    // X1 and X2 are expected to become raw buttons 4 and 5; each press or release gives one
    // message with one flag.
    for (const auto& b : buttons) {
        event = SDL_Event{};
        event.type = b.type;
        event.button.button = b.button;
        SDL_PushEvent(&event);
    }
    const struct {
        Sint32 y;
        Uint32 direction;
    } wheels[] = {
        {1, SDL_MOUSEWHEEL_NORMAL}, {-2, SDL_MOUSEWHEEL_NORMAL},   {1, SDL_MOUSEWHEEL_FLIPPED},
        {0, SDL_MOUSEWHEEL_NORMAL}, {1000, SDL_MOUSEWHEEL_NORMAL},
    };
    for (const auto& w : wheels) {
        event = SDL_Event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = w.y;
        // Every wheel event also scrolls one step sideways; only the one with y of 0 is expected
        // to post nothing, so sideways movement alone is dropped.
        event.wheel.x = 1;
        event.wheel.direction = w.direction;
        SDL_PushEvent(&event);
    }

    const std::vector<Message> got = Drain();
    struct Expect {
        uint16_t flags;
        int16_t data;
    };
    // Wheel data is 120 per vertical step: 1 gives 120, -2 gives -240, a flipped 1 gives -120, and
    // 1000 would be 120000, which saturates at 32767.
    const Expect expected[] = {
        {0, 0},
        {RI_MOUSE_LEFT_BUTTON_DOWN, 0},
        {RI_MOUSE_LEFT_BUTTON_UP, 0},
        {RI_MOUSE_RIGHT_BUTTON_DOWN, 0},
        {RI_MOUSE_MIDDLE_BUTTON_UP, 0},
        {RI_MOUSE_BUTTON_4_DOWN, 0},
        {RI_MOUSE_BUTTON_5_UP, 0},
        {RI_MOUSE_WHEEL, 120},
        {RI_MOUSE_WHEEL, -240},
        {RI_MOUSE_WHEEL, -120},
        // a horizontal-only scroll posts nothing; a huge one saturates
        {RI_MOUSE_WHEEL, 32767},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, WM_INPUT);
        EXPECT_EQ(got[i].raw.type, RIM_TYPEMOUSE);
        EXPECT_EQ(got[i].raw.mouse.buttonFlags, expected[i].flags);
        // buttonData is read back as int16_t so that downward scrolls compare as negative.
        EXPECT_EQ(int16_t(got[i].raw.mouse.buttonData), expected[i].data);
    }
    EXPECT_EQ(got[0].raw.mouse.lastX, 7);
    EXPECT_EQ(got[0].raw.mouse.lastY, -3);
}

TEST_F(MessageQueueTest, CloseBoxDestroysTheWindowOnceAndSendsDestroy)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    // Both the window's close event and SDL's quit are expected to become WM_CLOSE for the
    // fixture's window.
    SDL_PushEvent(&event);
    event = SDL_Event{};
    event.type = SDL_QUIT;  // SDL follows the last window's close with a quit
    SDL_PushEvent(&event);

    const std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    for (const Message& msg : got) {
        EXPECT_EQ(msg.message, WM_CLOSE);
        EXPECT_EQ(msg.window, window);
        // Each message goes through translation and dispatch as a message loop would handle it.
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    // The first WM_CLOSE reaches the default handling, which destroys the window.
    EXPECT_FALSE(PlatformWindowExists(window));

    std::vector<uint32_t> seen;
    for (const ProcCall& call : procCalls) {
        seen.push_back(call.message);
        EXPECT_EQ(call.window, window);
    }
    // The second WM_CLOSE still reaches the procedure, but no second WM_DESTROY follows, so the
    // window is destroyed only once.
    const std::vector<uint32_t> expected = {WM_CLOSE, WM_DESTROY, WM_CLOSE};
    EXPECT_EQ(seen, expected);
}

TEST_F(MessageQueueTest, HiddenHelperWindowsDoNotTakeTheMessages)
{
    // A quit event is posted as a WM_CLOSE to one window; this gives that window, or null when
    // anything other than exactly one message arrives.
    const auto closeTarget = [] {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
        const std::vector<Message> got = Drain();
        return got.size() == 1 ? got[0].window : nullptr;
    };
    WindowDesc desc;
    desc.width = 32;
    desc.height = 32;
    desc.visible = true;
    PlatformWindow* visible = CreatePlatformWindow(desc);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(closeTarget(), visible);

    desc.visible = false;
    // A hidden window created after the visible one does not take the close, nor does destroying
    // it move the close elsewhere.
    PlatformWindow* probe = CreatePlatformWindow(desc);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(closeTarget(), visible);
    DestroyPlatformWindow(probe);
    EXPECT_EQ(closeTarget(), visible);

    // Without the visible window the fixture's hidden one is the newest left.
    DestroyPlatformWindow(visible);
    // Once the visible window is gone, the close falls back to the fixture's hidden window.
    EXPECT_EQ(closeTarget(), window);
}

// Events from outside reach the queue only at the pump, behind what the
// program posted itself; between pumps the queue gives out only what it holds.
TEST_F(MessageQueueTest, EventsArriveAtThePumpBehindTheProgramsOwnMessages)
{
    Message posted;
    posted.message = WM_KEYDOWN;
    posted.wParam = 0x52;
    // The posted key message is only expected to come out after a pump, while the quit posted
    // after it is expected to be available at once.
    PostPlatformMessage(posted);
    PostQuitMessage(3);

    Message msg;
    ASSERT_TRUE(PeekMessage(&msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg)) << "the key waits for the pump";

    PostQuitMessage(4);
    // After the pump the quit posted second still comes out ahead of the key, which was waiting
    // from before.
    const std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_QUIT);
    EXPECT_EQ(got[0].wParam, 4u);
    EXPECT_EQ(got[1].wParam, 0x52u);

    // With no window procedure installed, dispatching returns 0 and nothing is recorded.
    SetWindowProc(nullptr);
    EXPECT_EQ(DispatchMessage(got[1]), 0);
    EXPECT_TRUE(procCalls.empty());
}

}  // namespace
