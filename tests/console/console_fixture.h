// What console commands act on, from a test world: its simulation and the
// view of it (test.sim, test.view).
#pragma once

#include "console/commands.h"
#include "world/world_fixture.h"
