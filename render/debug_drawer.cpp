/*
 * Turns the physics library's debug line calls into DrawLine3D calls with a white tint. Each
 * btVector3 is copied component by component into the primitives' Float3 or Float4, and the debug
 * mode is only stored and handed back.
 */
#include "render/debug_drawer.h"

#include "gfx/graphics.h"
#include "render/primitives.h"

namespace {

const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};

Float3 Point(const btVector3& v)
{
    return Float3{v.x(), v.y(), v.z()};
}

Float4 OpaqueColour(const btVector3& c)
{
    // The library's colours carry no alpha, so alpha is fixed at 1: a colour (0.5, 0, 0) draws as
    // (0.5, 0, 0, 1).
    return Float4{c.x(), c.y(), c.z(), 1.0f};
}

}  // namespace

DXDebugDrawer::DXDebugDrawer(GraphicsContext& graphics) : graphics(graphics) {}

DXDebugDrawer::~DXDebugDrawer() = default;

void DXDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor,
                             const btVector3& toColor)
{
    DrawLine3D(graphics, Point(from), Point(to), OpaqueColour(fromColor), OpaqueColour(toColor), kWhiteTint);
}

void DXDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    const Float4 colour = OpaqueColour(color);
    // The one colour serves both ends, so the line comes out uniform.
    DrawLine3D(graphics, Point(from), Point(to), colour, colour, kWhiteTint);
}

void DXDebugDrawer::drawSphere(const btVector3&, btScalar, const btVector3&) {}

void DXDebugDrawer::drawTriangle(const btVector3&, const btVector3&, const btVector3&, const btVector3&,
                                 btScalar)
{
}

void DXDebugDrawer::drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) {}

void DXDebugDrawer::reportErrorWarning(const char*) {}

void DXDebugDrawer::draw3dText(const btVector3&, const char*) {}

void DXDebugDrawer::setDebugMode(int mode)
{
    debugMode = mode;
}

int DXDebugDrawer::getDebugMode() const
{
    return debugMode;
}
