// Layering fixture: world/ with SDL, gfx/ and input/, none of which it may include.
#pragma once
#include <SDL.h>
#include <btBulletDynamicsCommon.h>
#include "../gfx/device.h"
#include "input/input.h"
