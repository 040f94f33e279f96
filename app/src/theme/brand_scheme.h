#pragma once
// The tonal-spot schemes of the brand seed at standard contrast, computed at
// build time (app/tools/brand_scheme_gen.cpp), so start-up does no colour
// science. A scheme from any other colour still comes from tonalSpot().

#include "theme/material_scheme.h"

namespace lumo::material {

extern const SchemeColors brandLight;
extern const SchemeColors brandDark;

} // namespace lumo::material
