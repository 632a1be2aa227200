#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

namespace tw {

// The window systems QGuiApplication will try at start, in its order: the names given with
// -platform (or --platform), else QT_QPA_PLATFORM, else X11 (Wayland first in a Wayland session
// outside GNOME, X11 after it); each name lower-case and without its ":options".
struct PlatformChoice {
    QStringList names;
    // Where the plugins are looked for first (-platformpluginpath, QT_QPA_PLATFORM_PLUGIN_PATH).
    QString pluginFolder;
    // The X display named with -display; empty: $DISPLAY.
    QString display;
};

PlatformChoice platformChoice(const QStringList& arguments, const QProcessEnvironment& environment);

// The keys of the platform plugins installed where Qt looks for them (`pluginFolder`, then the
// "platforms" folder under each plugin folder of Qt's and of QT_PLUGIN_PATH), read from the
// plugins' metadata without loading them.
QStringList installedPlatforms(const QString& pluginFolder, const QProcessEnvironment& environment);

// Whether a window system can be reached, found out before Qt tries (Qt aborts when none of the
// platforms it tries opens): one of the chosen platforms has its plugin installed, and for X11 the
// display accepts a connection, for Wayland a compositor's socket is named. `arguments` are the
// program's arguments without the program's name.
//
// The X11 connection is held until release(), which the program calls once its application has
// a connection of its own: an X server that resets when its last client leaves (the default of
// Xorg and Xvfb) would otherwise reset between the two connections and drop the connection of a
// copy started at the same moment.
class DisplayProbe {
public:
    explicit DisplayProbe(
        const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    bool reachable() const { return reachable_; }
    void release();

private:
    bool reachable_ = false;
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace tw
