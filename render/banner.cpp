// The state banner pass.

#include "render/banner.h"

#include <cmath>
#include <string>

#include "core/settings.h"
#include "gfx/graphics.h"
#include "gfx/text.h"
#include "render/primitives.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPausedTextSize = 30.0f;
constexpr float kPausedTextTop = 200.0f;  // pixels below the back buffer's top edge
constexpr float kPausedByTextSize = 18.0f;  // the line naming who paused a shared world
const Float4 kVeilColor = {0.0f, 0.0f, 0.0f, 0.25f};
const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

double AdvancePausePulse(double pausePulse, double frameSeconds)
{
    const double pulse = pausePulse + 2.0 * frameSeconds;
    return pulse > kPi ? 0.0 : pulse;
}

uint32_t PausedTextColor(double pausePulse)
{
    const float sine = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(pausePulse))));
    // The single-precision pi lies just past pi, where the sine is a hair
    // below zero: truncation toward zero makes that alpha 0 too.
    const int32_t alpha = static_cast<int32_t>(sine * 255.0f);
    // Alpha goes into the top byte over opaque-white RGB: at phase pi/2 the sine is 1, giving
    // 0xFFFFFFFF; at pi/6 it is 0.5, 127.5 truncates to 127, giving 0x7FFFFFFF.
    return 0x00FFFFFFu + static_cast<uint32_t>(alpha) * 0x1000000u;
}

void DrawStateBanner(GraphicsContext& graphics, const Settings& settings, GameState state,
                     double frameSeconds, double& pausePulse, int32_t pausedBy)
{
    // The phase advances on every call, whatever the state, and this frame already draws with the
    // new phase.
    pausePulse = AdvancePausePulse(pausePulse, frameSeconds);

    BindOverlayPass(graphics);

    if (state == Paused) {
        DrawString(graphics.arialFont, graphics.context, L"GAME PAUSED", kPausedTextSize,
                   static_cast<float>(settings.resolutionX) * 0.5f, kPausedTextTop,
                   PausedTextColor(pausePulse), TEXT_CENTER);
        // The second line's top sits 8 pixels below the title's size, at 200 + 30 + 8 = 238.
        if (pausedBy > 0) {
            const std::wstring by = L"paused by player " + std::to_wstring(pausedBy);
            DrawString(graphics.arialFont, graphics.context, by.c_str(), kPausedByTextSize,
                       static_cast<float>(settings.resolutionX) * 0.5f, kPausedTextTop + kPausedTextSize + 8.0f,
                       PausedTextColor(pausePulse), TEXT_CENTER);
        }
    } else if (state == QuitConfirm) {
        const float width = static_cast<float>(settings.resolutionX);
        const float height = static_cast<float>(settings.resolutionY);
        // The veil spans the back buffer's full width and height.
        FillRect2D(graphics, width, height, -width * 0.5f, height * 0.5f, kVeilColor, kWhiteTint);
    }
}
