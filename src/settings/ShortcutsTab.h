#pragma once

// The Shortcuts tab: one row per global shortcut with its recorder, and one line under them for
// what went wrong or what to do.

#include "preferences/PreferenceTypes.h"
#include "settings/SettingsWidgets.h"

class QPushButton;

namespace tw {

class SettingsController;
class SettingsWindow;

// The shortcuts the desktop has yet to confirm (when it must confirm them), with the way into its
// shortcut settings, and, where the desktop binds them itself, its bindings (DesktopShortcutsPane).
class ShortcutsTab : public settingsui::Form {
    Q_OBJECT
public:
    ShortcutsTab(SettingsController& controller, SettingsWindow& window, QWidget* parent = nullptr);

    // The row's title: the action's title without " shortcut".
    static QString rowTitle(ShortcutAction action);
    static QString rowCaption(ShortcutAction action);
    // The line under the rows, and whether it is an error.
    struct Line {
        QString text;
        bool error = false;
        friend bool operator==(const Line&, const Line&) = default;
    };
    static Line line(const std::optional<QString>& recorderError,
                     const std::optional<QString>& shortcutError, bool recording);

private:
    QWidget* row(ShortcutAction action);
    void refreshLine();

    SettingsController& controller_;
    SettingsWindow& window_;
    QWidget* confirmation();
    void refreshConfirmation();

    QLabel* caption_;
    QLabel* error_;
    QLabel* confirmation_ = nullptr;
    QPushButton* openDesktopSettings_ = nullptr;
};

}  // namespace tw
