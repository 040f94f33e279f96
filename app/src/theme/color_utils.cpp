/*
 * Converts between 8-bit sRGB, linear RGB on a 0..100 scale, CIE XYZ and L* tone, and supplies the
 * small numeric helpers that the contrast and colour-role code build on. The forward path runs
 * from ARGB through linearized channels to XYZ via the sRGB matrix. L* depends on Y alone, so a
 * colour can be rebuilt from a tone only as a grey with the same value in every channel. No
 * function keeps state.
 */
#include "theme/color_utils.h"

#include <algorithm>
#include <cmath>

namespace lumo::material {

namespace math {

int signum(double x)
{
    return x < 0 ? -1 : x == 0 ? 0 : 1;
}

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

double clampDouble(double min, double max, double input)
{
    return input < min ? min : input > max ? max : input;
}

double sanitizeDegreesDouble(double degrees)
{
    // std::fmod keeps the sign of its input, so -30 comes back as -30 and is then lifted to 330.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees = degrees + 360.0;
    return degrees;
}

Vec3 matrixMultiply(const Vec3& row, const Mat3& matrix)
{
    // Each output is the dot product of the row argument with one matrix row, so the matrix is
    // applied as matrix times column vector.
    return {
        row[0] * matrix[0][0] + row[1] * matrix[0][1] + row[2] * matrix[0][2],
        row[0] * matrix[1][0] + row[1] * matrix[1][1] + row[2] * matrix[1][2],
        row[0] * matrix[2][0] + row[1] * matrix[2][1] + row[2] * matrix[2][2],
    };
}

} // namespace math

namespace {

constexpr Mat3 kSrgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

double labF(double t)
{
    // Above the CIE epsilon the cube root applies; below it a straight segment with slope kappa
    // keeps the curve well behaved near black.
    const double e = 216.0 / 24389.0;
    const double kappa = 24389.0 / 27.0;
    if (t > e)
        return std::pow(t, 1.0 / 3.0);
    return (kappa * t + 16) / 116;
}

double labInvf(double ft)
{
    const double e = 216.0 / 24389.0;
    const double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    if (ft3 > e)
        return ft3;
    return (116 * ft - 16) / kappa;
}

} // namespace

Argb argbFromRgb(int red, int green, int blue)
{
    // Each channel is masked to its low 8 bits, so 300 becomes 44 instead of spilling into the
    // next channel; alpha is always 255.
    return 0xFF000000u | Argb(red & 255) << 16 | Argb(green & 255) << 8 | Argb(blue & 255);
}

int redFromArgb(Argb argb) { return int(argb >> 16 & 255); }
int greenFromArgb(Argb argb) { return int(argb >> 8 & 255); }
int blueFromArgb(Argb argb) { return int(argb & 255); }

Argb argbFromLinrgb(const Vec3& linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromArgb(Argb argb)
{
    const Vec3 linear = {linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)),
                         linearized(blueFromArgb(argb))};
    return math::matrixMultiply(linear, kSrgbToXyz);
}

Argb argbFromLstar(double lstar)
{
    // L* fixes only luminance, so the same delinearized Y in all three channels gives a neutral
    // grey of that tone.
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

double lstarFromArgb(Argb argb)
{
    // The Y row of the matrix sums to 1, so white (every channel linearized to 100) has Y = 100
    // and therefore L* = 100.
    const double y = xyzFromArgb(argb)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double linearized(int rgbComponent)
{
    const double normalized = rgbComponent / 255.0;
    // Below this threshold the sRGB curve is linear; linearized(0) is 0 and linearized(255) is
    // 100.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    const double delinearized = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Rounding comes before clamping, so out-of-range linear input such as 120 still yields 255
    // and never overflows the channel.
    return int(std::clamp(std::round(delinearized * 255.0), 0.0, 255.0));
}

Vec3 whitePointD65()
{
    return {95.047, 100.0, 108.883};
}

} // namespace lumo::material
