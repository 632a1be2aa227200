#pragma once

// Legibility of text: the contrast ratio of two colours as WCAG 2 defines it (relative luminance
// of sRGB colours), and the faintest shade of an ink that still reads on a background. Text that
// is meant to be secondary is drawn in such a shade rather than at a fixed opacity, so it reads
// on a light desktop and on a dark one alike.

#include <QColor>

namespace tw::contrast {

// Body text (WCAG AA, 1.4.3) and the parts of controls that tell their state (1.4.11).
inline constexpr double kText = 4.5;
inline constexpr double kControl = 3.0;

// The relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor& color);
// `color` painted over the opaque `background` (colours with alpha blend in).
QColor over(const QColor& color, const QColor& background);
// The contrast ratio of `foreground` (blended over `background` when translucent) against the
// opaque `background`: 1 (no contrast) to 21 (black on white).
double ratio(const QColor& foreground, const QColor& background);

// `ink` faded towards `background` as far as `opacity` asks, but no further than keeps a ratio
// of `minimum`; opaque. When even `ink` itself does not reach `minimum`, the shade of black or
// white that does (or black or white itself).
QColor readableShade(const QColor& ink, const QColor& background, double opacity,
                     double minimum = kText);
// `color` made darker or lighter, keeping its hue, until it reads on `background` at `minimum`;
// unchanged when it already does. For accents and error lines on either kind of desktop.
QColor readableAccent(const QColor& color, const QColor& background, double minimum = kText);

}  // namespace tw::contrast
