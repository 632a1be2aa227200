#pragma once

// The Focus tab: the focus and break lengths (the same the island's chips set), what keeps
// distractions away while focus runs (hidden applications, website blocking and its browsers,
// Do Not Disturb) and the TickTick task to focus on.

#include <optional>

#include "platform/HidingAccess.h"
#include "settings/SettingsWidgets.h"

namespace tw {

class SettingsController;
class SettingsWindow;

class FocusTab : public settingsui::Form {
    Q_OBJECT
public:
    FocusTab(SettingsController& controller, SettingsWindow& window, QWidget* parent = nullptr);

    // "2 of 5 apps. Hidden during focus, **never quit**."
    static QString hiddenAppsCaption(int count);
    // What the hidden-apps list tells when hiding needs the desktop's part turned on or set up
    // (GNOME Wayland: the Shell extension); none when hiding works.
    static std::optional<QString> hidingAccessText(HidingAccess::State state);

private:
    void addLengths();
    void addHiddenApps();
    void addHidingAccess(settingsui::Section* section, HidingAccess& access);
    void addDoNotDisturb();

    SettingsController& controller_;
};

}  // namespace tw
