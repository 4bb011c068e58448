// Key records fed the way the game feeds them: SDL key and window events
// converted by the platform queue, every message handed to the input
// handler, the frame ended by EndInputFrame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace {

void PushKey(Uint32 type, SDL_Scancode scancode, Uint16 mod)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void PushFocusLost()
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void HandleQueue(Input& input)
{
    PumpMessages();
    Message msg;
    while (PeekMessage(&msg))
        HandleInputMessage(input, msg);
}

// Steps: 'W'/'w' W down/up, 'A'/'a' left Alt down/up (Alt is held for the
// keys in between), 'F' focus lost, 'E' end of frame; after each step the
// forward record (bound to W) must hold the state expected for it.
TEST(KeyboardFromQueue, EveryReleaseAndFocusLossBringsTheKeyUp)
{
    const struct {
        const char* what;
        std::string steps;
        std::vector<KeyState> expect;
    } cases[] = {
        {"W released while Alt is held", "WEAwEa", {Pressed, Held, Held, Released, Up, Up}},
        {"Alt released before W", "WEAaEwE", {Pressed, Held, Held, Held, Held, Released, Up}},
        {"W pressed and released with Alt held presses nothing", "AWwEa", {Up, Up, Up, Up, Up}},
        {"Alt+Tab away with W held", "WEAFE", {Pressed, Held, Held, Released, Up}},
        {"focus lost with W held", "WEFE", {Pressed, Held, Released, Up}},
        {"focus lost after the release changes nothing", "WwEFE", {Pressed, Pressed, Released, Released, Up}},
    };
    ASSERT_TRUE(InitPlatform());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.steps.size(), c.expect.size());
        // Keys left down by an earlier case come up first.
        ClearMessageQueue();
        PushFocusLost();
        HandleQueue(*std::make_unique<Input>());

        auto input = std::make_unique<Input>();
        BindConfiguredKeys(input->keyboard, Settings{});
        Uint16 mod = KMOD_NONE;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
            case 'W':
            case 'w':
                PushKey(c.steps[i] == 'W' ? SDL_KEYDOWN : SDL_KEYUP, SDL_SCANCODE_W, mod);
                break;
            case 'A':
                mod = KMOD_LALT;
                PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, mod);
                break;
            case 'a':
                PushKey(SDL_KEYUP, SDL_SCANCODE_LALT, mod);
                mod = KMOD_NONE;
                break;
            case 'F':
                PushFocusLost();
                break;
            case 'E':
                EndInputFrame(*input);
                break;
            default:
                FAIL() << "bad step";
            }
            HandleQueue(*input);
            EXPECT_EQ(input->keyboard.forward.state, c.expect[i])
                << "step " << i << " '" << c.steps[i] << "'";
        }
    }
}

}  // namespace
