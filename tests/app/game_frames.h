// The whole game run in-process by the tests of tests/app: its frames as the
// main loop runs them, and its shut-down.
#pragma once

#include <cstdint>

#include "app/application.h"
#include "app/frame.h"
#include "app/startup.h"

// One pass of the main loop: the queued messages, the update, the frame
// drawn and presented.
inline void RunFrame()
{
    int32_t exitCode = 0;
    RunMessagePass(exitCode);
    UpdateFrame();
    DrawFrame();
    EndFrame();
}

// Shuts the game down as it does before it exits, unless the test already
// did: nothing stays loaded when the leak checker looks at exit.
inline void ShutDownUnlessDone()
{
    if (app.graphics.fontFactory != nullptr)
        ShutDownApplication();
}
