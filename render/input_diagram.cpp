#include "render/input_diagram.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/graphics.h"
#include "input/input.h"
#include "render/primitives.h"

const Float2 kMouseReadouts[2] = {{260.0f, -180.0f}, {320.0f, -150.0f}};

namespace {

const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};
const Float4 kGrey = {0.4f, 0.4f, 0.4f, 1.0f};

constexpr float kDiagramScale = 2200.0f;  // pixels per diagram unit
constexpr uint32_t kQuadFirstIndex = 0;
constexpr uint32_t kQuadIndexCount = 6;
constexpr uint32_t kOutlineFirstIndex = 6;
constexpr uint32_t kOutlineIndexCount = 18;

// The anchors of the three parts, in overlay space (x right, y down).
constexpr float kKeyboardAnchorX = 0.0f, kKeyboardAnchorY = -300.0f;
constexpr float kMouseAnchorX = 90.0f, kMouseAnchorY = -330.0f;
constexpr float kGamepadAnchorX = 0.0f, kGamepadAnchorY = -300.0f;

// The room a mouse total's readout takes at most, pixels.
constexpr float kReadoutWidth = 80.0f, kReadoutHeight = 12.0f;

constexpr float kWellRadius = 15.4f;
constexpr float kKnobRadius = 9.9f;
constexpr float kKnobTravel = 4.4f;  // pixels at full deflection

// A unit quad (x -0.5..0.5, y 0..1: a key's bottom edge centred on its
// place) and a game-controller outline, all white: the tint colours them.
const Vertex kMesh[12] = {
    {{-0.5f, 0.0f, 0.0f}, {1, 1, 1, 1}},   {{0.5f, 0.0f, 0.0f}, {1, 1, 1, 1}},
    {{0.5f, 1.0f, 0.0f}, {1, 1, 1, 1}},    {{-0.5f, 1.0f, 0.0f}, {1, 1, 1, 1}},
    {{-1.44f, -1.0f, 0.0f}, {1, 1, 1, 1}}, {{-1.75f, 1.0f, 0.0f}, {1, 1, 1, 1}},
    {{-0.8f, 1.0f, 0.0f}, {1, 1, 1, 1}},   {{-0.56f, 0.25f, 0.0f}, {1, 1, 1, 1}},
    {{0.56f, 0.25f, 0.0f}, {1, 1, 1, 1}},  {{0.8f, 1.0f, 0.0f}, {1, 1, 1, 1}},
    {{1.75f, 1.0f, 0.0f}, {1, 1, 1, 1}},   {{1.44f, -1.0f, 0.0f}, {1, 1, 1, 1}},
};
const uint32_t kMeshIndices[24] = {0, 2, 1, 0, 3, 2,  4,  5, 6, 4,  6, 7,
                                   4, 7, 8, 4, 8, 11, 11, 8, 9, 11, 9, 10};

// Which key record a diagram key shows; the places are fixed, whatever
// codes the records are bound to.
enum class Shows { Nothing, Forward, Backward, Left, Right, Sprint, Jump, Action };

struct KeyQuad {
    float u, v;           // bottom-centre, diagram units, y up
    float width, height;  // diagram units
    Shows shows;
};

// Every key in drawing order: function keys, the two small clusters,
// digits, the three letter rows, the bottom row and the arrows.
std::vector<KeyQuad> KeyboardLayout()
{
    std::vector<KeyQuad> keys;
    auto key = [&keys](double u, double v, float width, float height, Shows shows = Shows::Nothing) {
        keys.push_back({static_cast<float>(u), static_cast<float>(v), width, height, shows});
    };
    auto run = [&key](double first, int count, double v, Shows at0 = Shows::Nothing,
                      Shows at1 = Shows::Nothing, Shows at2 = Shows::Nothing) {
        const Shows shows[3] = {at0, at1, at2};
        for (int k = 0; k < count; ++k)
            key(first + 0.015 * k, v, 0.01f, 0.01f, k < 3 ? shows[k] : Shows::Nothing);
    };

    key(0.1078, -0.09, 0.01f, 0.009f);
    for (double u :
         {0.1248, 0.1378, 0.1508, 0.1638, 0.1798, 0.1928, 0.2058, 0.2178, 0.2348, 0.2478, 0.2608, 0.2738})
        key(u, -0.09, 0.009f, 0.009f);
    for (double v : {-0.078, -0.09})
        for (double u : {0.2887, 0.3027, 0.3167})
            key(u, v, 0.009f, 0.008f);

    run(0.1078, 13, -0.105);
    key(0.3105, -0.105, 0.026f, 0.01f);

    key(0.1128, -0.12, 0.0195f, 0.01f);
    run(0.1325, 13, -0.12, Shows::Nothing, Shows::Forward, Shows::Action);

    key(0.114, -0.135, 0.022f, 0.01f);
    run(0.135, 12, -0.135, Shows::Left, Shows::Backward, Shows::Right);
    key(0.317, -0.135, 0.014f, 0.025f);

    key(0.11, -0.15, 0.014f, 0.01f, Shows::Sprint);
    run(0.1275, 11, -0.15);
    key(0.3055, -0.15, 0.036f, 0.01f);

    for (double u : {0.1077, 0.1227, 0.1377, 0.1528})
        key(u, -0.165, 0.01f, 0.01f);
    key(0.1978, -0.165, 0.07f, 0.01f, Shows::Jump);
    for (double u : {0.2428, 0.2578, 0.2727})
        key(u, -0.165, 0.01f, 0.01f);

    key(0.3027, -0.163, 0.01f, 0.008f);
    for (double u : {0.2887, 0.3027, 0.3167})
        key(u, -0.175, 0.01f, 0.008f);
    return keys;
}

// Where the diagram's elements go: drawn through graphics where the
// placement puts them, or, without graphics, only measured: bounds grows to
// hold each element where the layout has it.
struct DiagramBounds {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;  // overlay space, y down

    void Add(float x, float y)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

struct DiagramTarget {
    GraphicsContext* graphics = nullptr;
    DiagramPlacement placement;
    Matrix4 placing = Identity();  // the placement in overlay space, y up, applied after each part's base
    DiagramBounds* bounds = nullptr;
};

KeyState StateShown(const Keyboard& keyboard, Shows shows)
{
    switch (shows) {
    case Shows::Forward:
        return keyboard.forward.state;
    case Shows::Backward:
        return keyboard.backward.state;
    case Shows::Left:
        return keyboard.left.state;
    case Shows::Right:
        return keyboard.right.state;
    case Shows::Sprint:
        return keyboard.sprint.state;
    case Shows::Jump:
        return keyboard.jump.state;
    case Shows::Action:
        return keyboard.action.state;
    case Shows::Nothing:
        break;
    }
    return Up;
}

// Scale by 2200 and move to the anchor, y turned upwards.
Matrix4 PartBase(float anchorX, float anchorY)
{
    return Multiply(Scaling(kDiagramScale, kDiagramScale, 1.0f), Translation(anchorX, -anchorY, 0.0f));
}

// One element of the mesh: scaled to (width, height), moved to (u, v) in
// the part's diagram units, coloured through the tint.
void DrawElement(DiagramTarget& target, const Matrix4& base, const Matrix4& shape, float u, float v,
                 Float4 colour, uint32_t firstIndex, uint32_t indexCount)
{
    const Matrix4 world = Multiply(Multiply(Multiply(shape, Translation(u, v, 0.0f)), base), target.placing);
    if (target.graphics == nullptr) {
        for (uint32_t i = firstIndex; i < firstIndex + indexCount; ++i) {
            const float* corner = kMesh[kMeshIndices[i]].position;
            const Float3 at = TransformPoint(Float3{corner[0], corner[1], corner[2]}, world);
            target.bounds->Add(at.x, -at.y);
        }
        return;
    }
    GraphicsContext& graphics = *target.graphics;
    graphics.objectWorld = world;
    UpdateDrawConstants(graphics, graphics.objectWorld, graphics.overlayView, graphics.overlayProjection,
                        colour);
    SetTopology(graphics.context, GfxTopology::TriangleList);
    DrawIndexed(graphics.context, indexCount, firstIndex, 0);
}

void DrawQuad(DiagramTarget& target, const Matrix4& base, float u, float v, float width, float height,
              Float4 colour)
{
    DrawElement(target, base, Scaling(width, height, 1.0f), u, v, colour, kQuadFirstIndex, kQuadIndexCount);
}

// A filled circle at (x, y) in overlay space, y down, as the layout has it.
void DrawCircle(DiagramTarget& target, float radius, float x, float y, Float4 colour)
{
    if (target.graphics == nullptr) {
        target.bounds->Add(x - radius, y - radius);
        target.bounds->Add(x + radius, y + radius);
        return;
    }
    const Float2 at = PlacedPoint(target.placement, x, y);
    const float placedRadius = radius * target.placement.scale;
    FillEllipse2D(*target.graphics, placedRadius, placedRadius, at.x, at.y, colour, kWhiteTint);
}

void UploadMesh(DiagramTarget& target)
{
    if (target.graphics == nullptr)
        return;
    UploadVertices(*target.graphics, kMesh, 12);
    UploadIndices(*target.graphics, kMeshIndices, 24);
}

void DrawKeyboard(DiagramTarget& target, const Keyboard& keyboard)
{
    static const std::vector<KeyQuad> layout = KeyboardLayout();
    UploadMesh(target);
    const Matrix4 base = PartBase(kKeyboardAnchorX, kKeyboardAnchorY);
    for (const KeyQuad& key : layout) {
        const Float4 colour =
            key.shows == Shows::Nothing ? kGrey : KeyStateColour(StateShown(keyboard, key.shows));
        DrawQuad(target, base, key.u, key.v, key.width, key.height, colour);
    }
}

void DrawMouse(DiagramTarget& target, const Mouse& mouse)
{
    UploadMesh(target);
    const Matrix4 base = PartBase(kMouseAnchorX, kMouseAnchorY);
    DrawQuad(target, base, 0.1f, -0.05f, 0.0075f, 0.01f, KeyStateColour(mouse.leftButton.state));
    DrawQuad(target, base, 0.11f, -0.05f, 0.0035f, 0.01f, KeyStateColour(mouse.middleButton.state));
    DrawQuad(target, base, 0.12f, -0.05f, 0.0075f, 0.01f, KeyStateColour(mouse.rightButton.state));
    DrawQuad(target, base, 0.11f, -0.0775f, 0.028f, 0.0235f, kGrey);
}

// Four squares of side 0.005 around (u, v): above, below, left and right.
void DrawCross(DiagramTarget& target, const Matrix4& base, float u, float v, const InputButton& up,
               const InputButton& down, const InputButton& left, const InputButton& right)
{
    constexpr float side = 0.005f;
    DrawQuad(target, base, u, v + side / 2, side, side, KeyStateColour(up.state));
    DrawQuad(target, base, u, v - side * 1.5f, side, side, KeyStateColour(down.state));
    DrawQuad(target, base, u - side, v - side / 2, side, side, KeyStateColour(left.state));
    DrawQuad(target, base, u + side, v - side / 2, side, side, KeyStateColour(right.state));
}

// A stick's deflection as the knob shows it: pixels on screen, y down; a
// value that is not finite shows the stick centred.
float KnobOffset(float deflection)
{
    return std::isfinite(deflection) ? kKnobTravel * deflection : 0.0f;
}

void DrawGamepad(DiagramTarget& target, const Gamepad& pad)
{
    UploadMesh(target);
    const Matrix4 base = PartBase(kGamepadAnchorX, kGamepadAnchorY);
    const Matrix4 outline = Multiply(Scaling(0.0175f, 0.0175f, 1.0f), RotationZ(3.1415927f));
    DrawElement(target, base, outline, 0.23f, -0.05f, kGrey, kOutlineFirstIndex, kOutlineIndexCount);

    DrawQuad(target, base, 0.225f, -0.045f, 0.0045f, 0.004f, KeyStateColour(pad.back.state));
    DrawQuad(target, base, 0.235f, -0.045f, 0.0045f, 0.004f, KeyStateColour(pad.start.state));
    DrawCross(target, base, 0.2125f, -0.045f, pad.dpadUp, pad.dpadDown, pad.dpadLeft, pad.dpadRight);
    DrawCross(target, base, 0.2475f, -0.045f, pad.buttonY, pad.buttonA, pad.buttonX, pad.buttonB);
    DrawQuad(target, base, 0.2125f, -0.0325f, 0.0075f, 0.0075f, KeyStateColour(pad.leftTrigger.state));
    DrawQuad(target, base, 0.2475f, -0.0325f, 0.0075f, 0.0075f, KeyStateColour(pad.rightTrigger.state));
    DrawQuad(target, base, 0.2125f, -0.0325f, 0.01f, 0.0025f, KeyStateColour(pad.leftBumper.state));
    DrawQuad(target, base, 0.2475f, -0.0325f, 0.01f, 0.0025f, KeyStateColour(pad.rightBumper.state));

    const float wellY = kGamepadAnchorY + 116.6f;
    const float leftWellX = kGamepadAnchorX + 487.3f;
    const float rightWellX = kGamepadAnchorX + 524.7f;
    DrawCircle(target, kWellRadius, leftWellX, wellY, kGrey);
    DrawCircle(target, kWellRadius, rightWellX, wellY, kGrey);
    // Stick y grows upwards, overlay y downwards. A knob at full deflection
    // stays within its well.
    DrawCircle(target, kKnobRadius, leftWellX + KnobOffset(pad.leftStickX.delta),
               wellY - KnobOffset(pad.leftStickY.delta), KeyStateColour(pad.leftStick.state));
    DrawCircle(target, kKnobRadius, rightWellX + KnobOffset(pad.rightStickX.delta),
               wellY - KnobOffset(pad.rightStickY.delta), KeyStateColour(pad.rightStick.state));
}

void DrawDevices(DiagramTarget& target, const Input& input)
{
    DrawKeyboard(target, input.keyboard);
    DrawMouse(target, input.mouse);
    DrawGamepad(target, input.gamepads[0]);
}

// The whole diagram where the layout has it, the mouse readouts included.
DiagramBounds LayoutBounds()
{
    DiagramBounds bounds;
    DiagramTarget measure;
    measure.bounds = &bounds;
    DrawDevices(measure, Input{});
    for (const Float2& readout : kMouseReadouts) {
        bounds.Add(readout.x, readout.y);
        bounds.Add(readout.x + kReadoutWidth, readout.y + kReadoutHeight);
    }
    return bounds;
}

// How far [low, high] must move to lie within [-half, half] (it fits).
float ShiftInto(float low, float high, float half)
{
    if (low < -half)
        return -half - low;
    if (high > half)
        return half - high;
    return 0.0f;
}

}  // namespace

Float4 KeyStateColour(KeyState state)
{
    switch (state) {
    case Up:
        return {1.0f, 1.0f, 1.0f, 1.0f};
    case Pressed:
        return {0.0f, 1.0f, 0.0f, 1.0f};
    case Held:
        return {0.0f, 0.0f, 1.0f, 1.0f};
    case Released:
        return {1.0f, 0.0f, 0.0f, 1.0f};
    case Unavailable:
    default:
        return {0.3f, 0.3f, 0.3f, 1.0f};
    }
}

DiagramPlacement PlaceInputDiagram(float halfWidth, float halfHeight)
{
    static const DiagramBounds layout = LayoutBounds();
    DiagramPlacement placement;
    if (layout.minX >= -halfWidth && layout.maxX <= halfWidth && layout.minY >= -halfHeight &&
        layout.maxY <= halfHeight)
        return placement;
    // Scaled about the keyboard's anchor so that the diagram keeps its side
    // of the screen, small enough to fit; what still sticks out is moved in.
    float scale = std::min({1.0f, 2.0f * halfWidth / (layout.maxX - layout.minX),
                            2.0f * halfHeight / (layout.maxY - layout.minY)});
    if (layout.maxX > kKeyboardAnchorX)
        scale = std::min(scale, (halfWidth - kKeyboardAnchorX) / (layout.maxX - kKeyboardAnchorX));
    if (layout.minX < kKeyboardAnchorX)
        scale = std::min(scale, (halfWidth + kKeyboardAnchorX) / (kKeyboardAnchorX - layout.minX));
    placement.scale = std::max(scale, 0.0f);
    const Float2 low = PlacedPoint(placement, layout.minX, layout.minY);
    const Float2 high = PlacedPoint(placement, layout.maxX, layout.maxY);
    placement.offsetX = ShiftInto(low.x, high.x, halfWidth);
    placement.offsetY = ShiftInto(low.y, high.y, halfHeight);
    return placement;
}

Float2 PlacedPoint(const DiagramPlacement& placement, float x, float y)
{
    return Float2{kKeyboardAnchorX + placement.scale * (x - kKeyboardAnchorX) + placement.offsetX,
                  kKeyboardAnchorY + placement.scale * (y - kKeyboardAnchorY) + placement.offsetY};
}

void DrawInputDiagram(GraphicsContext& graphics, const Input& input, const DiagramPlacement& placement)
{
    DiagramTarget target;
    target.graphics = &graphics;
    target.placement = placement;
    // In overlay space with y up: about the anchor (x, -y), moved by (offsetX, -offsetY).
    target.placing = Multiply(Multiply(Translation(-kKeyboardAnchorX, kKeyboardAnchorY, 0.0f),
                                       Scaling(placement.scale, placement.scale, 1.0f)),
                              Translation(kKeyboardAnchorX + placement.offsetX,
                                          -kKeyboardAnchorY - placement.offsetY, 0.0f));
    DrawDevices(target, input);
}
