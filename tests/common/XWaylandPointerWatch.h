#pragma once

// Which of XWayland's pointer devices moved its X pointer last, read from XInput 2's device
// change events on the root window.
//
// XWayland (22.1 and later) hears that the pointer left its windows for a native surface, but
// it tells its X clients only when the last motion it handled came through its relative pointer
// device, as every ordinary motion does. A motion the compositor sends without relative motion
// (re-entering or re-basing the pointer, say when sway rearranges something under a resting
// pointer or on `seat … cursor` commands) moves the X pointer through the absolute device
// instead. Until the next ordinary motion over an X window, a leave for a native surface then
// reaches no X client: the X server still has the pointer in the window it last saw, and no X
// client can learn otherwise. A test that waits for such a leave asks this watch whether that
// happened meanwhile, and says so instead of failing.

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QString>
#include <cstdlib>

namespace tw::test {

class XWaylandPointerWatch {
public:
    XWaylandPointerWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xcb_input_id);
        if (!ext || !ext->present) return;
        std::free(xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
        opcode_ = ext->major_opcode;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED};
        // Checked: the selection holds before the caller moves the pointer.
        std::free(xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &mask.head)));
    }
    ~XWaylandPointerWatch() { xcb_disconnect(connection_); }
    XWaylandPointerWatch(const XWaylandPointerWatch&) = delete;
    XWaylandPointerWatch& operator=(const XWaylandPointerWatch&) = delete;

    // Whether the X pointer last moved through XWayland's absolute device while it has a
    // relative one: a leave for a native surface would now reach no X client.
    bool leavesAreLost() {
        if (opcode_ < 0) return false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == opcode_ &&
                ge->event_type == XCB_INPUT_DEVICE_CHANGED) {
                auto* change = reinterpret_cast<xcb_input_device_changed_event_t*>(event);
                if (change->reason == XCB_INPUT_CHANGE_REASON_SLAVE_SWITCH)
                    lastSource_ = change->sourceid;
            }
            std::free(event);
        }
        return lastSource_ >= 0 &&
               name(lastSource_).startsWith(QLatin1String("xwayland-pointer:")) &&
               hasDevice(QLatin1String("xwayland-relative-pointer:"));
    }

private:
    QString name(int device) const {
        QString found;
        forEachDevice([&](int id, const QString& name) {
            if (id == device) found = name;
        });
        return found;
    }
    bool hasDevice(const QString& prefix) const {
        bool found = false;
        forEachDevice([&](int, const QString& name) { found = found || name.startsWith(prefix); });
        return found;
    }
    template <typename F>
    void forEachDevice(F f) const {
        xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
            connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr);
        if (!reply) return;
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            f(it.data->deviceid, QString::fromUtf8(xcb_input_xi_device_info_name(it.data),
                                                   xcb_input_xi_device_info_name_length(it.data)));
        }
        std::free(reply);
    }

    xcb_connection_t* connection_ = nullptr;
    int opcode_ = -1;
    int lastSource_ = -1;
};

}  // namespace tw::test
