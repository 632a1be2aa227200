#pragma once

// The painted parts of the welcome tour: the step dots, the thin progress bar and the tile
// behind a step's symbol.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "settings/FirstRunTour.h"

class QVariantAnimation;

namespace tw::tourparts {

// Four capsules, 4 points high: 22 points wide for the current step and 8 for the others, the
// current and earlier ones in the focus colour and later ones in faint white. A change of step
// moves them: a spring-like ease of about a third of a second, or a 10-millisecond linear step
// with reduced motion.
class StepDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 4;
    static constexpr int kCurrentWidth = 22;
    static constexpr int kOtherWidth = 8;
    static constexpr int kGap = 5;
    static constexpr int kSpringMs = 350;
    static constexpr int kReducedMs = 10;

    explicit StepDots(QWidget* parent = nullptr);

    void setStep(FirstRunStep step, bool reducedMotion);
    void finishAnimation();

    // What is drawn now.
    QList<double> widths() const;
    QList<QColor> colors() const;
    // The last change's animation: its length in milliseconds and whether it eases (a spring)
    // or runs linearly.
    int lastDuration() const { return lastDuration_; }
    bool lastEased() const { return lastEased_; }
    bool animating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QList<double> widths;
        QList<QColor> colors;
    };
    static Look lookFor(FirstRunStep step);

    Look from_;
    Look to_;
    double t_ = 1;
    QVariantAnimation* animation_ = nullptr;
    int lastDuration_ = 0;
    bool lastEased_ = false;
    bool placed_ = false;
};

// A capsule track and a capsule in the focus colour filled to the drawn fraction, which moves
// linearly to each new fraction over the time the progress gives.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 3;

    explicit ProgressBar(QWidget* parent = nullptr);

    void moveTo(double fraction, double seconds);
    double shown() const { return shown_; }
    double target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double shown_ = 0;
    double target_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

// A step's symbol at 26 points in a rounded tile padded by 14 points.
class SymbolTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 26;
    static constexpr int kPadding = 14;

    explicit SymbolTile(QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// Shades of white on the tour's black background.
QColor white(double opacity);

}  // namespace tw::tourparts
