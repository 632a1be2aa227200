/*
 * Stands in for the desktop's key bindings in tests. install() counts every call in writes and
 * refuses when failWrites is set; otherwise it replaces the installed list and emits
 * installedChanged. removeAll() is install() with an empty list, so it counts and fails the same
 * way.
 */
#pragma once

#include "platform/DesktopKeyBindings.h"

namespace tw {

// The desktop's key bindings in memory: triggers written "Ctrl+Alt+<code>", lines
// "bind <trigger> <command>"; a test makes writing fail.
class FakeDesktopKeyBindings final : public DesktopKeyBindings {
public:
    explicit FakeDesktopKeyBindings(Kind kind, QObject* parent = nullptr)
        : DesktopKeyBindings(parent), kind_(kind) {}

    Kind kind() const override { return kind_; }
    QString desktopName() const override { return QStringLiteral("Desk"); }
    // Modifiers come before the key code as plain numbers; for example, modifiers 3 and key 49
    // give "3+49". An empty trigger stands for a key with no name.
    QString trigger(quint32 keyCode, quint32 modifiers) const override {
        if (keyCode == 52) return {};  // a key the desktop cannot name
        return QStringLiteral("%1+%2").arg(modifiers).arg(keyCode);
    }
    QString line(const DesktopKeyBinding& b) const override {
        return QStringLiteral("bind ") + b.trigger + QLatin1Char(' ') + b.command;
    }
    QString whereLinesGo() const override { return QStringLiteral("Paste them."); }
    QList<DesktopKeyBinding> installed() const override { return installed_; }
    bool install(const QList<DesktopKeyBinding>& bindings) override {
        ++writes;
        if (failWrites) return false;
        installed_ = bindings;
        Q_EMIT installedChanged();
        return true;
    }
    bool removeAll() override { return install({}); }

    bool failWrites = false;
    int writes = 0;

private:
    Kind kind_;
    QList<DesktopKeyBinding> installed_;
};

}  // namespace tw
