#pragma once

// The welcome tour's content, 520 × 470 on black: the step dots with "2 of 4" and Skip; "About
// 30 seconds" over a thin bar of the step's passing time; the step's symbol, title and text;
// on the distractions step, why the browser extension is asked for with the buttons to allow
// browser control and to open the settings; and Back with Next ("Start my first session" on
// the last step), Next being what Return does. Escape skips the tour. The background moves the
// window when dragged. The view shows the progress it is given and calls its callbacks; it
// decides nothing.

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tw {

class FirstRunTourProgress;
struct FirstRunTourState;

namespace tourparts {
class StepDots;
class ProgressBar;
class SymbolTile;
}  // namespace tourparts

class FirstRunTourView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 470;
    static constexpr int kPadding = 26;

    explicit FirstRunTourView(FirstRunTourProgress& progress, QWidget* parent = nullptr);
    ~FirstRunTourView() override;

    std::function<void()> onNext;
    std::function<void()> onBack;
    std::function<void()> onSkip;
    std::function<void()> onChooseDistractions;
    std::function<void()> onRequestAccess;
    std::function<bool()> accessGranted;
    // Whether motion is reduced, read at each change (default: TARNWHISTLE_REDUCED_MOTION=1).
    std::function<bool()> reduceMotion;

    // Asks accessGranted() again and shows its answer (the browser's access changed).
    void refreshAccess();
    // Ends running animations at their final state (screenshots).
    void finishAnimations();

    // The parts, for the tests and the screenshots.
    QPushButton* skipButton() const { return skip_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* accessButton() const { return access_; }
    QPushButton* settingsButton() const { return settings_; }
    QLabel* counterLabel() const { return counter_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    QLabel* extensionLabel() const { return extension_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* distractionsPanel() const { return distractions_; }
    tourparts::StepDots* dots() const { return dots_; }
    tourparts::ProgressBar* progressBar() const { return bar_; }
    tourparts::SymbolTile* tile() const { return tile_; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void stateChanged(const FirstRunTourState& state);
    void fractionChanged();
    void requestAccess();
    bool reducedMotion() const;
    static void call(const std::function<void()>& fn);

    FirstRunTourProgress& progress_;
    tourparts::StepDots* dots_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* skip_ = nullptr;
    tourparts::ProgressBar* bar_ = nullptr;
    tourparts::SymbolTile* tile_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* distractions_ = nullptr;
    QLabel* extension_ = nullptr;
    QPushButton* access_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    bool accessRequested_ = false;
    // A drag of the background: where the pointer and the window were when it began.
    std::optional<std::pair<QPoint, QPoint>> drag_;
};

}  // namespace tw
