// A pointer device for the Wayland session tests, as a mouse plugged in would be one. A headless
// compositor has none, and without one its seat offers no pointer: no client sees the cursor.
// The device lasts as long as this program runs; it moves and clicks as told on standard input,
// one command a line, and answers each with "ok" once the compositor has handled it (or with
// "error ..." when the line is not understood):
//
//   move X Y        the pointer to X,Y in the desktop's coordinates (one output at 0,0)
//   press | release the left button
//
//   tw-virtual-pointer WIDTH HEIGHT   the desktop's size, which absolute positions are scaled to
//
// It uses wlroots' virtual pointer protocol (sway) or KWin's fake input protocol (KWin), whichever
// the compositor offers. It exits 0 at the end of its input, 1 when the compositor offers neither.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

// wlroots' virtual pointer protocol (zwlr_virtual_pointer_unstable_v1, version 1), described here
// as wayland-scanner would: the requests in protocol order, up to the ones this program sends.
const wl_interface* noTypes[8] = {};
extern const wl_interface virtualPointerInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_message virtualPointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                              virtualPointerRequests,    0, nullptr};
const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", noTypes},
};
const wl_interface managerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
enum : uint32_t { kCreate = 0, kMotionAbsolute = 1, kButton = 2, kFrame = 4, kDestroy = 8 };
constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

wl_proxy* wlrManager = nullptr;
org_kde_kwin_fake_input* fakeInput = nullptr;
wl_seat* seat = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, managerInterface.name) == 0) {
        wlrManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
               version >= 4) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

uint32_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw-virtual-pointer WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::stoul(argv[1]));
    const uint32_t height = uint32_t(std::stoul(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "tw-virtual-pointer: cannot connect to the Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    wl_proxy* pointer = nullptr;
    if (wlrManager) {
        pointer = wl_proxy_marshal_constructor(wlrManager, kCreate, &virtualPointerInterface, seat,
                                               nullptr);
    } else if (fakeInput) {
        org_kde_kwin_fake_input_authenticate(fakeInput, "Tarnwhistle tests",
                                             "Moving the pointer in tests");
    } else {
        std::fprintf(stderr, "tw-virtual-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    // The device exists once the compositor has handled its creation.
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            double x = -1, y = -1;
            words >> x >> y;
            if (!words || x < 0 || y < 0 || x > width || y > height) {
                std::cout << "error: no such place: " << line << std::endl;
                continue;
            }
            if (pointer) {
                wl_proxy_marshal(pointer, kMotionAbsolute, nowMs(), uint32_t(x), uint32_t(y), width,
                                 height);
                wl_proxy_marshal(pointer, kFrame);
            } else {
                org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                                wl_fixed_from_double(y));
            }
        } else if (command == "press" || command == "release") {
            const uint32_t state = command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                      : WL_POINTER_BUTTON_STATE_RELEASED;
            if (pointer) {
                wl_proxy_marshal(pointer, kButton, nowMs(), kLeftButton, state);
                wl_proxy_marshal(pointer, kFrame);
            } else {
                org_kde_kwin_fake_input_button(fakeInput, kLeftButton, state);
            }
        } else {
            std::cout << "error: unknown command: " << line << std::endl;
            continue;
        }
        // Once the compositor answers, it has handled the request.
        if (wl_display_roundtrip(display) < 0) return 1;
        std::cout << "ok" << std::endl;
    }
    if (pointer) wl_proxy_marshal(pointer, kDestroy);
    if (pointer) wl_proxy_destroy(pointer);
    if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
