// What console commands act on, from a test world: its World and the
// controllers and values around it.
#pragma once

#include "console/commands.h"
#include "world/world_fixture.h"

inline CommandTargets TargetsOf(TestWorld& test)
{
    return CommandTargets{test.world, test.cameraTargetIndex, test.player,
                          test.camera, test.orbit,             test.gameState};
}
