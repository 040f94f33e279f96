#pragma once
// Colour-science and number helpers of the dynamic-colour port. Every
// formula keeps the reference library's operation order, so results agree
// bit for bit with it.

#include "theme/material_scheme.h"

#include <array>

namespace lumo::material {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

namespace math {

int signum(double x);
double lerp(double start, double stop, double amount);
double clampDouble(double min, double max, double input);
// Angle in [0, 360).
double sanitizeDegreesDouble(double degrees);
Vec3 matrixMultiply(const Vec3& row, const Mat3& matrix);

} // namespace math

Argb argbFromRgb(int red, int green, int blue);
int redFromArgb(Argb argb);
int greenFromArgb(Argb argb);
int blueFromArgb(Argb argb);

// Linear RGB components in [0, 100] to an opaque colour.
Argb argbFromLinrgb(const Vec3& linrgb);
Vec3 xyzFromArgb(Argb argb);
// The grey of the given L*.
Argb argbFromLstar(double lstar);
double lstarFromArgb(Argb argb);
// Relative luminance Y (0..100) of an L* and back.
double yFromLstar(double lstar);
double lstarFromY(double y);
// An 8-bit sRGB component to linear [0, 100], and back (rounded, clamped).
double linearized(int rgbComponent);
int delinearized(double rgbComponent);

Vec3 whitePointD65();

} // namespace lumo::material
