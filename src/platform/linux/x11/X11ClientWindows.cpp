/*
 * Reads the window manager's view of top-level windows over a private xcb connection to $DISPLAY.
 * connect() opens the connection, finds the root of the display's screen and interns a fixed set
 * of atoms once. Later queries use those atoms either on the root (client list, active window) or
 * per window (program facts, iconic state). The per-window queries send every request first and
 * then collect the replies in the same order. Callers can select root property changes, wait on
 * fileDescriptor(), and classify each PropertyNotify with isClientList() or isActiveWindow().
 * iconify() only queues its message, so flush() has to follow.
 */
#include "platform/linux/x11/X11ClientWindows.h"

#include <QSysInfo>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include "platform/linux/ProcessScan.h"

namespace tw {

namespace {

// The limit is counted in 32-bit units, so 1024 means 4096 bytes; a longer property is cut at that
// length.
constexpr uint32_t kMaxPropertyWords = 1024;  // 4 KiB, more than any id or class needs

// Frees an xcb reply at the end of a scope.
template <typename T>
struct Reply {
    // Owns a malloc'd xcb reply, which may be null. Copying is deleted and no move is declared, so
    // each reply stays in the scope that fetched it.
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Only 8-bit properties give text. For example, the bytes "org.app\0" (length 8) stop at the NUL
// and give the 7-character "org.app".
QString propertyText(xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const int length = xcb_get_property_value_length(reply);
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    // A trailing NUL (some toolkits write one) is not part of the text.
    int n = 0;
    while (n < length && data[n] != '\0') ++n;
    return QString::fromUtf8(data, n);
}

// Yields only the first 32-bit value, and nothing when the reply is missing, of another format, or
// shorter than 4 bytes.
std::optional<uint32_t> propertyCard32(xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return {};
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

QList<uint32_t> propertyCard32s(xcb_get_property_reply_t* reply) {
    QList<uint32_t> out;
    if (!reply || reply->format != 32) return out;
    // The value length is in bytes here, so it is divided by 4 to count the 32-bit items.
    const int n = xcb_get_property_value_length(reply) / 4;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    out.reserve(n);
    for (int i = 0; i < n; ++i) out << data[i];
    return out;
}

xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    // Any type is accepted from offset 0, so strings and CARDINALs share this helper; the caller
    // checks the format afterwards.
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords);
}

}  // namespace

// Filled once by connect() and read-only afterwards.
struct X11ClientWindows::Atoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;  // _NET_WM_STATE
    xcb_atom_t wmStateHidden = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
    xcb_atom_t icccmState = XCB_ATOM_NONE;  // WM_STATE
    xcb_atom_t changeState = XCB_ATOM_NONE;
};

std::unique_ptr<X11ClientWindows> X11ClientWindows::connect() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    int screenNumber = 0;
    // A null name makes xcb use $DISPLAY and report its screen number, such as 1 for ":0.1".
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Advances the root iterator to the chosen screen. If the server has fewer screens than the
    // number asks for, rem reaches 0 and connect fails.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_window_t root = it.data->root;

    auto atoms = std::make_unique<Atoms>();
    const std::array<std::pair<const char*, xcb_atom_t*>, 9> names{{
        {"_NET_CLIENT_LIST", &atoms->clientList},
        {"_NET_ACTIVE_WINDOW", &atoms->activeWindow},
        {"_NET_WM_PID", &atoms->wmPid},
        {"_NET_WM_STATE", &atoms->wmState},
        {"_NET_WM_STATE_HIDDEN", &atoms->wmStateHidden},
        {"_GTK_APPLICATION_ID", &atoms->gtkApplicationId},
        {"_KDE_NET_WM_DESKTOP_FILE", &atoms->kdeDesktopFile},
        {"WM_STATE", &atoms->icccmState},
        {"WM_CHANGE_STATE", &atoms->changeState},
    }};
    // All nine intern requests go out before any reply is awaited, so they cost one round trip.
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].first;
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        Reply r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // One missing atom fails the whole connect; the atoms already filled are freed with the
        // unique_ptr.
        if (!r) {
            xcb_disconnect(c);
            return nullptr;
        }
        *names[i].second = r->atom;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<X11ClientWindows>(new X11ClientWindows(c, root, std::move(atoms)));
}

X11ClientWindows::X11ClientWindows(xcb_connection_t* c, quint32 root, std::unique_ptr<Atoms> atoms)
    : connection_(c),
      root_(root),
      atoms_(std::move(atoms)),
      hostName_(QSysInfo::machineHostName()) {}

X11ClientWindows::~X11ClientWindows() {
    // The object owns the connection for its whole life.
    xcb_disconnect(connection_);
}

int X11ClientWindows::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

bool X11ClientWindows::broken() const {
    return xcb_connection_has_error(connection_) != 0;
}

void X11ClientWindows::flush() {
    xcb_flush(connection_);
}

void X11ClientWindows::selectRootPropertyChanges(bool on) {
    // The mask replaces this connection's whole event selection on the root, so turning it off
    // clears any other events this connection selected there.
    const uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

quint32 X11ClientWindows::selectedRootEvents() const {
    // A blocking round trip; 0 when the request fails.
    Reply r(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, root_), nullptr));
    return r ? r->your_event_mask : 0;
}

bool X11ClientWindows::isClientList(quint32 window, quint32 atom) const {
    return window == root_ && atom == atoms_->clientList;
}

bool X11ClientWindows::isActiveWindow(quint32 window, quint32 atom) const {
    return window == root_ && atom == atoms_->activeWindow;
}

QList<quint32> X11ClientWindows::clientList() const {
    // Requests type WINDOW with up to 65536 items. A property of another type comes back without a
    // value, which yields an empty list.
    Reply r(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, atoms_->clientList, XCB_ATOM_WINDOW, 0, 1 << 16),
        nullptr));
    return propertyCard32s(r.p);
}

quint32 X11ClientWindows::activeWindow() const {
    Reply r(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, atoms_->activeWindow, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // A missing or empty property gives 0.
    return propertyCard32(r.p).value_or(0);
}

// Two passes: the first sends five requests per window, and the second reads their replies in the
// same order. Results are keyed by window, and windows judged gone are left out.
QHash<quint32, X11ClientWindows::Facts> X11ClientWindows::facts(
    const QList<quint32>& windows) const {
    struct Pending {
        xcb_get_property_cookie_t wmClass, pid, gtk, kde, machine;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const quint32 w : windows) {
        pending.push_back({xcb_icccm_get_wm_class(connection_, w),
                           getProperty(connection_, w, atoms_->wmPid),
                           getProperty(connection_, w, atoms_->gtkApplicationId),
                           getProperty(connection_, w, atoms_->kdeDesktopFile),
                           getProperty(connection_, w, XCB_ATOM_WM_CLIENT_MACHINE)});
    }
    QHash<quint32, Facts> out;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Pending& p = pending[static_cast<std::size_t>(i)];
        Facts f;
        bool exists = false;
        xcb_icccm_get_wm_class_reply_t wmClass{};
        if (xcb_icccm_get_wm_class_reply(connection_, p.wmClass, &wmClass, nullptr)) {
            f.identity.wmInstance = QString::fromUtf8(wmClass.instance_name);
            f.identity.wmClass = QString::fromUtf8(wmClass.class_name);
            xcb_icccm_get_wm_class_reply_wipe(&wmClass);
            exists = true;
        }
        // A reply (even an empty one) says the window exists; an error says it is gone.
        Reply pid(xcb_get_property_reply(connection_, p.pid, nullptr));
        Reply gtk(xcb_get_property_reply(connection_, p.gtk, nullptr));
        Reply kde(xcb_get_property_reply(connection_, p.kde, nullptr));
        Reply machine(xcb_get_property_reply(connection_, p.machine, nullptr));
        // A window counts as gone only when both WM_CLASS and the _NET_WM_PID request fail; the
        // other three replies are still read so their cookies are consumed.
        if (!exists && !pid) continue;
        f.pid = propertyCard32(pid.p).value_or(0);
        f.identity.gtkApplicationId = propertyText(gtk.p);
        f.identity.kdeDesktopFile = propertyText(kde.p);
        const QString host = propertyText(machine.p);
        // Example: WM_CLIENT_MACHINE "buildbox" against host name "laptop" gives local false, so
        // the pid, which belongs to the other machine, is not resolved.
        f.local = host.isEmpty() || host == hostName_;
        // A pid of 0 means _NET_WM_PID is unset, so there is nothing to look up.
        if (f.local && f.pid > 0) {
            f.identity.executable = procscan::executable(static_cast<qint32>(f.pid));
        }
        out.insert(windows[i], f);
    }
    return out;
}

QHash<quint32, bool> X11ClientWindows::iconic(const QList<quint32>& windows) const {
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> pending;
    pending.reserve(windows.size());
    for (const quint32 w : windows) {
        pending.emplace_back(
            xcb_get_property(connection_, 0, w, atoms_->icccmState, atoms_->icccmState, 0, 2),
            xcb_get_property(connection_, 0, w, atoms_->wmState, XCB_ATOM_ATOM, 0, 64));
    }
    QHash<quint32, bool> out;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        Reply state(xcb_get_property_reply(connection_, pending[std::size_t(i)].first, nullptr));
        Reply net(xcb_get_property_reply(connection_, pending[std::size_t(i)].second, nullptr));
        if (!state && !net) continue;  // gone
        // A missing WM_STATE gives an empty optional, which never equals IconicState (3), so only
        // _NET_WM_STATE_HIDDEN can make such a window iconic.
        const bool icccmIconic = propertyCard32(state.p) == uint32_t(XCB_ICCCM_WM_STATE_ICONIC);
        const bool netHidden = propertyCard32s(net.p).contains(atoms_->wmStateHidden);
        out.insert(windows[i], icccmIconic || netHidden);
    }
    return out;
}

void X11ClientWindows::iconify(quint32 window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms_->changeState;
    event.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    // Sent to the root with the substructure masks so the window manager, which selects redirect
    // there, receives it; it is only queued until flush().
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace tw
