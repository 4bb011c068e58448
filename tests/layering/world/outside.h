// Layering fixture: world/ with SDL and gfx/ (input/ is allowed for now).
#pragma once
#include <SDL.h>
#include <btBulletDynamicsCommon.h>
#include "../gfx/device.h"
#include "input/input.h"
