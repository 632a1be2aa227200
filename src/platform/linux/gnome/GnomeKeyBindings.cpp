/*
 * Installs the program's shortcuts as GNOME custom keybindings through GSettings. Impl holds the
 * media-keys settings object, an optional keyfile backend and the change handler; each binding is
 * a relocatable settings object opened at a path under the program's own prefix. install keeps the
 * user's paths, writes the keys of each new binding, sets the list in one delayed apply, then
 * clears keys under the program's paths it dropped. removeAll is install with an empty list, and
 * any change to the list raises installedChanged.
 */
#include "platform/linux/gnome/GnomeKeyBindings.h"

#include <QStringList>

#include "platform/linux/KeyCodes.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

namespace tw {
namespace {

constexpr char kSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kBindingSchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kListKey[] = "custom-keybindings";
constexpr char kBase[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Prefix of every path the program owns; paths without it are never read as the program's and are
// always kept.
constexpr char kOwnPrefix[] = "tarnwhistle-";

// TRUE makes the lookup search parent sources too, so schemas installed system-wide are found.
bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

QString ownPrefix() {
    return QLatin1String(kBase) + QLatin1String(kOwnPrefix);
}

}  // namespace

struct GnomeKeyBindings::Impl {
    GSettingsBackend* backend = nullptr;  // null: the default one
    GSettings* mediaKeys = nullptr;
    gulong handler = 0;

    // Returns a new reference that the caller must unref; with a keyfile backend the binding is
    // stored there and not in the desktop's settings.
    GSettings* binding(const QString& path) const {
        const QByteArray p = path.toUtf8();
        return backend
                   ? g_settings_new_with_backend_and_path(kBindingSchema, backend, p.constData())
                   : g_settings_new_with_path(kBindingSchema, p.constData());
    }

    // Reads the list from GSettings each time, so edits made in GNOME's settings are always seen.
    QStringList paths() const {
        QStringList list;
        gchar** values = g_settings_get_strv(mediaKeys, kListKey);
        for (gchar** v = values; v && *v; ++v) list << QString::fromUtf8(*v);
        g_strfreev(values);
        return list;
    }

    // bytes keeps the UTF-8 buffers alive while values points into them, and the trailing null
    // ends the strv; false means GSettings refused the write.
    bool setPaths(const QStringList& list) const {
        QList<QByteArray> bytes;
        for (const QString& p : list) bytes << p.toUtf8();
        std::vector<const gchar*> values;
        for (const QByteArray& b : std::as_const(bytes)) values.push_back(b.constData());
        values.push_back(nullptr);
        return g_settings_set_strv(mediaKeys, kListKey, values.data());
    }

    // Clears the keys of one of the program's paths, so that nothing is left under it.
    void reset(const QString& path) const {
        GSettings* s = binding(path);
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(s, key);
        g_object_unref(s);
    }
};

// The id "search" gives the base path followed by "tarnwhistle-search/"; the trailing slash is
// required for a relocatable schema path.
QString GnomeKeyBindings::pathOf(const QString& id) {
    return ownPrefix() + id + QLatin1Char('/');
}

std::unique_ptr<GnomeKeyBindings> GnomeKeyBindings::create(const Options& options,
                                                           QObject* parent) {
    // Both schemas must be there, because creating settings for a missing schema aborts the
    // process.
    if (!schemaInstalled(kSchema) || !schemaInstalled(kBindingSchema)) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (!options.keyfile.isEmpty()) {
        // Owned by Impl and unreffed in the destructor after mediaKeys.
        impl->backend =
            g_keyfile_settings_backend_new(options.keyfile.toUtf8().constData(), "/", nullptr);
        impl->mediaKeys = g_settings_new_with_backend(kSchema, impl->backend);
    } else {
        GSettingsBackend* backend = g_settings_backend_get_default();
        // GLib's in-memory backend is recognised by its type name; settings kept there vanish with
        // the process, so create returns null.
        const bool memory = backend && QByteArray(G_OBJECT_TYPE_NAME(backend)).contains("Memory");
        if (!backend || memory) return nullptr;
        impl->mediaKeys = g_settings_new(kSchema);
    }
    return std::unique_ptr<GnomeKeyBindings>(new GnomeKeyBindings(std::move(impl), parent));
}

GnomeKeyBindings::GnomeKeyBindings(std::unique_ptr<Impl> impl, QObject* parent)
    : DesktopKeyBindings(parent), d_(std::move(impl)) {
    // Changes made in GNOME's settings arrive through GLib's main loop, which Qt's event loop
    // runs on Linux.
    d_->handler = g_signal_connect(d_->mediaKeys, "changed::custom-keybindings",
                                   G_CALLBACK(&GnomeKeyBindings::onChanged), this);
}

GnomeKeyBindings::~GnomeKeyBindings() {
    g_signal_handler_disconnect(d_->mediaKeys, d_->handler);
    g_object_unref(d_->mediaKeys);
    if (d_->backend) g_object_unref(d_->backend);
}

void GnomeKeyBindings::onChanged(void*, const char*, void* self) {
    // Static trampoline: self is the this pointer given to g_signal_connect in the constructor.
    Q_EMIT static_cast<GnomeKeyBindings*>(self)->installedChanged();
}

// Empty when the key has no keysym name or a modifier bit outside modifier::all is set; control
// plus shift on F5 gives "<Control><Shift>F5", always in the order Control, Alt, Shift, Super.
QString GnomeKeyBindings::trigger(quint32 keyCode, quint32 modifiers) const {
    const QString key = keycodes::keysymName(keyCode);
    if (key.isEmpty() || (modifiers & ~modifier::all) != 0) return {};
    QString accelerator;
    if (modifiers & modifier::control) accelerator += QStringLiteral("<Control>");
    if (modifiers & modifier::option) accelerator += QStringLiteral("<Alt>");
    if (modifiers & modifier::shift) accelerator += QStringLiteral("<Shift>");
    if (modifiers & modifier::command) accelerator += QStringLiteral("<Super>");
    return accelerator + key;
}

QList<DesktopKeyBinding> GnomeKeyBindings::installed() const {
    QList<DesktopKeyBinding> bindings;
    const QString prefix = ownPrefix();
    for (const QString& path : d_->paths()) {
        // Only the program's paths that end in a slash count; the id is the part between the
        // prefix and that slash.
        if (!path.startsWith(prefix) || !path.endsWith(QLatin1Char('/'))) continue;
        GSettings* s = d_->binding(path);
        const auto read = [s](const char* key) {
            gchar* value = g_settings_get_string(s, key);
            const QString text = QString::fromUtf8(value);
            g_free(value);
            return text;
        };
        bindings.append(
            {path.mid(prefix.size()).chopped(1), read("name"), read("command"), read("binding")});
        g_object_unref(s);
    }
    return bindings;
}

bool GnomeKeyBindings::install(const QList<DesktopKeyBinding>& bindings) {
    const QString prefix = ownPrefix();
    const QStringList before = d_->paths();
    QStringList after;
    // The user's paths keep their order; every old path of the program is dropped here and listed
    // again below only for the bindings given now.
    for (const QString& path : before) {
        if (!path.startsWith(prefix)) after << path;
    }
    // Written first, listed last: gnome-settings-daemon never sees a listed path without its
    // keys.
    g_settings_delay(d_->mediaKeys);
    bool written = true;
    for (const DesktopKeyBinding& b : bindings) {
        // Incomplete bindings are skipped without failing the install.
        if (b.id.isEmpty() || b.trigger.isEmpty() || b.command.isEmpty()) continue;
        const QString path = pathOf(b.id);
        GSettings* s = d_->binding(path);
        // written gathers every failure while all three writes are still tried.
        written = g_settings_set_string(s, "name", b.name.toUtf8().constData()) && written;
        written = g_settings_set_string(s, "command", b.command.toUtf8().constData()) && written;
        written = g_settings_set_string(s, "binding", b.trigger.toUtf8().constData()) && written;
        g_object_unref(s);
        after << path;
    }
    // On failure the list change is undone; keys already written under new paths stay but are not
    // listed.
    if (!written || !d_->setPaths(after)) {
        g_settings_revert(d_->mediaKeys);
        return false;
    }
    g_settings_apply(d_->mediaKeys);
    // The keys of earlier bindings that are gone now.
    for (const QString& path : before) {
        // Reset only after the apply, so a path leaves the list before its keys disappear.
        if (path.startsWith(prefix) && !after.contains(path)) d_->reset(path);
    }
    // Blocks until pending writes reach the backend, so other processes see the new list once
    // install returns.
    g_settings_sync();
    Q_EMIT installedChanged();
    return true;
}

bool GnomeKeyBindings::removeAll() {
    return install({});
}

}  // namespace tw
