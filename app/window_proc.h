// The main window's procedure: the quit on destruction and the debug views'
// keys F6, F7 and F8 (the other fixed keys, R, comma and period, act through
// the frame's intent). Runs inside DispatchMessage, never during the update
// or the drawing.
#pragma once

#include <cstdint>

struct PlatformWindow;

int64_t MainWindowProc(PlatformWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);
