// The few transcendental functions whose results steer choices in the 2D
// passes (turn angles, probe rays, box diagonals, angles of ear tips). The
// native C library and the WebAssembly one may differ in the last bit of
// these, which would make the two builds choose differently, so both builds
// use these implementations, written with plain double arithmetic and
// square roots only.
#pragma once

namespace meshops::pmath {

double atan(double x);
double atan2(double y, double x);
// acos through atan2 of the sine and cosine; NaN outside [-1, 1].
double acos(double x);
double sin(double x);
double cos(double x);
// sqrt(x*x + y*y) without overflow or underflow in between.
double hypot(double x, double y);

}  // namespace meshops::pmath
