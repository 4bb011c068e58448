// Layering fixture: core/ within its row.
#pragma once
#include <cstdint>
#include "platform/system.h"
