// Which window systems Qt will try, read from the command line and the environment the way
// QGuiApplication reads them, and whether one of them can be opened before Qt tries.
#include <gtest/gtest.h>

#include "platform/linux/x11/DisplayProbe.h"

namespace tw {
namespace {

// Builds an environment holding only the given variables, so nothing from the test's own
// environment reaches the cases; a repeated name keeps its last value.
QProcessEnvironment environment(const QList<std::pair<QString, QString>>& variables) {
    QProcessEnvironment env;
    for (const auto& [name, value] : variables) env.insert(name, value);
    return env;
}

TEST(DisplayProbe, TheChoiceFollowsTheCommandLineThenTheEnvironmentThenTheSession) {
    struct Case {
        const char* what;
        QStringList arguments;
        QList<std::pair<QString, QString>> variables;
        QStringList names;
        // Defaulted so that cases listing only four fields expect no plugin folder and no display.
        QString pluginFolder = {};
        QString display = {};
    };
    // Traced: "Offscreen;vnc:size=800x600" splits at ';', is lowercased and loses everything after
    // ':', giving offscreen then vnc; with nothing said the choice is xcb alone, and a Wayland
    // session puts wayland before xcb except under a GNOME desktop.
    const Case cases[] = {
        {"nothing said", {}, {}, {"xcb"}},
        {"an X11 session", {}, {{"XDG_SESSION_TYPE", "x11"}}, {"xcb"}},
        {"a Wayland session", {}, {{"XDG_SESSION_TYPE", "wayland"}}, {"wayland", "xcb"}},
        {"a Wayland session of GNOME",
         {},
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         {"xcb"}},
        {"the environment",
         {},
         {{"QT_QPA_PLATFORM", "Offscreen;vnc:size=800x600"}, {"XDG_SESSION_TYPE", "wayland"}},
         {"offscreen", "vnc"}},
        {"the command line over the environment",
         {"-platform", "nonexistent"},
         {{"QT_QPA_PLATFORM", "xcb"}},
         {"nonexistent"}},
        {"two dashes", {"--platform", "minimal:enable_fonts"}, {}, {"minimal"}},
        {"the plugin folder and the display",
         {"-platformpluginpath", "/opt/plugins", "-display", ":7", "-style", "fusion"},
         {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/usr/plugins"}},
         {"xcb"},
         "/opt/plugins",
         ":7"},
        {"the plugin folder from the environment",
         {"start-focus"},
         {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/usr/plugins"}},
         {"xcb"},
         "/usr/plugins"},
        {"an option without its value", {"-platform"}, {}, {"xcb"}},
    };
    // Options the choice does not use, such as -style or a bare argument, are passed over, and
    // -platform with no value leaves the choice at xcb.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlatformChoice choice = platformChoice(c.arguments, environment(c.variables));
        EXPECT_EQ(choice.names, c.names);
        EXPECT_EQ(choice.pluginFolder, c.pluginFolder);
        EXPECT_EQ(choice.display, c.display);
    }
}

TEST(DisplayProbe, ThePluginsAreFoundByTheirKeys) {
    // With no folder and an empty environment, xcb and offscreen must still be found; on failure
    // every key found is printed.
    const QStringList installed = installedPlatforms(QString(), QProcessEnvironment());
    EXPECT_TRUE(installed.contains(QStringLiteral("xcb"))) << installed.join(u' ').toStdString();
    EXPECT_TRUE(installed.contains(QStringLiteral("offscreen")))
        << installed.join(u' ').toStdString();
    EXPECT_FALSE(installed.contains(QStringLiteral("nonexistent")));
    // A folder of plugins named first is searched too, and one without plugins adds nothing.
    EXPECT_EQ(installedPlatforms(QStringLiteral("/nonexistent"), QProcessEnvironment()), installed);
}

TEST(DisplayProbe, OneOfTheChosenPlatformsMustOpen) {
    struct Case {
        const char* what;
        QStringList arguments;
        QList<std::pair<QString, QString>> variables;
        bool reachable;
    };
    // reachable() is true only when some chosen platform opens: "nonexistent;offscreen" passes on
    // its second name, while Wayland with a runtime folder that does not exist finds no
    // compositor.
    const Case cases[] = {
        {"no display", {}, {}, false},
        {"a display nobody answers", {}, {{"DISPLAY", ":4711"}}, false},
        {"an unknown platform", {"-platform", "nonexistent"}, {}, false},
        {"an unknown platform, then one that draws off screen",
         {"-platform", "nonexistent;offscreen"},
         {},
         true},
        {"off screen from the environment", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"Wayland without a compositor",
         {"-platform", "wayland"},
         {{"XDG_RUNTIME_DIR", "/nonexistent"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplayProbe(c.arguments, environment(c.variables)).reachable(), c.reachable);
    }
    // The test desktop's display, from the environment or the command line.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const QString display = system.value(QStringLiteral("DISPLAY"));
    // Without a display in the real environment the rest cannot run, and the test ends here.
    if (display.isEmpty()) return;
    EXPECT_TRUE(DisplayProbe({}, environment({{"DISPLAY", display}})).reachable());
    // The same display, given with -display on the command line instead of the environment.
    EXPECT_TRUE(DisplayProbe({"-display", display}, QProcessEnvironment()).reachable());
    // The command line's -display wins over DISPLAY, so an unanswered display there is unreachable
    // although the environment's one works.
    EXPECT_FALSE(
        DisplayProbe({"-display", ":4711"}, environment({{"DISPLAY", display}})).reachable());
}

}  // namespace
}  // namespace tw
