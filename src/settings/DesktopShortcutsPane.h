#pragma once

// The part of the Shortcuts tab for desktops that must bind the shortcuts themselves: on GNOME
// the program's bindings in GNOME's keyboard shortcuts, with buttons to add (after asking) and
// remove them; on sway and Hyprland the lines to paste into their configuration, with a Copy
// button. Both follow the recorded shortcuts.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tw {

class DesktopShortcutBindings;

class DesktopShortcutsPane : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShortcutsPane(DesktopShortcutBindings& bindings, QWidget* parent = nullptr);

    // The pane's first caption for the desktop `desktop`.
    static QString explanation(const QString& desktop, bool managed);

private:
    void refresh();

    DesktopShortcutBindings& bindings_;
    QLabel* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* error_ = nullptr;
    QPlainTextEdit* lines_ = nullptr;
};

}  // namespace tw
