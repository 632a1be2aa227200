/*
 * Backs the settings window with state and actions that are not plain preferences, publishing each
 * piece of state through a setter that stores it and emits its signal. It fills in default display
 * reading and save dialogs, and rereads the displays whenever a screen appears, disappears or
 * changes geometry. The settings window is made once and owned here; the history window and the
 * hidden-app picker are held by QPointer, so they read null once deleted and are rebuilt on next
 * use. While recording, every application event passes through this object's filter. Diagnostics
 * and quotes report back through a note that clears itself after 4 seconds.
 */
#include "settings/SettingsController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "distraction/DNDSetup.h"
#include "island/QtScreens.h"
#include "platform/HotKeys.h"
#include "platform/InstalledApplications.h"
#include "platform/SystemDescription.h"
#include "platform/UrlOpener.h"
#include "preferences/AddSiteResult.h"
#include "preferences/AppPreferences.h"
#include "settings/DiagnosticsReport.h"
#include "settings/HiddenAppPicker.h"
#include "settings/HistoryView.h"
#include "settings/HistoryWindow.h"
#include "settings/QuotesExport.h"
#include "settings/SettingsWindow.h"
#include "shell/GlobalShortcut.h"
#include "support/AtomicFile.h"
#include "timer/TestimonialStore.h"
#include "timer/TimerModel.h"

namespace tw {

SettingsController::SettingsController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Missing hooks get real defaults, so later calls to env_.readDisplays and env_.chooseSaveFile
    // need no null check.
    if (!env_.readDisplays) env_.readDisplays = [] { return tw::displays(); };
    if (!env_.chooseSaveFile) {
        env_.chooseSaveFile = [](const QString& suggested) -> std::optional<QString> {
            const QString path =
                QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save report"), suggested,
                                             QStringLiteral("Text files (*.txt)"));
            // The dialog gives an empty path on cancel; returning nullopt lets saveDiagnostics
            // tell a cancel from a chosen file.
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    }
    // Read once now so displays_ is filled before any screen signal arrives.
    readDisplays();
    // Without a QGuiApplication the cast is null and the displays are read only this once.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto follow = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, &SettingsController::readDisplays);
            connect(screen, &QScreen::availableGeometryChanged, this,
                    &SettingsController::readDisplays);
        };
        for (QScreen* screen : QGuiApplication::screens()) follow(screen);
        // A screen added later needs its own geometry connections before the list is reread; a
        // removed screen's connections go with the deleted QScreen.
        connect(app, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
            follow(screen);
            readDisplays();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &SettingsController::readDisplays);
        connect(app, &QGuiApplication::primaryScreenChanged, this,
                &SettingsController::readDisplays);
    }
    if (env_.loginItem) loginStatus_ = env_.loginItem->status();
}

SettingsController::~SettingsController() {
    if (recording_) QCoreApplication::instance()->removeEventFilter(this);
    // data() is null once the window was deleted after closing, and deleting null does nothing.
    delete picker_.data();
    delete historyWindow_.data();
}

QString SettingsController::installFirstMessage() {
    return QStringLiteral(
        "Install Tarnwhistle and open the installed copy before enabling launch at login.");
}

// ---- Published state ----

void SettingsController::readDisplays() {
    displays_ = env_.readDisplays();
    Q_EMIT displaysChanged(displays_);
}

// Emits even when the tab is unchanged; the setters below behave the same way.
void SettingsController::setSelectedTab(SettingsTab tab) {
    selectedTab_ = tab;
    Q_EMIT selectedTabChanged(tab);
}

void SettingsController::setLoginStatus(LoginItem::Status status) {
    loginStatus_ = status;
    Q_EMIT loginStatusChanged(status);
}

void SettingsController::setLoginError(const std::optional<QString>& error) {
    loginError_ = error;
    Q_EMIT loginErrorChanged(error);
}

void SettingsController::setRecorderError(const std::optional<QString>& error) {
    recorderError_ = error;
    Q_EMIT recorderErrorChanged(error);
}

void SettingsController::setHiddenAppError(const std::optional<QString>& error) {
    hiddenAppError_ = error;
    Q_EMIT hiddenAppErrorChanged(error);
}

void SettingsController::setDiagnosticsNote(const std::optional<QString>& note) {
    diagnosticsNote_ = note;
    Q_EMIT diagnosticsNoteChanged(note);
}

// ---- Windows ----

void SettingsController::show() {
    // Every opening expands the quick guide again and rereads the login status before the window
    // shows it.
    env_.preferences.setQuickGuideExpanded(true);
    refreshLoginStatus();
    // Only the first call builds, connects and centres the window; later calls just present it
    // where it is.
    if (!window_) {
        window_ = std::make_unique<SettingsWindow>(*this);
        connect(window_.get(), &SettingsWindow::willClose, this,
                &SettingsController::settingsWindowWillClose);
        connect(window_.get(), &SettingsWindow::becameKey, this,
                &SettingsController::settingsWindowDidBecomeKey);
        connect(window_.get(), &SettingsWindow::resignedKey, this,
                &SettingsController::settingsWindowDidResignKey);
        window_->centre(env_.islandFrame);
    }
    window_->present();
}

void SettingsController::showHistory() {
    // The model refreshes its statistics day before any view is built or shown from it.
    env_.model.refreshStatisticsDay();
    if (!historyWindow_) {
        auto* window = new HistoryWindow(makeHistoryContent());
        // Closing deletes the window with its view; historyWindow_ then reads null, so the next
        // showHistory builds a fresh one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        historyWindow_ = window;
        window->centre(env_.islandFrame);
    }
    historyWindow_->present();
}

void SettingsController::settingsWindowWillClose() {
    // Closing ends any recording and resets the Do Not Disturb set-up.
    stopRecording();
    resetDNDSetup();
}

void SettingsController::settingsWindowDidBecomeKey() {
    refreshLoginStatus();
    // The user may have bound the shortcuts in the desktop's settings meanwhile.
    if (globalShortcuts) globalShortcuts->refreshBindings();
}

// A recording never outlasts the window's focus.
void SettingsController::settingsWindowDidResignKey() {
    stopRecording();
}

// ---- Starting at login ----

bool SettingsController::launchesAtLogin() const {
    // requiresApproval counts as on, so asking for on while approval is pending registers nothing
    // again.
    return loginStatus_ == LoginItem::Status::enabled ||
           loginStatus_ == LoginItem::Status::requiresApproval;
}

void SettingsController::refreshLoginStatus() {
    // Without a login item the status reads notRegistered.
    setLoginStatus(env_.loginItem ? env_.loginItem->status() : LoginItem::Status::notRegistered);
}

void SettingsController::setLaunchAtLogin(bool on) {
    // The old error is cleared first, so a successful call leaves none shown.
    setLoginError(std::nullopt);
    // Only an installed copy may start at login, and only one may stop it, so that a copy in a
    // build folder never changes what an installed one set up.
    if (!env_.loginItem || !env_.loginItem->runsFromInstalledCopy()) {
        setLoginError(installFirstMessage());
        return;
    }
    // Registers or unregisters only when the wish differs from the current status; a returned
    // failure text becomes the error, and the status is reread either way.
    if (on != launchesAtLogin()) {
        const auto failure = on ? env_.loginItem->registerItem() : env_.loginItem->unregisterItem();
        if (failure) setLoginError(failure);
    }
    refreshLoginStatus();
}

// ---- Hidden applications ----

void SettingsController::chooseHiddenApp() {
    // A stale error is cleared even when no picker can open.
    setHiddenAppError(std::nullopt);
    if (!env_.applications) return;
    // An open picker is brought to the front instead of opening a second one.
    if (picker_) {
        picker_->raise();
        picker_->activateWindow();
        return;
    }
    // The settings window, when it exists, is the dialog's parent.
    auto* picker = new HiddenAppPicker(*env_.applications, window_.get());
    picker_ = picker;
    const QPointer<SettingsController> self(this);
    connect(picker, &HiddenAppPicker::chosen, this, [self](const QString& id) {
        if (self) self->addHiddenApp(id);
    });
    // Answered or cancelled, it goes; the next choice opens a new one.
    connect(picker, &QDialog::finished, this, [self, picker] {
        // Cleared only while picker_ still points at this dialog, so an older picker finishing
        // never nulls a newer one; deleteLater defers deletion until the signal has returned.
        if (self && self->picker_ == picker) self->picker_ = nullptr;
        picker->deleteLater();
    });
    picker->open();
}

void SettingsController::addHiddenApp(const QString& applicationID) {
    const auto application =
        env_.applications ? env_.applications->application(applicationID) : std::nullopt;
    // An unknown ID, a missing catalogue and a non-launchable application all give the invalid
    // message.
    if (!application || !application->launchable) {
        setHiddenAppError(hiddenAppMessage(AddSiteResult::invalid(), {}));
        return;
    }
    if (application->id == env_.ownApplicationID) {
        setHiddenAppError(QStringLiteral("Tarnwhistle can't hide itself."));
        return;
    }
    // Falls back to the ID when the application has no name; the message for the preferences' add
    // result is what the error shows.
    const QString name = application->name.isEmpty() ? application->id : application->name;
    setHiddenAppError(hiddenAppMessage(env_.preferences.addHiddenApp(application->id, name), name));
}

void SettingsController::removeHiddenApp(const QString& applicationID) {
    setHiddenAppError(std::nullopt);
    env_.preferences.removeHiddenApp(applicationID);
}

// ---- Do Not Disturb set-up ----

void SettingsController::prepareNextDNDShortcut() {
    // Each of these three calls does nothing without a DNDSetup.
    if (env_.dndSetup) env_.dndSetup->prepareNextDNDShortcut();
}

void SettingsController::useDNDShortcuts() {
    if (env_.dndSetup) env_.dndSetup->useDNDShortcuts();
}

void SettingsController::resetDNDSetup() {
    if (env_.dndSetup) env_.dndSetup->resetDNDSetup();
}

// ---- The shortcut recorder ----

void SettingsController::startRecording(ShortcutAction action) {
    // Stopping first ends any earlier recording, so only one is active and the filter is installed
    // once.
    stopRecording();
    setRecorderError(std::nullopt);
    env_.preferences.setShortcutError(std::nullopt);
    env_.preferences.setRecordingShortcut(action);
    // Every key press of the application passes here first while recording.
    QCoreApplication::instance()->installEventFilter(this);
    recording_ = true;
}

void SettingsController::stopRecording() {
    if (recording_) {
        QCoreApplication::instance()->removeEventFilter(this);
        recording_ = false;
    }
    // Runs even when nothing was recording, so the recording preference and the error are reset in
    // every case.
    env_.preferences.setRecordingShortcut(std::nullopt);
    setRecorderError(std::nullopt);
}

void SettingsController::resetShortcut(ShortcutAction action) {
    stopRecording();
    // Without the delegate's applyShortcut only the recording ends.
    if (applyShortcut) applyShortcut(action, defaultShortcut(action));
}

bool SettingsController::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event for the whole application.
    if (recording_ && handleRecorderKey(watched, event)) return true;
    return QObject::eventFilter(watched, event);
}

bool SettingsController::handleRecorderKey(QObject* watched, QEvent* event) {
    // Each key press reaches the window system's window first and then the focused widget; the
    // widget's copy is the one that counts, so that a press is seen once.
    if (!watched->isWidgetType()) return false;
    // The top-level window of the receiving widget decides whether the key belongs to the settings
    // window.
    const QWidget* eventWindow = static_cast<QWidget*>(watched)->window();
    const QObject* settings = window_.get();
    if (event->type() == QEvent::ShortcutOverride) {
        // The window's own shortcuts (Ctrl+Q) must not take the combination being recorded.
        if (eventWindow != settings) return false;
        // Accepting ShortcutOverride makes Qt deliver the combination as an ordinary KeyPress
        // instead of firing a shortcut.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Without HotKeys no key is recognised, and recorderStep decides what that means.
    const auto recorded = env_.hotKeys ? env_.hotKeys->recordedKey(*key) : std::nullopt;
    // recorderStep picks one of four outcomes from the key, its modifiers and the window it
    // reached; passOn lets the event continue, the others consume it.
    const RecorderStep step = recorderStep(recorded, key->modifiers(), eventWindow, settings);
    const auto action = env_.preferences.recordingShortcut();
    switch (step.kind) {
        case RecorderStep::Kind::passOn:
            return false;
        case RecorderStep::Kind::cancel:
            stopRecording();
            return true;
        case RecorderStep::Kind::reject:
            setRecorderError(shortcutRecorderHint());
            return true;
        case RecorderStep::Kind::accept:
            // The shortcut is applied only when a recording action, a configuration and the
            // delegate hook all exist; the recording ends either way.
            if (action && step.configuration && applyShortcut)
                applyShortcut(*action, *step.configuration);
            stopRecording();
            return true;
    }
    return false;
}

// ---- The browser extension ----

bool SettingsController::openExtensionFolder() {
    // False without an opener, without a folder, or when the path is not an existing directory;
    // otherwise the opener's own result.
    if (!env_.urlOpener || env_.extensionFolder.isEmpty() ||
        !QFileInfo(env_.extensionFolder).isDir())
        return false;
    return env_.urlOpener->openUrl(QUrl::fromLocalFile(env_.extensionFolder));
}

// ---- Diagnostics ----

QString SettingsController::diagnosticsReportNow() const {
    // One moment from the scheduler serves both gathering and formatting, so the report's times
    // agree.
    const Instant now = env_.scheduler.now();
    DiagnosticsSources sources{env_.model, env_.preferences};
    sources.drifts = env_.driftLog;
    sources.cloud = env_.cloudClient;
    sources.website = env_.website;
    sources.displays = displays_;
    sources.tab = selectedTab_;
    sources.launchAtLogin = launchesAtLogin();
    // Without a describer sources.system keeps its default.
    if (env_.system) sources.system = env_.system->describe();
    return diagnosticsReport(gatherDiagnostics(sources, now), now);
}

void SettingsController::copyDiagnostics() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(diagnosticsReportNow());
    showNote(diagnostics::copiedNote());
}

void SettingsController::saveDiagnostics() {
    // The report is built before the dialog opens, so it reflects the moment the user asked.
    const QString report = diagnosticsReportNow();
    const auto path = env_.chooseSaveFile(diagnostics::suggestedFileName());
    if (!path) return;  // cancelled
    // The note names only the file, not its folder.
    if (writeFileAtomically(*path, report.toUtf8()))
        showNote(diagnostics::savedNote(QFileInfo(*path).fileName()));
    else
        showNote(diagnostics::saveFailedNote());
}

void SettingsController::revealDataFolder() {
    makePrivateFolders(env_.dataFolder);  // a failure shows as the folder not opening
    if (env_.urlOpener) env_.urlOpener->openUrl(QUrl::fromLocalFile(env_.dataFolder));
}

void SettingsController::copyQuotes() {
    // Without a store the export runs on an empty list and gives the no-quotes text.
    const QuotesExport out =
        quotesExport(env_.testimonials ? env_.testimonials->entries() : QList<Testimonial>());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(out.text);
    showNote(out.note);
}

QWidget* SettingsController::makeHistoryContent() {
    // The view is made without a parent; HistoryWindow's layout adopts it.
    return new HistoryView(env_.model, env_.driftLog);
}

// ---- Notes ----

void SettingsController::showNote(const QString& text) {
    setDiagnosticsNote(text);
    // Each note clears only itself: a newer one, even with the same words, keeps its 4 seconds.
    const quint64 note = ++noteSequence_;
    // self guards against the controller being destroyed before the 4 seconds pass.
    const QPointer<SettingsController> self(this);
    // Notes at t=0 and t=2 get sequence 1 and 2; at t=4 the first callback sees 2, not 1, and
    // leaves the second note until t=6.
    env_.scheduler.post(4.0, [self, note] {
        if (self && self->noteSequence_ == note) self->setDiagnosticsNote(std::nullopt);
    });
}

}  // namespace tw
