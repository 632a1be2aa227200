/*
 * Works out whether Qt will be able to open a window system before QGuiApplication tries, so the
 * program can stop cleanly instead of letting Qt abort. platformChoice() rebuilds the ordered list
 * of platform names Qt would try, and installedPlatforms() lists the plugin keys actually on disk.
 * The DisplayProbe constructor tries those names in order: xcb by opening a real connection,
 * Wayland by finding the compositor's socket, and anything else by plugin presence alone. A
 * successful X connection stays open in connection_ until release() or destruction.
 */
#include "platform/linux/x11/DisplayProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <algorithm>

#include <xcb/xcb.h>

namespace tw {

namespace {

// Compared with startsWith, so an IID that carries a version suffix after this prefix still counts
// as a platform plugin.
constexpr char kPlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

// Example: "Wayland:fullscreen;;xcb" splits into "Wayland:fullscreen" and "xcb", which become
// "wayland" and "xcb"; the empty entry and any entry that is only ":opts" are dropped.
QStringList namesOf(const QString& list) {
    QStringList names;
    for (const QString& entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

// An open connection to the X display, or null.
xcb_connection_t* openX11Display(const QString& display) {
    // An empty name is passed as null, which makes libxcb fall back to $DISPLAY.
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection =
        xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    // xcb_connect hands back a connection object even when it fails, and that object still has to
    // be disconnected.
    if (connection && xcb_connection_has_error(connection) == 0) return connection;
    if (connection) xcb_disconnect(connection);
    return nullptr;
}

bool waylandSocketNamed(const QProcessEnvironment& environment) {
    // As libwayland-client finds the compositor: $WAYLAND_DISPLAY (wayland-0 when unset), under
    // $XDG_RUNTIME_DIR unless it is a path of its own.
    if (environment.contains(QStringLiteral("WAYLAND_SOCKET"))) return true;
    QString name = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (name.isEmpty()) name = QStringLiteral("wayland-0");
    if (!name.startsWith(QLatin1Char('/'))) {
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        // Without XDG_RUNTIME_DIR a relative socket name cannot be resolved, so no compositor
        // counts as reachable.
        if (runtime.isEmpty()) return false;
        name = runtime + QLatin1Char('/') + name;
    }
    return QFileInfo::exists(name);
}

}  // namespace

// Later sources override earlier ones: the built-in default, then QT_QPA_PLATFORM, then -platform.
// For example, QT_QPA_PLATFORM=offscreen together with "-platform xcb" yields ["xcb"].
PlatformChoice platformChoice(const QStringList& arguments,
                              const QProcessEnvironment& environment) {
    PlatformChoice choice;
    QString names = QStringLiteral("xcb");
    const QString session = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    const QString desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")) +
                             environment.value(QStringLiteral("XDG_SESSION_DESKTOP"));
    // The two desktop variables are concatenated and searched together, so "gnome" in either one,
    // in any case, keeps X11 as the only default.
    if (session == QLatin1String("wayland") &&
        !desktops.contains(QLatin1String("gnome"), Qt::CaseInsensitive)) {
        names = QStringLiteral("wayland;xcb");
    }
    if (const QString variable = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
        !variable.isEmpty()) {
        names = variable;
    }
    choice.pluginFolder = environment.value(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        // Only one dash is removed, so "--platform" and "-platform" compare equal; other arguments
        // pass through unchanged.
        if (argument.startsWith(QLatin1String("--"))) argument.remove(0, 1);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("-platform") && hasValue) {
            // The pre-increment consumes the value, so a value that looks like a flag is not
            // parsed again. A flag in last position, with no value, is ignored.
            names = arguments[++i];
        } else if (argument == QLatin1String("-platformpluginpath") && hasValue) {
            choice.pluginFolder = arguments[++i];
        } else if (argument == QLatin1String("-display") && hasValue) {
            choice.display = arguments[++i];
        }
    }
    choice.names = namesOf(names);
    return choice;
}

// Folders are searched in this order: pluginFolder, then each QT_PLUGIN_PATH entry, Qt's own
// plugins path and the executable's folder, with "/platforms" appended to each of the last three.
QStringList installedPlatforms(const QString& pluginFolder,
                               const QProcessEnvironment& environment) {
    QStringList folders;
    if (!pluginFolder.isEmpty()) folders << pluginFolder;
    QStringList bases = environment.value(QStringLiteral("QT_PLUGIN_PATH"))
                            .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    bases << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // Qt also looks beside the executable.
    bases << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    for (const QString& base : std::as_const(bases)) folders << base + QStringLiteral("/platforms");

    QStringList keys;
    for (const QString& folder : std::as_const(folders)) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            // The metadata comes from the file without loading the plugin; a file that is not a
            // plugin gives no IID and is skipped.
            const QJsonObject meta = QPluginLoader(file.filePath()).metaData();
            if (!meta.value(QStringLiteral("IID"))
                     .toString()
                     .startsWith(QLatin1String(kPlatformInterface)))
                continue;
            const QJsonArray names = meta.value(QStringLiteral("MetaData"))
                                         .toObject()
                                         .value(QStringLiteral("Keys"))
                                         .toArray();
            // Keys are lower-cased to match the names produced by namesOf().
            for (const auto& name : names) keys << name.toString().toLower();
        }
    }
    // The same plugin found in several folders is listed once, at its first position.
    keys.removeDuplicates();
    return keys;
}

DisplayProbe::DisplayProbe(const QStringList& arguments, const QProcessEnvironment& environment) {
    const PlatformChoice choice = platformChoice(arguments, environment);
    const QStringList installed = installedPlatforms(choice.pluginFolder, environment);
    const auto opens = [&](const QString& name) {
        if (!installed.contains(name)) return false;
        if (name == QLatin1String("xcb")) {
            const QString display = choice.display.isEmpty()
                                        ? environment.value(QStringLiteral("DISPLAY"))
                                        : choice.display;
            // When neither -display nor $DISPLAY names a display, no connection is tried and xcb
            // counts as unreachable.
            if (!display.isEmpty()) connection_ = openX11Display(display);
            return connection_ != nullptr;
        }
        // Any name starting with "wayland", such as a variant with a suffix, is judged only by the
        // socket.
        if (name.startsWith(QLatin1String("wayland"))) return waylandSocketNamed(environment);
        // Drawing off screen, a VNC server of its own, the framebuffer: the plugin decides.
        return true;
    };
    // any_of stops at the first name that opens, so later names are not probed. An empty name list
    // leaves reachable_ false.
    reachable_ = std::any_of(choice.names.cbegin(), choice.names.cend(), opens);
}

DisplayProbe::~DisplayProbe() {
    release();
}

void DisplayProbe::release() {
    // Clearing the pointer makes a second release(), including the one in the destructor, a no-op.
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

}  // namespace tw
