#pragma once

// What the window manager shows, read over a connection of the test's own (independent of the
// code under test), and the stand-in application `tw-test-windows` that shows windows of a
// chosen identity.

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace tw::test {

class X11Probe {
public:
    enum class State { none, normal, iconic };

    X11Probe() {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) root_ = it.data->root;
    }
    ~X11Probe() { xcb_disconnect(c_); }
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool ok() const { return root_ != 0 && !xcb_connection_has_error(c_); }

    QList<quint32> clientList() { return cards(root_, "_NET_CLIENT_LIST", 4096); }
    quint32 active() {
        const QList<quint32> a = cards(root_, "_NET_ACTIVE_WINDOW", 1);
        return a.isEmpty() ? 0 : a.front();
    }
    // The managed windows of a process, in mapping order.
    QList<quint32> windowsOf(qint64 pid) {
        QList<quint32> out;
        for (const quint32 w : clientList()) {
            const QList<quint32> p = cards(w, "_NET_WM_PID", 1);
            if (!p.isEmpty() && p.front() == quint32(pid)) out << w;
        }
        return out;
    }
    // Where the X server has the window now (on the screen), which lags behind what a program
    // asked of the window manager.
    QRect geometry(quint32 window) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        const QRect r = g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
        std::free(g);
        std::free(t);
        return r;
    }
    // Whether the pointer is over the window as the X server picks the window of a click: the
    // window or one of its own children, inside their input shapes.
    bool pointerOver(quint32 window) {
        for (xcb_window_t w = root_; w != 0;) {
            if (w == window) return true;
            xcb_query_pointer_reply_t* r =
                xcb_query_pointer_reply(c_, xcb_query_pointer(c_, w), nullptr);
            w = r && r->same_screen ? r->child : 0;
            std::free(r);
        }
        return false;
    }
    // WM_STATE as the window manager set it.
    State state(quint32 window) {
        const QList<quint32> s = cards(window, "WM_STATE", 2);
        if (s.isEmpty()) return State::none;
        return s.front() == 3 ? State::iconic : s.front() == 1 ? State::normal : State::none;
    }
    bool allIn(const QList<quint32>& windows, State s) {
        if (windows.isEmpty()) return false;
        for (const quint32 w : windows) {
            if (state(w) != s) return false;
        }
        return true;
    }
    // The window's title as the window manager shows it (_NET_WM_NAME).
    QString name(quint32 window) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
            nullptr);
        QString out;
        if (r && r->format == 8) {
            out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                    xcb_get_property_value_length(r));
        }
        std::free(r);
        return out;
    }
    // The process's managed windows titled `title` that are on screen (not iconic, not
    // withdrawn).
    QList<quint32> shownWindows(qint64 pid, const QString& title) {
        QList<quint32> out;
        for (const quint32 w : windowsOf(pid)) {
            if (state(w) == State::normal && name(w) == title) out << w;
        }
        return out;
    }
    // Asks the window manager to close a window, as its title bar's close button does.
    void close(quint32 window) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("_NET_CLOSE_WINDOW");
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = 2;  // a pager or taskbar
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }
    // Grabs the key of `keysym` with `modifiers` on the root window with every lock variant, as
    // another application taking it as its global shortcut does, and keeps it until this probe
    // goes; answers whether the server granted all of them.
    bool grab(xcb_keysym_t keysym, quint16 modifiers) {
        bool granted = false;
        grabKey(keysym, modifiers, granted);
        return granted;
    }
    // Whether another application could take that combination now: false while someone holds
    // it. Whatever is granted is let go again at once.
    bool grabbable(xcb_keysym_t keysym, quint16 modifiers) {
        bool granted = false;
        const xcb_keycode_t code = grabKey(keysym, modifiers, granted);
        if (code != 0) {
            xcb_ungrab_key(c_, code, root_, XCB_MOD_MASK_ANY);
            xcb_flush(c_);
        }
        return granted;
    }

    // Asks the window manager to activate a window, as a taskbar does (it shows an iconic one).
    void activate(quint32 window) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2;  // a pager or taskbar
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    // Grabs every lock variant of the combination: the key's code (0 for a keysym without a
    // key) and, in `granted`, whether the server granted them all.
    xcb_keycode_t grabKey(xcb_keysym_t keysym, quint16 modifiers, bool& granted) {
        granted = false;
        if (xcb_connection_has_error(c_)) return 0;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        if (code == 0) return 0;
        granted = true;
        const std::array<quint16, 4> locks{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        for (const quint16 lock : locks) {
            const auto cookie = xcb_grab_key_checked(c_, 0, root_, quint16(modifiers | lock), code,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
                granted = false;
                std::free(error);
            }
        }
        return code;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    QList<quint32> cards(xcb_window_t w, const char* name, uint32_t max) {
        QList<quint32> out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, max), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) out << v[i];
        }
        std::free(r);
        return out;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// The stand-in application (tests/helpers/test_windows_main.cpp); see its options there.
class TestWindowsApp {
public:
    static QString program() { return QStringLiteral(TW_BIN_DIR "/tw-test-windows"); }

    // Starts it and waits until it has mapped its windows.
    explicit TestWindowsApp(const QStringList& arguments) {
        process_.start(program(), arguments);
        started_ = process_.waitForStarted(10000) && waitForLine();
    }
    ~TestWindowsApp() {
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Shows its late windows, or asks for all its windows to be shown again.
    bool showWindows() {
        ::kill(pid_t(pid()), SIGUSR1);
        return waitForLine();
    }

private:
    bool waitForLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) return false;
        }
        return process_.readLine().trimmed() == "mapped";
    }

    QProcess process_;
    bool started_ = false;
};

}  // namespace tw::test
