/*
 * Formats key bindings for sway or Hyprland as lines the user pastes into the compositor's
 * configuration file. trigger() turns a key code and modifier mask into the compositor's key
 * syntax. line() joins a trigger and a command into one binding line, and whereLinesGo() tells the
 * user where those lines go.
 */
#include "platform/linux/ConfigFileKeyBindings.h"

#include <QStringList>

#include "platform/linux/KeyCodes.h"

namespace tw {

QString ConfigFileKeyBindings::desktopName() const {
    return compositor_ == Compositor::sway ? QStringLiteral("sway") : QStringLiteral("Hyprland");
}

QString ConfigFileKeyBindings::trigger(quint32 keyCode, quint32 modifiers) const {
    const QString key = keycodes::keysymName(keyCode);
    // A key with no keysym name, or any modifier bit outside modifier::all, gives an empty
    // trigger, and line() then gives an empty line.
    if (key.isEmpty() || (modifiers & ~modifier::all) != 0) return {};
    const bool sway = compositor_ == Compositor::sway;
    QStringList parts;
    if (modifiers & modifier::control)
        parts << (sway ? QStringLiteral("Ctrl") : QStringLiteral("CTRL"));
    if (modifiers & modifier::option)
        parts << (sway ? QStringLiteral("Alt") : QStringLiteral("ALT"));
    if (modifiers & modifier::shift)
        parts << (sway ? QStringLiteral("Shift") : QStringLiteral("SHIFT"));
    // sway names the Super key by its modifier, Mod4.
    if (modifiers & modifier::command)
        parts << (sway ? QStringLiteral("Mod4") : QStringLiteral("SUPER"));
    if (sway) return (parts << key).join(QLatin1Char('+'));
    // Modifiers always come in the order control, option, shift, command. For example, control and
    // option with space give "Ctrl+Alt+space" for sway and "CTRL ALT, space" for Hyprland. With no
    // modifiers, the Hyprland form starts with ", ".
    return parts.join(QLatin1Char(' ')) + QStringLiteral(", ") + key;
}

QString ConfigFileKeyBindings::line(const DesktopKeyBinding& binding) const {
    if (binding.trigger.isEmpty() || binding.command.isEmpty()) return {};
    if (compositor_ == Compositor::sway)
        return QStringLiteral("bindsym ") + binding.trigger + QStringLiteral(" exec ") +
               binding.command;
    return QStringLiteral("bind = ") + binding.trigger + QStringLiteral(", exec, ") +
           binding.command;
}

QString ConfigFileKeyBindings::whereLinesGo() const {
    if (compositor_ == Compositor::sway)
        return QStringLiteral(
            "Add these lines to ~/.config/sway/config, then reload sway (Super+Shift+C or "
            "\"swaymsg reload\").");
    return QStringLiteral(
        "Add these lines to ~/.config/hypr/hyprland.conf; Hyprland reads them when you save.");
}

}  // namespace tw
