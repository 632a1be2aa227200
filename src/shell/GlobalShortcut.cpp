/*
 * Holds the program's system-wide hot keys. Each GlobalShortcut owns one handler and one hot key
 * in HotKeys, and runs its action when a press carries its signature and id. GlobalShortcuts keeps
 * at most one per action in a map. It checks conflicts against the stored preferences and reports
 * outcomes through the preferences' shortcut error. It also tracks, from HotKeys' signals, which
 * registrations the desktop still has to confirm. While a shortcut is being recorded every hot key
 * is released, and the missing ones are registered again afterwards. The free functions at the end
 * turn a key press into a recorder step.
 */
#include "shell/GlobalShortcut.h"

#include <QKeyEvent>

#include "preferences/AppPreferences.h"

namespace tw {

QString shortcutUnavailableMessage() {
    return QStringLiteral("This shortcut is unavailable. Choose another combination.");
}

QString shortcutRecorderHint() {
    return QStringLiteral("Include Control, Alt, or Super with your key. Escape cancels.");
}

QString shortcutTitle(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::startPause:
            return QStringLiteral("Start / pause shortcut");
        case ShortcutAction::showIsland:
            return QStringLiteral("Show island shortcut");
        case ShortcutAction::toggleStyle:
            return QStringLiteral("Top edge / pill shortcut");
    }
    return {};
}

QString shortcutAlreadyUsedMessage(ShortcutAction other) {
    // "Top edge / pill shortcut" becomes "Already used for top edge / pill."
    return QStringLiteral("Already used for ") +
           shortcutTitle(other).toLower().remove(QStringLiteral(" shortcut")) + QLatin1Char('.');
}

QString shortcutConfirmationMessage(const QList<ShortcutAction>& actions) {
    QStringList names;
    for (ShortcutAction action : actions)
        names << shortcutTitle(action).remove(QStringLiteral(" shortcut"));
    QString list = names.join(QStringLiteral(", "));
    // Two or more names read "A, B and C": all but the last are comma-joined, then " and " and the
    // last one. One name stays as the plain join.
    if (names.size() > 1) {
        list = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
               QStringLiteral(" and ") + names.constLast();
    }
    return QStringLiteral("Your desktop has not bound ") + list +
           QStringLiteral(" yet. Confirm in its dialog, or bind ") +
           (names.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")) +
           QStringLiteral(" in the desktop's keyboard shortcut settings.");
}

// ---- GlobalShortcut ----

GlobalShortcut::GlobalShortcut(HotKeys& hotKeys, quint32 hotKeyID, Action action)
    : hotKeys_(&hotKeys), action_(std::move(action)), hotKeyID_(hotKeyID) {}

GlobalShortcut::Created GlobalShortcut::create(HotKeys& hotKeys,
                                               const ShortcutConfiguration& configuration,
                                               quint32 hotKeyID, Action action) {
    // Owned from the start, so every early return destroys it and the destructor's unregister
    // releases whatever was already taken.
    std::unique_ptr<GlobalShortcut> shortcut(
        new GlobalShortcut(hotKeys, hotKeyID, std::move(action)));
    // The handler is removed in unregister(), at the latest when the object is destroyed, so
    // it never outlives the object it points to.
    GlobalShortcut* raw = shortcut.get();
    const auto installed =
        hotKeys.installHandler([raw](const HotKeyID& id) { return raw->handle(id); });
    // Nothing else has been taken yet, so the installer's error is returned as it is.
    if (!installed.ok()) return {nullptr, installed.error};
    // Stored before registering, so that unregister (explicit or from the destructor) removes the
    // handler.
    shortcut->handler_ = installed.ref;
    if (const auto error = shortcut->registerConfiguration(configuration)) {
        // Releases the handler now; the destructor then finds every optional reset and releases
        // nothing more.
        shortcut->unregister();
        return {nullptr, *error};
    }
    // Success comes with a default-constructed HotKeyError.
    return {std::move(shortcut), {}};
}

GlobalShortcut::~GlobalShortcut() {
    unregister();
}

std::optional<HotKeyError> GlobalShortcut::registerConfiguration(
    const ShortcutConfiguration& configuration) {
    // Validity is checked first, even for an already registered shortcut.
    if (!configuration.isValid()) return HotKeyError::invalidCombination();
    // The call does nothing only while a hot key is held with an equal configuration; after
    // unregister the same configuration registers again.
    if (hotKey_ && configuration_ == configuration) return std::nullopt;
    // hotKeys_ is a QPointer, so once HotKeys is destroyed nothing can be registered.
    if (!hotKeys_) return HotKeyError::unavailable();
    const auto registered = hotKeys_->registerHotKey(configuration.keyCode, configuration.modifiers,
                                                     {kHotKeySignature, hotKeyID_});
    // On refusal the old hot key and configuration are kept.
    if (!registered.ok()) return registered.error;
    // The old hot key is released only after the new one was accepted.
    if (hotKey_) hotKeys_->unregisterHotKey(*hotKey_);
    hotKey_ = registered.ref;
    configuration_ = configuration;
    return std::nullopt;
}

void GlobalShortcut::unregister() {
    // When HotKeys is already gone there is nothing to release, but the references below are still
    // dropped.
    if (hotKeys_) {
        if (hotKey_) hotKeys_->unregisterHotKey(*hotKey_);
        if (handler_) hotKeys_->removeHandler(*handler_);
    }
    // Reset last, so isRegistered turns false and handle ignores any later press.
    hotKey_.reset();
    handler_.reset();
    configuration_.reset();
}

bool GlobalShortcut::handle(const HotKeyID& id) const {
    // Presses arrive before registration, after unregister, or for another shortcut's id; in each
    // case false is returned.
    if (!hotKey_ || id.signature != kHotKeySignature || id.id != hotKeyID_) return false;
    // The action may release this object (recording starts from it, say): nothing of the
    // object is touched after it runs.
    const Action action = action_;
    // An empty action still counts as handled, because the press was for this hot key.
    if (action) action();
    return true;
}

// ---- GlobalShortcuts ----

std::optional<ShortcutAction> conflictingAction(const AppPreferences& preferences,
                                                const ShortcutConfiguration& configuration,
                                                ShortcutAction action) {
    // Checks the stored preferences rather than the held hot keys, so an action that failed to
    // register still blocks its combination.
    for (ShortcutAction other : allShortcutActions) {
        if (other == action) continue;
        // The label only names the key: the same key with the same modifiers is the same
        // combination for the system, and only one of the two actions could ever fire.
        const ShortcutConfiguration theirs = preferences.shortcut(other);
        if (theirs.keyCode == configuration.keyCode && theirs.modifiers == configuration.modifiers)
            return other;
    }
    return std::nullopt;
}

GlobalShortcuts::GlobalShortcuts(AppPreferences& preferences, HotKeys& hotKeys, Pressed pressed,
                                 QObject* parent)
    : QObject(parent), preferences_(preferences), hotKeys_(&hotKeys), pressed_(std::move(pressed)) {
    // A combination the system drops after accepting it is treated like one it refused at once;
    // one the desktop has yet to confirm stays registered and waits.
    connect(&hotKeys, &HotKeys::registrationFailed, this,
            [this](HotKeyRef, HotKeyID id, HotKeyError error) {
                // The id is mapped back through the live map, and a failure for a shortcut no
                // longer held is ignored.
                const auto action = actionOf(id.id);
                if (!action) return;
                // The registration is kept and only marked as waiting for the desktop.
                if (error.kind == HotKeyError::Kind::needsConfirmation) {
                    setUnconfirmed(*action, true);
                    return;
                }
                // Erasing destroys the GlobalShortcut, whose destructor unregisters its hot key
                // and handler.
                shortcuts_.erase(*action);
                setUnconfirmed(*action, false);
                preferences_.setShortcutError(shortcutUnavailableMessage());
            });
    connect(&hotKeys, &HotKeys::registrationConfirmed, this, [this](HotKeyRef, HotKeyID id) {
        if (const auto action = actionOf(id.id)) setUnconfirmed(*action, false);
    });
}

std::optional<ShortcutAction> GlobalShortcuts::actionOf(quint32 hotKeyID) const {
    for (const auto& [action, shortcut] : shortcuts_) {
        // A linear walk, since the map holds at most one entry per action.
        if (shortcut && shortcut->hotKeyID() == hotKeyID) return action;
    }
    return std::nullopt;
}

void GlobalShortcuts::setUnconfirmed(ShortcutAction action, bool waiting) {
    // insert's second and erase's count both tell whether the set changed, so the signal fires
    // only on a real change.
    const bool changed = waiting ? unconfirmed_.insert(action).second : unconfirmed_.erase(action);
    if (changed) Q_EMIT unconfirmedChanged();
}

QList<ShortcutAction> GlobalShortcuts::unconfirmed() const {
    QList<ShortcutAction> actions;
    for (ShortcutAction action : allShortcutActions) {
        // Walks the action order rather than the set, so the result keeps that order.
        if (unconfirmed_.count(action)) actions.append(action);
    }
    return actions;
}

bool GlobalShortcuts::canOpenDesktopSettings() const {
    return hotKeys_ && hotKeys_->canOpenShortcutSettings();
}

void GlobalShortcuts::openDesktopSettings() {
    if (hotKeys_) hotKeys_->openShortcutSettings();
}

void GlobalShortcuts::refreshBindings() {
    if (hotKeys_) hotKeys_->refreshBindings();
}

GlobalShortcuts::~GlobalShortcuts() {
    unregisterAll();
}

quint32 GlobalShortcuts::hotKeyID(ShortcutAction action) {
    // The + 1 keeps id 0 unused: an action whose value is 0 gets id 1.
    return quint32(action) + 1;
}

bool GlobalShortcuts::applyShortcut(const ShortcutConfiguration& configuration,
                                    ShortcutAction action) {
    // Checked before anything else, so a combination held by another action never reaches the
    // system.
    if (const auto other = conflictingAction(preferences_, configuration, action)) {
        preferences_.setShortcutError(shortcutAlreadyUsedMessage(*other));
        return false;
    }
    if (const auto it = shortcuts_.find(action); it != shortcuts_.end()) {
        // Compared before registering, because a successful call replaces the stored
        // configuration.
        const bool same = it->second->configuration() == configuration;
        // An error means the system refused; the old combination stays registered and the
        // preference is unchanged.
        if (it->second->registerConfiguration(configuration)) {
            preferences_.setShortcutError(shortcutUnavailableMessage());
            return false;
        }
        // A new registration: the desktop answers for it afresh.
        if (!same) setUnconfirmed(action, false);
    } else {
        // Without HotKeys nothing can be created, and this is reported like a refusal.
        if (!hotKeys_) {
            preferences_.setShortcutError(shortcutUnavailableMessage());
            return false;
        }
        // The press action holds a QPointer, so a press after this object is destroyed does
        // nothing.
        const QPointer<GlobalShortcuts> self(this);
        auto created =
            GlobalShortcut::create(*hotKeys_, configuration, hotKeyID(action), [self, action] {
                if (self && self->pressed_) self->pressed_(action);
            });
        if (!created.shortcut) {
            preferences_.setShortcutError(shortcutUnavailableMessage());
            return false;
        }
        // Only successfully created shortcuts enter the map.
        shortcuts_[action] = std::move(created.shortcut);
    }
    // The message is cleared only when setShortcut returns true; once registration succeeded the
    // answer is true either way.
    if (preferences_.setShortcut(action, configuration))
        preferences_.setShortcutError(std::nullopt);
    return true;
}

void GlobalShortcuts::registerAll() {
    registerEach(false);
}

void GlobalShortcuts::registerEach(bool onlyMissing) {
    // Storing an accepted shortcut clears the message, so a refusal early in the order would
    // be hidden by the actions after it that register: the first refusal's message stays.
    std::optional<QString> refusal;
    for (ShortcutAction action : allShortcutActions) {
        // In the missing-only pass, actions that still hold a hot key are skipped.
        if (onlyMissing && contains(action)) continue;
        // Only the first refusal's message is captured.
        if (!applyShortcut(preferences_.shortcut(action), action) && !refusal)
            refusal = preferences_.shortcutError();
    }
    // Restored only when a later success cleared it; a message still standing is left alone.
    if (refusal && !preferences_.shortcutError()) preferences_.setShortcutError(refusal);
}

void GlobalShortcuts::unregisterAll() {
    // Released one by one before the map is emptied, so that no press reaches a half-removed
    // entry.
    for (auto& [action, shortcut] : shortcuts_) shortcut->unregister();
    shortcuts_.clear();
    // The signal fires only if something was waiting.
    if (!unconfirmed_.empty()) {
        unconfirmed_.clear();
        Q_EMIT unconfirmedChanged();
    }
}

QMetaObject::Connection GlobalShortcuts::followRecording() {
    // Queued, so each change is handled from the event loop after the emitting call has returned.
    return connect(&preferences_, &AppPreferences::recordingShortcutChanged, this,
                   &GlobalShortcuts::recordingChanged, Qt::QueuedConnection);
}

void GlobalShortcuts::recordingChanged(const std::optional<ShortcutAction>& recording) {
    if (recording) {
        // Releasing everything lets the recorded key press reach the recorder instead of firing a
        // hot key.
        unregisterAll();
        return;
    }
    // Registering may clear or replace the message, so the earlier one is put back. When there was
    // none, a refusal from this pass stays.
    const std::optional<QString> message = preferences_.shortcutError();
    registerEach(true);
    if (message) preferences_.setShortcutError(message);
}

const GlobalShortcut* GlobalShortcuts::shortcut(ShortcutAction action) const {
    const auto it = shortcuts_.find(action);
    return it == shortcuts_.end() ? nullptr : it->second.get();
}

// ---- Recording ----

quint32 shortcutModifiers(Qt::KeyboardModifiers modifiers) {
    // Ctrl+Shift gives control | shift; any other Qt modifier is dropped.
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= modifier::control;
    if (modifiers & Qt::AltModifier) mask |= modifier::option;
    if (modifiers & Qt::ShiftModifier) mask |= modifier::shift;
    if (modifiers & Qt::MetaModifier) mask |= modifier::command;
    return mask;
}

std::optional<ShortcutConfiguration> shortcutFromKey(const std::optional<RecordedKey>& key,
                                                     Qt::KeyboardModifiers modifiers) {
    if (!key) return std::nullopt;
    const ShortcutConfiguration configuration{key->keyCode, shortcutModifiers(modifiers),
                                              key->label};
    // An invalid configuration yields nothing, which recorderStep turns into reject.
    if (!configuration.isValid()) return std::nullopt;
    return configuration;
}

RecorderStep recorderStep(const std::optional<RecordedKey>& key, Qt::KeyboardModifiers modifiers,
                          const QObject* eventWindow, const QObject* settingsWindow) {
    // A press in any window other than the settings window passes on. A windowless press passes on
    // while a settings window exists, and is handled only when there is none.
    if (eventWindow ? eventWindow != settingsWindow : settingsWindow != nullptr) return {};
    const quint32 mask = shortcutModifiers(modifiers);
    // Key code 53 with no modifiers cancels; with a modifier held, the same key goes on to the
    // shortcut check.
    if (key && key->keyCode == 53u && mask == 0) return {RecorderStep::Kind::cancel, {}};
    if (auto configuration = shortcutFromKey(key, modifiers))
        return {RecorderStep::Kind::accept, std::move(configuration)};
    // Anything else, including no key at all, is rejected and recording continues.
    return {RecorderStep::Kind::reject, {}};
}

}  // namespace tw
