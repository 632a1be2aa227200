#pragma once

// GNOME's custom keyboard shortcuts (Settings → Keyboard → Custom Shortcuts), which
// gnome-settings-daemon binds and runs: the list of paths in the `custom-keybindings` key of
// org.gnome.settings-daemon.plugins.media-keys, each path holding the name, command and binding
// (an accelerator such as "<Control><Alt>space") of the relocatable schema
// org.gnome.settings-daemon.plugins.media-keys.custom-keybinding.
//
// The program's bindings live under paths of their own (…/custom-keybindings/tarnwhistle-<id>/),
// so that adding, replacing and removing them never touches a binding the user made.

#include <QString>
#include <memory>

#include "platform/DesktopKeyBindings.h"

namespace tw {

class GnomeKeyBindings final : public DesktopKeyBindings {
    Q_OBJECT
public:
    struct Options {
        // A keyfile to keep the settings in instead of the desktop's settings (dconf); for tests.
        QString keyfile;
    };

    // Null when gnome-settings-daemon's schemas are not installed, or when the settings would
    // not outlive this process (no dconf: GLib's memory backend).
    static std::unique_ptr<GnomeKeyBindings> create(const Options& options = {},
                                                    QObject* parent = nullptr);
    ~GnomeKeyBindings() override;

    Kind kind() const override { return Kind::managed; }
    QString desktopName() const override { return QStringLiteral("GNOME"); }
    // "<Control><Alt>space", "<Shift><Super>F5".
    QString trigger(quint32 keyCode, quint32 modifiers) const override;

    QList<DesktopKeyBinding> installed() const override;
    bool install(const QList<DesktopKeyBinding>& bindings) override;
    bool removeAll() override;

    // The path a binding of the program lives under.
    static QString pathOf(const QString& id);

private:
    struct Impl;
    GnomeKeyBindings(std::unique_ptr<Impl> impl, QObject* parent);
    static void onChanged(void* settings, const char* key, void* self);
    std::unique_ptr<Impl> d_;
};

}  // namespace tw
