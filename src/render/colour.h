#pragma once

#include <QColor>

namespace lumatap::render {

// An HSL colour as CSS writes it: hue in degrees [0, 360), saturation and lightness in
// percent (one decimal), alpha 0..1.
struct Hsl {
    double h = 0;
    double s = 0;
    double l = 0;
    double a = 1;

    // The colour by the CSS HSL rule; alpha clamped to 0..1.
    QColor toColor() const;
};

// Hue (degrees, any real; wrapped), saturation and brightness 0..1, alpha to HSL. Equals
// the HSV colour up to the one-decimal rounding of S and L.
Hsl hsbToHsl(double h, double s, double b, double a = 1);

// The colour model of the styles.
QColor hsb(double h, double s, double b, double a = 1);
// Hue as a fraction of a turn: hsb01(h, ...) == hsb(h * 360, ...).
QColor hsb01(double h, double s, double b, double a = 1);

// A fixed RGB colour (0..255 channels) with alpha clamped to 0..1.
QColor rgba(int r, int g, int b, double a);

// Alpha as drawn: values above 1 act as 1, below 0 (or NaN) as 0.
double clampAlpha(double a);

} // namespace lumatap::render
