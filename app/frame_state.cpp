#include "app/frame_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "console/dev_console.h"
#include "platform/messages.h"
#include "platform/window.h"

void TickFrameClock(FrameClock& clock, double clockReading)
{
    clock.previousReading = clock.currentReading;
    clock.currentReading = clockReading;
    clock.framesThisInterval += 1;

    const double elapsed = clock.currentReading - clock.previousReading;
    // A clock that stood still for weeks (a stopped process, a replayed
    // recording of one) must not overflow the whole-millisecond count.
    const double limit = double(std::numeric_limits<int32_t>::max());
    const int32_t wholeMilliseconds = static_cast<int32_t>(std::clamp(elapsed, -limit, limit));
    clock.frameSeconds = std::abs(static_cast<double>(wholeMilliseconds)) / 1000.0;

    if (clock.currentReading >= clock.intervalStart + FrameClock::intervalLength) {
        const double overshoot =
            (clock.currentReading - (clock.intervalStart + FrameClock::intervalLength)) / elapsed;
        clock.currentFps = static_cast<float>(clock.framesThisInterval) - static_cast<float>(overshoot);
        clock.framesThisInterval = 0;
        clock.intervalStart += FrameClock::intervalLength;
        if (clock.currentFps > clock.maxFps) {
            clock.maxFps = clock.currentFps;
        }
    }
}

namespace {

// Escape while playing: quits at once in Debug mode, otherwise asks first.
void LeavePlay(GameState& state, bool debug)
{
    if (debug) {
        PostQuitMessage(0);
    } else {
        state = QuitConfirm;
    }
}

}  // namespace

void UpdateGameState(GameState& state, const Intent& intent, DevConsole& console, bool debug)
{
    const bool consoleClosed = !console.open;
    const bool escape = Has(intent, IntentQuit) && consoleClosed;
    const bool pause = Has(intent, IntentPause) && consoleClosed;

    switch (state) {
    case Running:
        if (escape) {
            LeavePlay(state, debug);
        } else if (pause) {
            state = Paused;
        }
        break;
    case Paused:
        if (escape) {
            LeavePlay(state, debug);
        } else if (pause) {
            state = Running;
        }
        break;
    case QuitConfirm:
        if (escape) {
            PostQuitMessage(0);
        }
        break;
    default:
        break;
    }

    if (Has(intent, IntentConsole) && console.enabled) {
        console.open = !console.open;
        // The console key may be a dead key (^ on a German layout): its pending
        // accent would change or swallow the first letter typed into the console.
        if (console.open)
            ResetTextInput();
    }
}

Intent SharedWorldIntent(const Intent& intent, GameState localState, bool consoleOpen)
{
    Intent shared = intent;
    if (localState == QuitConfirm) {
        shared = Intent{};
        shared.heading = intent.heading;
    }
    if (consoleOpen)
        shared.buttons &= uint16_t(~IntentPause);
    return shared;
}
