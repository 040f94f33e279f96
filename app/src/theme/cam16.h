#pragma once
// CAM16 colour appearance model and the viewing conditions it is seen under.

#include "theme/color_utils.h"

namespace lumo::material {

// The environment a colour is viewed in; `standard()` is sRGB's own
// (D65 white, 200 lux, mid-grey background, average surround).
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc;
    Vec3 rgbD;
    double fl, fLRoot, z;

    static ViewingConditions make(Vec3 whitePoint, double adaptingLuminance, double backgroundLstar,
                                  double surround, bool discountingIlluminant);
    static const ViewingConditions& standard();
};

struct Cam16 {
    double hue;    // h, degrees
    double chroma; // C
    double j;      // lightness J

    static Cam16 fromInt(Argb argb);
    static Cam16 fromIntInViewingConditions(Argb argb, const ViewingConditions& vc);
};

} // namespace lumo::material
