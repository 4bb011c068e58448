// Layering fixture: a benchmark helper taking the tests' support.
#pragma once
#include "tests/support/graphics_support.h"
