/*
 * Opens a connection of its own to a Wayland display and registers a listener that appends each
 * announced interface name to a string list. It waits one round trip for the announcements, then
 * destroys the registry and disconnects.
 */
#include "platform/linux/wayland/WaylandGlobals.h"

#include <wayland-client.h>

namespace tw {

namespace {

void announced(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<QStringList*>(data)->append(QString::fromLatin1(interface));
}

void removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener listener = {announced, removed};

}  // namespace

QStringList waylandGlobals(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    // An empty name passes null, so libwayland picks its default display.
    wl_display* connection = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!connection) return {};
    QStringList globals;
    wl_registry* registry = wl_display_get_registry(connection);
    if (registry) {
        wl_registry_add_listener(registry, &listener, &globals);
        // The compositor announces every global before it answers the round trip.
        if (wl_display_roundtrip(connection) < 0) globals.clear();
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(connection);
    return globals;
}

}  // namespace tw
