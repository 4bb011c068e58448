/*
 * Handles the main window's messages. Destruction posts the quit. A key-down, unless the developer
 * console is open, may toggle the overlay, advance its page or toggle the physics debug view.
 * Every message, key-downs included, then goes to the default procedure.
 */
#include "app/window_proc.h"

#include "app/application.h"
#include "platform/messages.h"

namespace {

constexpr uint64_t VK_F6 = 0x75;
constexpr uint64_t VK_F7 = 0x76;
constexpr uint64_t VK_F8 = 0x77;

// The debug views' keys. R, comma and period reach the simulation and the
// camera through the intent (BuildIntent).
void HandleWindowKey(uint64_t virtualKey)
{
    switch (virtualKey) {
    case VK_F6:
        app.overlayVisible = !app.overlayVisible;
        break;
    case VK_F7:
        app.overlayPage += 1;
        // Pages run 0, 1, 2 and wrap: the step from 2 to 3 turns back to 0.
        if (app.overlayPage > 2) {
            app.overlayPage = 0;
        }
        break;
    case VK_F8:
        app.physicsDebugVisible = !app.physicsDebugVisible;
        break;
    default:
        break;
    }
}

}  // namespace

int64_t MainWindowProc(PlatformWindow* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        if (!app.devConsole.open) {
            HandleWindowKey(wParam);
        }
        return DefWindowProc(window, message, wParam, lParam);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}
