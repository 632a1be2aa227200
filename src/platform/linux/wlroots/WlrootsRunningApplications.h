#pragma once

// The running applications of a wlroots compositor (sway, labwc, Wayfire, river, Hyprland…), as
// its foreign-toplevel protocol (zwlr_foreign_toplevel_manager_v1) tells them on a Wayland
// connection of our own, read in the event loop when the socket has data: each top-level window's
// app id (its desktop entry id for native clients, the WM_CLASS class for XWayland ones), whether
// it is minimised and which one is active. The protocol tells no process, so an application is
// the windows of one desktop entry.
//
// Hiding asks the compositor to minimise the windows. sway has no minimised state and ignores
// that request: there, given its IPC, hiding moves the application's containers to the
// scratchpad, from which only the user brings them back, and an application is hidden when all
// its containers are there.

#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "platform/linux/WindowListApplications.h"

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace tw {

class DesktopEntries;
class SwayIpc;
struct WindowIdentity;

class WlrootsRunningApplications final : public WindowListApplications {
    Q_OBJECT
public:
    // Over a new connection to $WAYLAND_DISPLAY; null without one or when the compositor does
    // not offer the foreign-toplevel manager. With `sway`, hiding goes through sway's IPC.
    static std::unique_ptr<WlrootsRunningApplications> create(
        DesktopEntries& entries, std::unique_ptr<SwayIpc> sway = nullptr,
        QObject* parent = nullptr);
    ~WlrootsRunningApplications() override;

    bool isHidden(const RunningApplication& application) const override;
    void hide(const RunningApplication& application) override;

    bool hidesThroughSway() const { return sway_ != nullptr; }
    // What an app id tells about its window.
    static WindowIdentity identityOf(const QString& appId);

    struct Toplevel;

private:
    friend class WlrootsListeners;
    WlrootsRunningApplications(wl_display* display, DesktopEntries& entries,
                               std::unique_ptr<SwayIpc> sway, QObject* parent);

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                         zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

    void readEvents();
    void publish();
    void closed(Toplevel* toplevel);
    // sway's window containers of the application: their ids, and whether each is in the
    // scratchpad; nothing when the IPC failed.
    std::optional<QList<std::pair<qint64, bool>>> swayContainers(
        const RunningApplication& application) const;

    DesktopEntries& entries_;
    std::unique_ptr<SwayIpc> sway_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    quint64 nextId_ = 0;
    bool dirty_ = false;
};

}  // namespace tw
