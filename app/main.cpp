// Process entry: the command line is ignored; the window is shown normally.
#include "app/frame.h"
#include "platform/system.h"

int main()
{
    // Before anything opens a file: log.txt must never become standard
    // output or error because the game was started with one of them closed.
    EnsureStandardStreamsOpen();
    constexpr int showNormal = 1;
    return RunGame(showNormal);
}
