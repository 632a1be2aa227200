#pragma once

#include <QString>

namespace tw {

// The tabs of the settings window, in their order.
enum class SettingsTab { general, shortcuts, focus };

inline constexpr SettingsTab kAllSettingsTabs[] = {SettingsTab::general, SettingsTab::shortcuts,
                                                   SettingsTab::focus};

// "General", "Shortcuts", "Focus": the tab's label, also the diagnostics report's name for it.
inline QString title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return QStringLiteral("General");
        case SettingsTab::shortcuts:
            return QStringLiteral("Shortcuts");
        case SettingsTab::focus:
            return QStringLiteral("Focus");
    }
    return {};
}

}  // namespace tw
