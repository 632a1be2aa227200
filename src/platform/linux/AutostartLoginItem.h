#pragma once

// Starting at login through the desktop's autostart folder: an entry
// $XDG_CONFIG_HOME/autostart/dev.tarnwhistle.app.desktop that runs the installed program. An entry
// the user switched off in their desktop's startup settings (Hidden=true, or
// X-GNOME-Autostart-enabled=false) counts as not registered; registering again replaces it.

#include <QString>

#include "platform/LoginItem.h"

namespace tw {

class AutostartLoginItem final : public LoginItem {
public:
    // `autostartFolder`: where the entry goes; `program`: the running program's file.
    AutostartLoginItem(QString autostartFolder, QString program);
    // The user's autostart folder and the running program.
    AutostartLoginItem();

    static QString defaultFolder();
    QString entryFile() const;

    Status status() const override;
    // An installed copy has its desktop entry in ../share/applications beside its folder, where
    // `cmake --install` and the package put it; a copy in a build folder has none.
    bool runsFromInstalledCopy() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    // What an entry's text says: registered unless the desktop switched it off.
    static Status statusOf(const QByteArray& text);
    // The entry's text for `program`; none for a path a desktop entry cannot name (a line break).
    static std::optional<QByteArray> entryText(const QString& program);
    // `argument` as one word of an Exec= value, quoted and escaped as the desktop entry format
    // asks.
    static QString execWord(const QString& argument);

private:
    QString folder_;
    QString program_;
};

}  // namespace tw
