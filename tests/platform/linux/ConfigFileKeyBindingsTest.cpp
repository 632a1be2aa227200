// The lines sway and Hyprland users paste into their configuration.
#include <gtest/gtest.h>

#include "platform/KeyModifiers.h"
#include "platform/linux/ConfigFileKeyBindings.h"

using tw::ConfigFileKeyBindings;
using Compositor = ConfigFileKeyBindings::Compositor;

namespace {

struct LineCase {
    Compositor compositor;
    quint32 keyCode;
    quint32 modifiers;
    const char* line;  // empty: the key cannot be bound
};

class ConfigFileLines : public ::testing::TestWithParam<LineCase> {};

}  // namespace

// The trigger is built from the key code and modifiers first and then passed to line() with the
// command. The expected text shows the two formats. Sway writes bindsym, then the modifiers and
// key joined by plus signs, then exec and the command. Hyprland writes upper-case modifiers
// separated by spaces, then the key, exec and the command, all separated by commas.
TEST_P(ConfigFileLines, NameTheCombinationAndRunTheCommand) {
    const LineCase& c = GetParam();
    const ConfigFileKeyBindings bindings(c.compositor);
    const QString trigger = bindings.trigger(c.keyCode, c.modifiers);
    EXPECT_EQ(bindings.line({"startPause", "Tarnwhistle: Start / pause",
                             "tarnwhistle start-or-pause", trigger}),
              QString::fromUtf8(c.line));
}

// Key code 52 with Control gives an empty line for both compositors; KeyCodesTest finds that code
// outside the key table. For sway, Shift comes before Mod4 in the line, while the modifier mask
// lists command first.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ConfigFileLines,
    ::testing::Values(LineCase{Compositor::sway, 49, tw::modifier::control | tw::modifier::option,
                               "bindsym Ctrl+Alt+space exec tarnwhistle start-or-pause"},
                      LineCase{Compositor::sway, 125, tw::modifier::option,
                               "bindsym Alt+Down exec tarnwhistle start-or-pause"},
                      LineCase{Compositor::sway, 96, tw::modifier::command | tw::modifier::shift,
                               "bindsym Shift+Mod4+F5 exec tarnwhistle start-or-pause"},
                      LineCase{Compositor::hyprland, 49,
                               tw::modifier::control | tw::modifier::option,
                               "bind = CTRL ALT, space, exec, tarnwhistle start-or-pause"},
                      LineCase{Compositor::hyprland, 35, tw::modifier::command,
                               "bind = SUPER, p, exec, tarnwhistle start-or-pause"},
                      LineCase{Compositor::hyprland, 52, tw::modifier::control, ""},
                      LineCase{Compositor::sway, 52, tw::modifier::control, ""}));
