#include "support/Contrast.h"

#include <algorithm>
#include <cmath>

namespace tw::contrast {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto channel = [t](float p, float q) { return p + (q - p) * static_cast<float>(t); };
    return QColor::fromRgbF(channel(x.redF(), y.redF()), channel(x.greenF(), y.greenF()),
                            channel(x.blueF(), y.blueF()));
}

// The point between `from` (t = 0) and `to` (t = 1) nearest to `from` whose ratio against
// `background` reaches `minimum`; `to` must reach it. Ratios grow steadily along such a line as
// long as both ends lie on the same side of the background's luminance.
QColor firstReadable(const QColor& from, const QColor& to, const QColor& background,
                     double minimum) {
    if (ratio(from, background) >= minimum) return from;
    double lo = 0, hi = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        (ratio(mix(from, to, mid), background) >= minimum ? hi : lo) = mid;
    }
    return mix(from, to, hi);
}

}  // namespace

double luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor over(const QColor& color, const QColor& background) {
    const QColor opaque = QColor(color.toRgb().rgb());
    return mix(background, opaque, std::clamp(color.alphaF(), 0.0f, 1.0f));
}

double ratio(const QColor& foreground, const QColor& background) {
    const QColor bg(background.toRgb().rgb());
    const double a = luminance(over(foreground, bg));
    const double b = luminance(bg);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableShade(const QColor& ink, const QColor& background, double opacity, double minimum) {
    const QColor bg(background.toRgb().rgb());
    QColor full = over(ink, bg);
    if (ratio(full, bg) < minimum) {
        // The ink itself is too faint here: the extreme on its side of the background, or the
        // other one when that side cannot reach the ratio at all.
        const QColor extreme =
            luminance(full) < luminance(bg) ? QColor(Qt::black) : QColor(Qt::white);
        full = ratio(extreme, bg) >= minimum
                   ? firstReadable(full, extreme, bg, minimum)
                   : (extreme == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black));
        return full;
    }
    const QColor faded = mix(bg, full, std::clamp(opacity, 0.0, 1.0));
    return firstReadable(faded, full, bg, minimum);
}

QColor readableAccent(const QColor& color, const QColor& background, double minimum) {
    const QColor bg(background.toRgb().rgb());
    const QColor c = over(color, bg);
    if (ratio(c, bg) >= minimum) return c;
    const bool darkBackground = luminance(bg) < 0.18;
    const QColor extreme = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    return firstReadable(c, extreme, bg, minimum);
}

}  // namespace tw::contrast
