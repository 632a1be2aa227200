/*
 * Wires a SettingsController to fake platform services so tests can drive it without a real
 * desktop. Members are built in declaration order, which the initialisers rely on: the defaults
 * before the preferences, the preferences and clock before the timer model, and the hot keys
 * before the global shortcuts. The constructor installs three applications (one of them this app's
 * own ID) and two browsers, builds the site blocker, registers the shortcuts, fills the
 * Environment, lets `configure` change it, and only then creates the controller. Tests open the
 * window through `window()`, which shows it only when none exists yet.
 */
#pragma once

// The settings controller over fakes of the desktop: the preferences and the timer on a fake
// clock, the global shortcuts over fake hot keys, and fakes of starting at login, the installed
// applications and the browsers.

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "distraction/SiteBlocker.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "shell/GlobalShortcut.h"
#include "timer/TimerModel.h"

namespace tw::test {

struct SettingsScene {
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    TimerModel model{prefs, defaults, clock, nullptr};
    FakeLoginItem loginItem;
    FakeInstalledApplications applications;
    FakeBrowserAutomation browsers;
    FakeUrlOpener urls;
    FakeHotKeys hotKeys;
    // Triggered shortcut actions are ignored. The scene only checks registration and recording.
    GlobalShortcuts shortcuts{prefs, hotKeys, [](ShortcutAction) {}};
    // The blocker and controller are held as pointers because they can only be built in the
    // constructor, once the fakes are set up.
    std::unique_ptr<SiteBlocker> blocker;
    std::unique_ptr<SettingsController> controller;

    static InstalledApplication app(const QString& id, const QString& name,
                                    bool launchable = true) {
        return {id, name, QString(), launchable};
    }

    // `configure` adjusts the environment before the controller is made.
    explicit SettingsScene(
        const std::function<void(SettingsController::Environment&)>& configure = {}) {
        // This app's own ID is among the installed applications and matches `ownApplicationID`, so
        // tests can check that it refuses to hide itself.
        applications.applications = {
            app(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")),
            app(QStringLiteral("slack"), QStringLiteral("Slack")),
            app(QStringLiteral("dev.tarnwhistle.app"), QStringLiteral("Tarnwhistle")),
        };
        browsers.setInstalled({FocusBrowser::firefox, FocusBrowser::chromium});
        blocker = std::make_unique<SiteBlocker>(
            model, prefs, browsers, clock, [] { return 0.0; },
            [] { return std::optional<FocusBrowser>(); });
        shortcuts.registerAll();
        shortcuts.followRecording();
        SettingsController::Environment env{prefs, model, clock};
        env.loginItem = &loginItem;
        env.siteBlocker = blocker.get();
        env.applications = &applications;
        env.hotKeys = &hotKeys;
        env.urlOpener = &urls;
        env.ownApplicationID = QStringLiteral("dev.tarnwhistle.app");
        env.readDisplays = [] {
            return QList<DisplayInfo>{
                {QStringLiteral("GSM-27GL850-1"), QStringLiteral("LG 27GL850"), {}, false}};
        };
        // `configure` runs after the fixture's defaults are filled in, so it can replace any of
        // them or set one to null, as the login test does with `loginItem`.
        if (configure) configure(env);
        controller = std::make_unique<SettingsController>(std::move(env));
        // Set after construction, because the controller is the object that owns this hook. It
        // forwards to GlobalShortcuts, which takes the configuration first and the action second.
        controller->applyShortcut = [this](ShortcutAction action,
                                           const ShortcutConfiguration& configuration) {
            return shortcuts.applyShortcut(configuration, action);
        };
    }

    SettingsWindow& window() {
        // Shows the window only when the controller has none yet, so repeated calls return the
        // same window without showing it again.
        if (!controller->settingsWindow()) controller->show();
        return *controller->settingsWindow();
    }

    template <typename T>
    T* find(const QString& name) {
        return window().findChild<T*>(name);
    }
    // The window's button that assistive technologies call `accessibleName`.
    QPushButton* buttonNamed(const QString& accessibleName) {
        // Returns the first match in child order, or null when no button has that accessible name.
        for (auto* b : window().findChildren<QPushButton*>()) {
            if (b->accessibleName() == accessibleName) return b;
        }
        return nullptr;
    }
};

}  // namespace tw::test
