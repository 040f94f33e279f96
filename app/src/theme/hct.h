#pragma once
// HCT: CAM16 hue and chroma with L* as tone. Every Hct is a real sRGB colour:
// a request outside the gamut is answered by the nearest colour of the same
// hue and tone, with as much chroma as fits.

#include "theme/material_scheme.h"

namespace lumo::material {

class Hct {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromInt(Argb argb);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    double tone() const { return _tone; }
    Argb toInt() const { return _argb; }

    static bool isYellow(double hue) { return hue >= 105 && hue < 125; }

private:
    explicit Hct(Argb argb);

    double _hue;
    double _chroma;
    double _tone;
    Argb _argb;
};

} // namespace lumo::material
