/*
 * Builds tonal palettes for one hue and chroma. fromHueAndChroma finds a key colour with
 * KeyColor's search. tone() converts a requested tone into ARGB through Hct, except that yellows
 * at tone 99 are averaged from tones 98 and 100.
 */
#include "theme/tonal_palette.h"

#include "theme/color_utils.h"

#include <array>
#include <cmath>
#include <optional>

namespace lumo::material {

namespace {

// Finds the key colour: the tone nearest 50 at which the hue can still
// reach the requested chroma, by binary search over the tone's maximum chroma.
class KeyColor {
public:
    KeyColor(double hue, double requestedChroma)
        : _hue(hue)
        , _requestedChroma(requestedChroma)
    {
    }

    Hct create()
    {
        const int pivotTone = 50;
        const int toneStepSize = 1;
        const double epsilon = 0.01;
        int lowerTone = 0;
        int upperTone = 100;
        while (lowerTone < upperTone) {
            // Since lowerTone < upperTone <= 100, midTone is at most 99, so midTone + toneStepSize
            // stays inside the 101-entry cache.
            const int midTone = (lowerTone + upperTone) / 2;
            const bool isAscending = maxChroma(midTone) < maxChroma(midTone + toneStepSize);
            const bool sufficientChroma = maxChroma(midTone) >= _requestedChroma - epsilon;
            if (sufficientChroma) {
                // Approach the pivot from the side that is farther from it.
                if (std::abs(lowerTone - pivotTone) < std::abs(upperTone - pivotTone)) {
                    upperTone = midTone;
                } else {
                    // Covers the one case where moving lowerTone would make no progress. With
                    // lowerTone 49 and upperTone 50, midTone is 49, and 49 is farther from 50 than
                    // 50 is, so tone 49 is returned instead of looping forever.
                    if (lowerTone == midTone)
                        return Hct::from(_hue, _requestedChroma, lowerTone);
                    lowerTone = midTone;
                }
            } else if (isAscending) {
                lowerTone = midTone + toneStepSize;
            } else {
                upperTone = midTone;
            }
        }
        return Hct::from(_hue, _requestedChroma, lowerTone);
    }

private:
    double maxChroma(int tone)
    {
        // Each integer tone is computed at most once per KeyColor, because the search and the
        // ascent test probe the same tones repeatedly.
        auto& cached = _chromaCache[tone];
        if (!cached)
            cached = Hct::from(_hue, kMaxChromaValue, tone).chroma();
        return *cached;
    }

    static constexpr double kMaxChromaValue = 200.0;
    double _hue;
    double _requestedChroma;
    std::array<std::optional<double>, 101> _chromaCache;
};

Argb averageArgb(Argb argb1, Argb argb2)
{
    // Rounds each channel's mean half away from zero, so 254 and 255 give 255 rather than 254.
    const auto mean = [](int a, int b) { return int(std::round((a + b) / 2.0)); };
    return argbFromRgb(mean(redFromArgb(argb1), redFromArgb(argb2)),
                       mean(greenFromArgb(argb1), greenFromArgb(argb2)),
                       mean(blueFromArgb(argb1), blueFromArgb(argb2)));
}

} // namespace

TonalPalette::TonalPalette(double hue, double chroma, Hct keyColor)
    : _hue(hue)
    , _chroma(chroma)
    , _keyColor(keyColor)
{
}

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma)
{
    return TonalPalette(hue, chroma, KeyColor(hue, chroma).create());
}

Argb TonalPalette::tone(double tone) const
{
    // Yellows at tone 99 come out greenish; the mean of 98 and 100 reads better.
    if (tone == 99 && Hct::isYellow(_hue))
        return averageArgb(this->tone(98), this->tone(100));
    return Hct::from(_hue, _chroma, tone).toInt();
}

} // namespace lumo::material
