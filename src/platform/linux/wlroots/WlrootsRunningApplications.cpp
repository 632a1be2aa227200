/*
 * Lists top-level windows through the foreign-toplevel protocol on a Wayland connection of its
 * own. create() connects; the constructor listens on the registry and hooks the socket to
 * readEvents(); the first round trip binds the manager, the second gathers the current windows.
 * Each window's events fill a Toplevel's pending fields, "done" commits them and marks the list
 * dirty, and readEvents() republishes after dispatching. Hiding either moves sway containers to
 * the scratchpad through IPC, found by walking the container tree, or asks the compositor to
 * minimise each listed window.
 */
#include "platform/linux/wlroots/WlrootsRunningApplications.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <cstring>

#include <unistd.h>
#include <wayland-client.h>

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/wlroots/SwayIpc.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tw {

// One window the compositor told of; its events take effect at "done".
struct WlrootsRunningApplications::Toplevel {
    // Back pointer for the C callbacks, which receive only this struct as their data.
    WlrootsRunningApplications* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // A number of our own from nextId_, since the protocol gives windows no id.
    QString id;
    QString appId;
    bool minimized = false;
    bool activated = false;
    bool done = false;  // told completely at least once
    // What arrived since the last "done".
    QString pendingAppId;
    bool pendingMinimized = false;
    bool pendingActivated = false;
};

namespace {

using Toplevel = WlrootsRunningApplications::Toplevel;

void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
    static_cast<Toplevel*>(data)->pendingAppId = QString::fromUtf8(id);
}

void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

// Each state event carries the full set, so both flags are reset before the array is scanned; an
// array without MINIMIZED means not minimised.
void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* t = static_cast<Toplevel*>(data);
    t->pendingMinimized = false;
    t->pendingActivated = false;
    const auto* begin = static_cast<const uint32_t*>(states->data);
    const auto* end = begin + states->size / sizeof(uint32_t);
    for (const uint32_t* s = begin; s != end; ++s) {
        if (*s == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) t->pendingMinimized = true;
        if (*s == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pendingActivated = true;
    }
}

// Declared ahead so the listener table can name them; their bodies call WlrootsListeners, defined
// below.
void done(void* data, zwlr_foreign_toplevel_handle_v1*);
void closed(void* data, zwlr_foreign_toplevel_handle_v1*);
void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// Positional: the order must match the protocol's events, title, app_id, output_enter,
// output_leave, state, done, closed, parent.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    title, appId, outputEnter, outputLeave, state, done, closed, parent,
};

}  // namespace

// A friend of WlrootsRunningApplications, giving the file-local C callbacks its private members
// and static handlers.
class WlrootsListeners {
public:
    // Commits everything pending at once, so app id and states change together; publishing waits
    // for readEvents().
    static void done(Toplevel* t) {
        t->appId = t->pendingAppId;
        t->minimized = t->pendingMinimized;
        t->activated = t->pendingActivated;
        t->done = true;
        t->owner->dirty_ = true;
    }
    static void closed(Toplevel* t) { t->owner->closed(t); }
    static const wl_registry_listener registry;
    static const zwlr_foreign_toplevel_manager_v1_listener manager;
};

const wl_registry_listener WlrootsListeners::registry = {
    &WlrootsRunningApplications::global,
    &WlrootsRunningApplications::globalRemove,
};

const zwlr_foreign_toplevel_manager_v1_listener WlrootsListeners::manager = {
    &WlrootsRunningApplications::toplevel,
    &WlrootsRunningApplications::finished,
};

namespace {

void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    WlrootsListeners::done(static_cast<Toplevel*>(data));
}

void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    WlrootsListeners::closed(static_cast<Toplevel*>(data));
}

// The window containers in a sway tree, each with its app id (the class for XWayland windows),
// process and whether it lies in the scratchpad.
struct SwayContainer {
    qint64 id = 0;
    QString appId;
    qint64 pid = 0;
    bool scratchpad = false;
};

// Depth-first; once the __i3_scratch workspace is met, everything beneath it, floating windows
// included, is marked as in the scratchpad.
void collect(const QJsonObject& node, bool scratchpad, QList<SwayContainer>& out) {
    if (node.value(QLatin1String("type")).toString() == QLatin1String("workspace") &&
        node.value(QLatin1String("name")).toString() == QLatin1String("__i3_scratch")) {
        scratchpad = true;
    }
    const QJsonValue pid = node.value(QLatin1String("pid"));
    // Only a node carrying a numeric pid is taken as a window.
    if (pid.isDouble()) {
        SwayContainer c;
        c.id = node.value(QLatin1String("id")).toInteger();
        c.appId = node.value(QLatin1String("app_id")).toString();
        if (c.appId.isEmpty()) {
            c.appId = node.value(QLatin1String("window_properties"))
                          .toObject()
                          .value(QLatin1String("class"))
                          .toString();
        }
        c.pid = pid.toInteger();
        c.scratchpad = scratchpad;
        out << c;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), scratchpad, out);
    }
}

}  // namespace

std::unique_ptr<WlrootsRunningApplications> WlrootsRunningApplications::create(
    DesktopEntries& entries, std::unique_ptr<SwayIpc> sway, QObject* parent) {
    // A null name connects to the display the environment names.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    std::unique_ptr<WlrootsRunningApplications> apps(
        new WlrootsRunningApplications(display, entries, std::move(sway), parent));
    // The globals, then the manager's windows as they are now.
    if (wl_display_roundtrip(display) < 0 || !apps->manager_) return nullptr;
    // Answered only after the events sent before it, so the manager's current toplevels and their
    // first done have been dispatched.
    if (wl_display_roundtrip(display) < 0) return nullptr;
    // Sets the list before create() returns, without waiting for the notifier.
    apps->publish();
    return apps;
}

WlrootsRunningApplications::WlrootsRunningApplications(wl_display* display, DesktopEntries& entries,
                                                       std::unique_ptr<SwayIpc> sway,
                                                       QObject* parent)
    : WindowListApplications(::getpid(), parent),
      entries_(entries),
      sway_(std::move(sway)),
      display_(display) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &WlrootsListeners::registry, this);
    // Wakes readEvents() whenever the connection's socket has data, so dispatch runs from Qt's
    // event loop.
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WlrootsRunningApplications::readEvents);
}

WlrootsRunningApplications::~WlrootsRunningApplications() {
    delete notifier_;  // before the connection's socket closes
    // Handles go before the manager, registry and display they came from.
    for (const auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

WindowIdentity WlrootsRunningApplications::identityOf(const QString& appId) {
    WindowIdentity identity;
    // A native client's app id is meant to be its desktop entry id; an XWayland window's is its
    // class, which the entries' StartupWMClass and ids are matched against.
    identity.gtkApplicationId = appId;
    identity.wmClass = appId;
    return identity;
}

void WlrootsRunningApplications::global(void* data, wl_registry* registry, uint32_t name,
                                        const char* interface, uint32_t version) {
    auto* self = static_cast<WlrootsRunningApplications*>(data);
    // Only the first manager global is bound; any later one is ignored.
    if (self->manager_ ||
        std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) {
        return;
    }
    self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
    zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &WlrootsListeners::manager, self);
}

void WlrootsRunningApplications::globalRemove(void*, wl_registry*, uint32_t) {}

void WlrootsRunningApplications::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                          zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrootsRunningApplications*>(data);
    // Starts with done false, so publish() skips it until its first done arrives.
    auto t = std::make_unique<Toplevel>();
    t->owner = self;
    t->handle = handle;
    // Ids count up from 1 and are not reused by this object: the third window ever seen gets "3".
    t->id = QString::number(++self->nextId_);
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, t.get());
    self->toplevels_.push_back(std::move(t));
}

void WlrootsRunningApplications::finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    // The compositor stops telling: no windows are known any more.
    auto* self = static_cast<WlrootsRunningApplications*>(data);
    for (const auto& t : self->toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    self->toplevels_.clear();
    // Reset to null so the destructor does not destroy it a second time.
    zwlr_foreign_toplevel_manager_v1_destroy(self->manager_);
    self->manager_ = nullptr;
    self->dirty_ = true;
}

void WlrootsRunningApplications::closed(Toplevel* toplevel) {
    // Looked up by pointer; a toplevel no longer in the list is ignored.
    const auto it = std::find_if(toplevels_.begin(), toplevels_.end(),
                                 [&](const auto& t) { return t.get() == toplevel; });
    if (it == toplevels_.end()) return;
    zwlr_foreign_toplevel_handle_v1_destroy((*it)->handle);
    // Erasing frees the Toplevel, the callbacks' data pointer, after its handle is destroyed so no
    // further event reaches it.
    toplevels_.erase(it);
    dirty_ = true;
}

void WlrootsRunningApplications::readEvents() {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    wl_display_read_events(display_);
    wl_display_dispatch_pending(display_);
    if (wl_display_get_error(display_) != 0) {
        // The compositor went away: stop listening rather than spin on a dead socket.
        notifier_->setEnabled(false);
    }
    // One publish per wakeup, however many windows changed.
    if (dirty_) publish();
}

void WlrootsRunningApplications::publish() {
    dirty_ = false;
    QList<ListedWindow> windows;
    QString active;
    for (const auto& t : toplevels_) {
        // Windows not yet described completely are left out.
        if (!t->done) continue;
        ListedWindow w;
        w.id = t->id;
        w.minimized = t->minimized;
        w.application.desktopId = entries_.desktopIdFor(identityOf(t->appId));
        w.application.wmClass = t->appId;
        // If several claim to be activated, the last in list order wins.
        if (t->activated) active = t->id;
        windows << w;
    }
    setWindows(std::move(windows), active);
}

std::optional<QList<std::pair<qint64, bool>>> WlrootsRunningApplications::swayContainers(
    const RunningApplication& application) const {
    // A blocking IPC round trip to sway on each call.
    const std::optional<QJsonValue> tree = sway_->tree();
    if (!tree) return std::nullopt;
    QList<SwayContainer> all;
    collect(tree->toObject(), false, all);
    QList<std::pair<qint64, bool>> out;
    for (const SwayContainer& c : std::as_const(all)) {
        // This program's own windows stay, whatever it is asked.
        if (c.pid == ::getpid()) continue;
        RunningApplication app;
        app.desktopId = entries_.desktopIdFor(identityOf(c.appId));
        app.wmClass = c.appId;
        // Identity is built as for the listed windows, so a container and a listed window of one
        // application compare alike.
        if (sameApplication(app, application)) out << std::pair{c.id, c.scratchpad};
    }
    return out;
}

bool WlrootsRunningApplications::isHidden(const RunningApplication& application) const {
    if (!sway_) return WindowListApplications::isHidden(application);
    const auto containers = swayContainers(application);
    if (!containers) return WindowListApplications::isHidden(application);
    // all_of on an empty list is true, so an application with no containers counts as hidden.
    return std::all_of(containers->cbegin(), containers->cend(),
                       [](const auto& c) { return c.second; });
}

void WlrootsRunningApplications::hide(const RunningApplication& application) {
    hidingApplication(application);
    if (sway_) {
        const auto containers = swayContainers(application);
        if (containers) {
            QStringList commands;
            for (const auto& [id, scratchpad] : *containers) {
                // Containers already in the scratchpad are not moved again.
                if (!scratchpad) commands << QStringLiteral("[con_id=%1] move scratchpad").arg(id);
            }
            // One request, commands joined by semicolons, e.g. "[con_id=12] move scratchpad;
            // [con_id=15] move scratchpad"; its result is not checked.
            if (!commands.isEmpty()) sway_->runCommand(commands.join(QLatin1String("; ")));
            // Returns even with no commands, so a tree that was read never falls back to
            // minimising.
            return;
        }
    }
    for (const ListedWindow& w : windowsToHide(application)) {
        // Already minimised windows are not asked again.
        if (w.minimized) continue;
        for (const auto& t : toplevels_) {
            if (t->id == w.id) zwlr_foreign_toplevel_handle_v1_set_minimized(t->handle);
        }
    }
    // Sends the minimise requests now rather than at the next read.
    wl_display_flush(display_);
}

}  // namespace tw
