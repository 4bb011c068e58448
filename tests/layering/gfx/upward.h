// Layering fixture: gfx/ reaching up into world/.
#pragma once
#include "gfx/device.h"
#include "world/world.h"
