#pragma once
// The renderer's outside noise library: NoiseValue3D(P, Param), bound at
// load time (the program does not start without libnoise).
#include "platform/noise/noise.h"
