#pragma once
// A tonal palette: every tone (0..100) of one hue and chroma.

#include "theme/hct.h"

namespace lumo::material {

class TonalPalette {
public:
    static TonalPalette fromHueAndChroma(double hue, double chroma);

    double hue() const { return _hue; }
    double chroma() const { return _chroma; }
    // The colour of this hue closest to the palette's chroma, with its tone
    // near 50.
    const Hct& keyColor() const { return _keyColor; }

    Argb tone(double tone) const;
    Hct getHct(double tone) const { return Hct::fromInt(this->tone(tone)); }

private:
    TonalPalette(double hue, double chroma, Hct keyColor);

    double _hue;
    double _chroma;
    Hct _keyColor;
};

} // namespace lumo::material
