// Scene rendering: preparing the frame's targets, drawing every entity as a
// coloured box (balls and barrels as round meshes), and presenting. Owns no
// graphics objects and keeps no state; it writes objectWorld of the
// GraphicsContext and the shared buffers.
#pragma once

struct Entity;
struct GraphicsContext;
struct Settings;
struct Simulation;

// Bodies drawn in the grip's colours instead of their own: the one the
// action key would take (yellow) and the one held (orange). Either may be
// null.
struct GripMarks {
    const Entity* candidate = nullptr;
    const Entity* held = nullptr;
};

// Clears the back buffer to (0, 0.2, 0.4, 0) and depth to 1.0, then binds the
// shared vertex, index and constant buffers. Last step of every update.
void BeginFrame(GraphicsContext& graphics);

// Draws every entity but the players as a box of its shapeParams half
// extents, coloured by kind (Wall, Platform) or else by the body's activation
// state, or in the grip's colour when marks names it; balls, planks and
// barrels in colours of their own (or the grip's), balls and barrels after
// the boxes as a sphere and a cylinder. Then players 2 to 4 that are there
// and player 1 last, each as a (0.15, 0.3, 0.15) box, on the ground green
// (player 1), magenta, cyan or violet, pale blue in the air. objectWorld is
// left as player 1's transform.
void DrawEntities(GraphicsContext& graphics, const Simulation& sim, const GripMarks& marks = {});

// Shows the finished back buffer: sync interval 1 with VSync, otherwise 0
// without waiting. The result is ignored.
void PresentFrame(GraphicsContext& graphics, const Settings& settings);
