#pragma once

// The welcome tour's window: titled "Welcome to Tarnwhistle", closable (also with Escape and
// Ctrl+W), above other windows, its content the tour view, which scrolls on a screen too small
// for it. Closing it (its close button, the window manager) only hides it, so
// the next showing finds it again; the controller hears of it through `closing`.

#include <QWidget>

namespace tw {

class FirstRunTourProgress;
class FirstRunTourView;

class FirstRunTourWindow : public QWidget {
    Q_OBJECT
public:
    // The smallest the window becomes on a small screen.
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMinimumHeight = 200;

    explicit FirstRunTourWindow(FirstRunTourProgress& progress);
    ~FirstRunTourWindow() override;

    FirstRunTourView* view() const { return view_; }

Q_SIGNALS:
    // The window is being closed from outside the tour (its close button).
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FirstRunTourView* view_ = nullptr;
};

}  // namespace tw
