// The physics debug drawer: the physics library's debug-draw interface, each
// segment the library describes drawn as one 3D line of the drawing
// primitives, in opaque colours. Spheres, triangles, contact points, text and
// warnings draw nothing; the other shapes reach the lines through the
// library's own defaults. Keeps no geometry. Made once at start-up, handed to
// the physics world, alive until the process ends.
#pragma once

#include <cstdint>

#include <LinearMath/btIDebugDraw.h>

struct GraphicsContext;

class DXDebugDrawer : public btIDebugDraw {
public:
    // Draws with graphics, which must outlive the drawer. Debug mode 0.
    explicit DXDebugDrawer(GraphicsContext& graphics);
    ~DXDebugDrawer() override;

    // The two-colour line; the colours' fourth components are ignored.
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor,
                  const btVector3& toColor) override;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;

    using btIDebugDraw::drawSphere;
    void drawSphere(const btVector3& position, btScalar radius, const btVector3& color) override;
    using btIDebugDraw::drawTriangle;
    void drawTriangle(const btVector3& p, const btVector3& q, const btVector3& r, const btVector3& color,
                      btScalar alpha) override;
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                          int lifeTime, const btVector3& color) override;
    void reportErrorWarning(const char* text) override;
    void draw3dText(const btVector3& location, const char* text) override;

    void setDebugMode(int mode) override;
    int getDebugMode() const override;

private:
    GraphicsContext& graphics;
    int32_t debugMode = 0;  // the library's debug-draw mode bits
};
