#pragma once

// The settings window: three tabs (General, Shortcuts, Focus) whose controls take the accent of
// the timer's mode while the window is open. Escape and Ctrl+W close it. Closing only hides it;
// the controller keeps it.

#include <QColor>
#include <QWidget>

#include "settings/WindowPlacement.h"

class QTabWidget;

namespace tw {

class SettingsController;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 560;
    // The smallest it becomes on a small screen.
    static constexpr int kMinimumWidth = 360;
    static constexpr int kMinimumHeight = 240;

    explicit SettingsWindow(SettingsController& controller, QWidget* parent = nullptr);

    // The accent of the current mode, which every control of the window is tinted with.
    QColor accent() const { return accent_; }
    // The accent where it colours text: the mode colour made dark enough to read on a light
    // palette, light enough on a dark one.
    QColor textAccent() const;
    QTabWidget* tabs() const { return tabs_; }

    // Centres the window on the screen under the pointer, smaller where that screen is, clear of
    // the island.
    void centre(const settingsui::KeepClear& keepClear = {});
    // Shows it in front of the other windows with the keyboard focus.
    void present();

    // The desktop's title bar adds the application's name: "Settings — Tarnwhistle".
    static QString windowTitle() { return QStringLiteral("Settings"); }

Q_SIGNALS:
    void accentChanged(const QColor& accent);
    void willClose();
    void becameKey();
    void resignedKey();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followMode();
    void setAccent(const QColor& accent);
    void tint(const QColor& color);

    bool tinting_ = false;  // the window is setting its own palette
    QColor tabInk_;         // the colour the tabs' symbols are drawn in
    SettingsController& controller_;
    QTabWidget* tabs_;
    QColor accent_;
};

}  // namespace tw
