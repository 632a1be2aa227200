/*
 * Paints the tour's small parts and animates two of them. StepDots keeps a starting and a target
 * Look, which hold per-step widths and colours, plus a blend factor t_ that a QVariantAnimation
 * drives from 0 to 1. widths() and colors() interpolate between the two Looks, and paintEvent
 * draws what they return. ProgressBar animates its drawn fraction shown_ linearly toward target_.
 * SymbolTile repaints only when its symbol string changes.
 */
#include "settings/FirstRunTourParts.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "island/IslandViewStyle.h"
#include "support/ModeColors.h"

namespace tw::tourparts {

namespace {

// Interpolates every channel, alpha included, in floating point: t = 0 gives a, t = 1 gives b, and
// alphas 0.1 and 1.0 at t = 0.5 give 0.55.
QColor mix(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

}  // namespace

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// ---- StepDots ----

StepDots::StepDots(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    // Both Looks start at the first step, so widths() and colors() already have one entry per step
    // before any setStep.
    to_ = from_ = lookFor(FirstRunStep::notch);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // Each tick only moves the blend factor and repaints; the Looks stay fixed until the next
    // setStep.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
}

// Builds one entry per step in kAllFirstRunSteps order: only the given step is wide, and every
// step up to it by position gets the focus colour. For the second of four steps this gives widths
// 8, 22, 8, 8 and colours focus, focus, faint, faint.
StepDots::Look StepDots::lookFor(FirstRunStep step) {
    Look look;
    for (const FirstRunStep s : kAllFirstRunSteps) {
        look.widths << (s == step ? kCurrentWidth : kOtherWidth);
        look.colors << (position(s) <= position(step) ? modecolors::focus() : white(0.1));
    }
    return look;
}

void StepDots::setStep(FirstRunStep step, bool reducedMotion) {
    const Look target = lookFor(step);
    if (!placed_) {
        // The first step shown is where the dots start, not a change.
        placed_ = true;
        from_ = to_ = target;
        t_ = 1;
        update();
        return;
    }
    // The same target the dots already head for: the running animation is left alone instead of
    // restarting from its middle.
    if (target.widths == to_.widths && target.colors == to_.colors) return;
    // Starts from what is drawn now, not from the old target, so a change made mid-animation
    // continues without a jump.
    from_ = Look{widths(), colors()};
    to_ = target;
    t_ = 0;
    lastDuration_ = reducedMotion ? kReducedMs : kSpringMs;
    lastEased_ = !reducedMotion;
    // Stopped before the new duration and curve are set, because the previous change may still be
    // running.
    animation_->stop();
    animation_->setDuration(lastDuration_);
    // A critically damped spring of 0.3 s response: a fast start that settles without bouncing.
    animation_->setEasingCurve(reducedMotion ? QEasingCurve::Linear : QEasingCurve::OutCubic);
    animation_->start();
    update();
}

void StepDots::finishAnimation() {
    animation_->stop();
    // Jumps to the target Look; stopping first keeps a late tick from pulling t_ back.
    t_ = 1;
    update();
}

bool StepDots::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

// A linear blend per step at t_, e.g. 8 to 22 at t_ = 0.5 gives 15; both Looks come from lookFor,
// so their lengths match.
QList<double> StepDots::widths() const {
    QList<double> w;
    for (qsizetype i = 0; i < to_.widths.size(); ++i)
        w << from_.widths[i] + (to_.widths[i] - from_.widths[i]) * t_;
    return w;
}

QList<QColor> StepDots::colors() const {
    QList<QColor> c;
    for (qsizetype i = 0; i < to_.colors.size(); ++i) c << mix(from_.colors[i], to_.colors[i], t_);
    return c;
}

QSize StepDots::sizeHint() const {
    const int n = static_cast<int>(kAllFirstRunSteps.size());
    // One wide capsule plus n - 1 narrow ones, each after a gap: with n = 4 this is 22 + 3 × (8 +
    // 5) = 61 by 4.
    return QSize(kCurrentWidth + (n - 1) * (kOtherWidth + kGap), kHeight);
}

void StepDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QList<double> w = widths();
    const QList<QColor> c = colors();
    double x = 0;
    const double y = (height() - kHeight) / 2.0;
    for (qsizetype i = 0; i < w.size(); ++i) {
        p.setBrush(c[i]);
        p.drawRoundedRect(QRectF(x, y, w[i], kHeight), kHeight / 2.0, kHeight / 2.0);
        // Both Looks' widths add up to the same total, so the blended widths do too, and the row
        // keeps within the hint while it animates.
        x += w[i] + kGap;
    }
}

// ---- ProgressBar ----

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
}

void ProgressBar::moveTo(double fraction, double seconds) {
    animation_->stop();
    target_ = std::clamp(fraction, 0.0, 1.0);
    // A zero, negative, infinite or NaN time, or a target already reached, makes the bar jump
    // there instead of animating.
    const int ms = std::isfinite(seconds) ? static_cast<int>(std::lround(seconds * 1000)) : 0;
    if (ms <= 0 || target_ == shown_) {
        shown_ = target_;
        update();
        return;
    }
    // Starts from the drawn fraction, so a new target mid-animation continues from where the bar
    // is: moveTo(0.5, 0.3) from 0.2 runs 300 ms from 0.2 to 0.5.
    animation_->setStartValue(shown_);
    animation_->setEndValue(target_);
    animation_->setDuration(ms);
    animation_->start();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), height());
    const double radius = track.height() / 2;
    p.setBrush(white(0.12));
    p.drawRoundedRect(track, radius, radius);
    if (shown_ > 0) {
        QRectF fill = track;
        // At least one height wide, so a tiny fraction still shows as a round dot rather than a
        // sliver.
        fill.setWidth(std::max(track.height(), track.width() * shown_));
        p.setBrush(modecolors::focus());
        p.drawRoundedRect(fill, radius, radius);
    }
}

// ---- SymbolTile ----

SymbolTile::SymbolTile(QWidget* parent) : QWidget(parent) {
    // A square of 26 + 2 × 14 = 54.
    const int side = kSymbolSize + 2 * kPadding;
    setFixedSize(side, side);
}

void SymbolTile::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor tile = modecolors::focus();
    tile.setAlphaF(0.14f);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    islandstyle::paintIcon(p, symbol_, QRectF(rect()), kSymbolSize, modecolors::focus());
}

}  // namespace tw::tourparts
