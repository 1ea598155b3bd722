// The machine may not hear the sound.
#pragma once

#include "suono/suono.h"
