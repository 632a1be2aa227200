#pragma once

// Key bindings of compositors that read them only from their configuration file: the lines the
// user pastes there. sway (and i3's other heirs): `bindsym Ctrl+Alt+space exec COMMAND`, in
// ~/.config/sway/config, read again with `swaymsg reload`. Hyprland: `bind = CTRL ALT, space,
// exec, COMMAND`, in ~/.config/hypr/hyprland.conf, read again as soon as it is saved.

#include "platform/DesktopKeyBindings.h"

namespace tw {

class ConfigFileKeyBindings final : public DesktopKeyBindings {
    Q_OBJECT
public:
    enum class Compositor { sway, hyprland };

    explicit ConfigFileKeyBindings(Compositor compositor, QObject* parent = nullptr)
        : DesktopKeyBindings(parent), compositor_(compositor) {}

    Kind kind() const override { return Kind::pasted; }
    QString desktopName() const override;
    // sway: "Ctrl+Alt+space", "Mod4+Shift+F5"; Hyprland: "CTRL ALT, space", "SHIFT SUPER, F5".
    QString trigger(quint32 keyCode, quint32 modifiers) const override;
    QString line(const DesktopKeyBinding& binding) const override;
    QString whereLinesGo() const override;

private:
    Compositor compositor_;
};

}  // namespace tw
