#pragma once

// The one object the settings window binds to for everything that is not a plain preference: the
// connected displays, the open tab, starting at login, the hidden-application picker, the Do Not
// Disturb set-up, the shortcut recorder and the diagnostics actions. It owns the settings window
// and the history window, both made on first use.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "island/IslandGeometry.h"
#include "platform/LoginItem.h"
#include "platform/Scheduler.h"
#include "preferences/PreferenceTypes.h"
#include "settings/HistoryWindow.h"
#include "settings/SettingsTab.h"
#include "settings/WindowPlacement.h"

class QWidget;

namespace tw {

class AppPreferences;
class ReducedMotion;
class SystemDescriber;
class CloudClient;
class DNDSetup;
class DesktopShortcutBindings;
class GlobalShortcuts;
class DriftLog;
class HidingAccess;
class HotKeys;
class InstalledApplications;
class NtfyNotifier;
class SettingsWindow;
class SiteBlocker;
class TestimonialStore;
class TickTickClient;
class TickTickFocusHook;
class TimerModel;
class UrlOpener;
class WebsiteAddress;

class SettingsController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        AppPreferences& preferences;
        TimerModel& model;
        Scheduler& scheduler;
        // Starting at login; without it only the message that asks for an installed copy.
        LoginItem* loginItem = nullptr;
        // The components the panes bind to; a pane whose component is missing is not shown.
        SiteBlocker* siteBlocker = nullptr;
        TickTickClient* tickTickClient = nullptr;
        TickTickFocusHook* tickTick = nullptr;
        CloudClient* cloudClient = nullptr;
        // Where the website address comes from; named in the sync section and the report.
        const WebsiteAddress* website = nullptr;
        NtfyNotifier* ntfy = nullptr;
        DNDSetup* dndSetup = nullptr;
        // What the hidden-application picker offers; without it nothing can be added.
        InstalledApplications* applications = nullptr;
        // What hiding needs of the desktop, where it needs something; its state is shown
        // beside the hidden applications.
        HidingAccess* hidingAccess = nullptr;
        // Names the keys the recorder sees; without it nothing can be recorded.
        HotKeys* hotKeys = nullptr;
        // Opens the data folder in the file manager.
        UrlOpener* urlOpener = nullptr;
        const DriftLog* driftLog = nullptr;
        TestimonialStore* testimonials = nullptr;
        // Whether the desktop asks for less motion (the window's tint then changes at once).
        ReducedMotion* reducedMotion = nullptr;
        // Names this computer in the diagnostics report; "unknown" without it.
        const SystemDescriber* system = nullptr;
        // The connected displays, in the desktop's order (default: Qt's screens).
        std::function<QList<DisplayInfo>()> readDisplays = {};
        // Asks where to save a file with the suggested name; none when the user cancels
        // (default: the desktop's file dialog).
        std::function<std::optional<QString>(const QString& suggestedName)> chooseSaveFile = {};
        // The data folder the diagnostics point to.
        QString dataFolder = {};
        // Where the browser extension's files are installed (the unpacked folder; the packed
        // Firefox add-on beside it).
        QString extensionFolder = {};
        // This program's own application identifier, which it cannot hide.
        QString ownApplicationID = {};
        // The island, which the windows open clear of (none: nothing to keep clear).
        settingsui::KeepClear islandFrame = {};
    };

    explicit SettingsController(Environment environment, QObject* parent = nullptr);
    ~SettingsController() override;

    // Set by the application delegate.
    std::function<bool(ShortcutAction, const ShortcutConfiguration&)> applyShortcut;
    std::function<void()> onReplayTour;
    std::function<void()> onQuit;
    // The registered global shortcuts (whether the desktop still has to confirm some), and the
    // desktop's own bindings of them where the program cannot hold them; set by the delegate
    // before the settings window is first shown.
    QPointer<GlobalShortcuts> globalShortcuts;
    QPointer<DesktopShortcutBindings> desktopBindings;

    AppPreferences& preferences() const { return env_.preferences; }
    TimerModel& model() const { return env_.model; }
    SiteBlocker* siteBlocker() const { return env_.siteBlocker; }
    TickTickClient* tickTickClient() const { return env_.tickTickClient; }
    TickTickFocusHook* tickTick() const { return env_.tickTick; }
    CloudClient* cloudClient() const { return env_.cloudClient; }
    const WebsiteAddress* website() const { return env_.website; }
    NtfyNotifier* ntfy() const { return env_.ntfy; }
    DNDSetup* dndSetup() const { return env_.dndSetup; }
    InstalledApplications* applications() const { return env_.applications; }
    HidingAccess* hidingAccess() const { return env_.hidingAccess; }
    Scheduler& scheduler() const { return env_.scheduler; }
    ReducedMotion* reducedMotion() const { return env_.reducedMotion; }

    // Published state.
    const QList<DisplayInfo>& displays() const { return displays_; }
    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);
    LoginItem::Status loginStatus() const { return loginStatus_; }
    const std::optional<QString>& loginError() const { return loginError_; }
    const std::optional<QString>& recorderError() const { return recorderError_; }
    const std::optional<QString>& hiddenAppError() const { return hiddenAppError_; }
    const std::optional<QString>& diagnosticsNote() const { return diagnosticsNote_; }

    // The windows, once made.
    SettingsWindow* settingsWindow() const { return window_.get(); }
    HistoryWindow* historyWindow() const { return historyWindow_; }

    // Opens the settings window (made on first use), the quick guide expanded.
    void show();
    // Opens the history window, built afresh after it was closed.
    void showHistory();

    // The window's own events.
    void settingsWindowWillClose();
    void settingsWindowDidBecomeKey();
    void settingsWindowDidResignKey();

    // Starting at login.
    bool launchesAtLogin() const;
    void setLaunchAtLogin(bool on);
    void refreshLoginStatus();

    // Hidden applications: the picker, and what it adds.
    void chooseHiddenApp();
    void addHiddenApp(const QString& applicationID);
    void removeHiddenApp(const QString& applicationID);

    // The Do Not Disturb set-up.
    void prepareNextDNDShortcut();
    void useDNDShortcuts();
    void resetDNDSetup();

    // The shortcut recorder: key presses in the settings window become the action's shortcut.
    void startRecording(ShortcutAction action);
    void stopRecording();
    bool isRecording() const { return recording_; }
    // Ends a recording and gives the action its default combination back.
    void resetShortcut(ShortcutAction action);

    // The folder of the browser extension, opened in the file manager; false when there is none.
    const QString& extensionFolder() const { return env_.extensionFolder; }
    bool openExtensionFolder();

    // Diagnostics: the report to the clipboard or a file, the data folder, the quotes.
    void copyDiagnostics();
    void saveDiagnostics();
    void revealDataFolder();
    void copyQuotes();
    // The report as it would be copied now.
    QString diagnosticsReportNow() const;

    // Shows `text` as the diagnostics note for 4 seconds (a newer note is never cleared early).
    void showNote(const QString& text);

    static QString installFirstMessage();
    static QString pickerTitle() { return QStringLiteral("Choose an app to hide while focusing"); }

Q_SIGNALS:
    void displaysChanged(const QList<tw::DisplayInfo>& displays);
    void selectedTabChanged(tw::SettingsTab tab);
    void loginStatusChanged(tw::LoginItem::Status status);
    void loginErrorChanged(const std::optional<QString>& error);
    void recorderErrorChanged(const std::optional<QString>& error);
    void hiddenAppErrorChanged(const std::optional<QString>& error);
    void diagnosticsNoteChanged(const std::optional<QString>& note);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readDisplays();
    void setLoginStatus(LoginItem::Status status);
    void setLoginError(const std::optional<QString>& error);
    void setRecorderError(const std::optional<QString>& error);
    void setHiddenAppError(const std::optional<QString>& error);
    void setDiagnosticsNote(const std::optional<QString>& note);
    bool handleRecorderKey(QObject* watched, QEvent* event);
    QWidget* makeHistoryContent();

    Environment env_;
    QList<DisplayInfo> displays_;
    SettingsTab selectedTab_ = SettingsTab::general;
    LoginItem::Status loginStatus_ = LoginItem::Status::notRegistered;
    std::optional<QString> loginError_;
    std::optional<QString> recorderError_;
    std::optional<QString> hiddenAppError_;
    std::optional<QString> diagnosticsNote_;
    std::unique_ptr<SettingsWindow> window_;
    QPointer<HistoryWindow> historyWindow_;
    QPointer<QWidget> picker_;
    bool recording_ = false;
    quint64 noteSequence_ = 0;
};

}  // namespace tw
