#pragma once

// The General tab: completion, display and island style, the floating pill, the tray icon, the
// website and phone sections where those components exist, starting at login, the quick guide,
// the welcome tour, diagnostics and quitting.

#include "settings/SettingsWidgets.h"

namespace tw {

class SettingsController;
class SettingsWindow;

class GeneralTab : public settingsui::Form {
    Q_OBJECT
public:
    GeneralTab(SettingsController& controller, SettingsWindow& window, QWidget* parent = nullptr);

    // The quick guide's lines as rich text, with the current shortcuts in `accent`.
    static QStringList quickGuideLines(const class AppPreferences& preferences,
                                       const QColor& accent);

private:
    void addCompletion();
    void addDisplay();
    void addPill();
    void addTray();
    void addStartup();
    void addQuickGuide();
    void addTour();
    void addDiagnostics();
    void addQuit();

    SettingsController& controller_;
    SettingsWindow& window_;
};

}  // namespace tw
