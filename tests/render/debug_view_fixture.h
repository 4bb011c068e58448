// Test support for the debug view: every text drawn while a TextLog lives,
// and the fonts of the start-up step on the test's device for the readouts,
// released with the fixture.
#pragma once

#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "gfx/text.h"

struct DrawnText {
    std::wstring text;
    float size, x, y;
    uint32_t color, flags;
};

inline bool operator==(const DrawnText& a, const DrawnText& b)
{
    return a.text == b.text && a.size == b.size && a.x == b.x && a.y == b.y && a.color == b.color &&
           a.flags == b.flags;
}

inline std::ostream& operator<<(std::ostream& out, const DrawnText& t)
{
    return out << "\"" << std::string(t.text.begin(), t.text.end()) << "\" size " << t.size << " at (" << t.x
               << ", " << t.y << ") colour 0x" << std::hex << t.color << " flags 0x" << t.flags << std::dec;
}

struct TextLog {
    static std::vector<DrawnText>& Texts()
    {
        static std::vector<DrawnText> texts;
        return texts;
    }
    TextLog()
    {
        Texts().clear();
        SetTextDrawRecorder([](const FontWrapper*, std::wstring_view text, float size, float x, float y,
                               uint32_t color, uint32_t flags) {
            Texts().push_back({std::wstring(text), size, x, y, color, flags});
        });
    }
    ~TextLog() { SetTextDrawRecorder(nullptr); }
};

// The start-up font step on the test's device; the fonts go with the fixture.
struct StartupFonts {
    GraphicsContext& graphics;
    explicit StartupFonts(GraphicsContext& graphics) : graphics(graphics) { LoadFonts(graphics, false); }
    ~StartupFonts() { ReleaseFonts(graphics); }
};
