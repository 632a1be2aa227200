// Presses keys on KWin as a keyboard would, through KWin's fake input protocol (the way KDE
// Connect and remote desktops type): the keys go through KWin's own input handling, so global
// shortcuts fire and the focused window receives the rest.
//
//   tw-kwin-keys --keys ctrl+alt+t      press the modifiers in order, the key, release in reverse
//   tw-kwin-keys --text 'hello, World'  type the text, with Shift where a character needs it
//
// Keys are named as X keysyms ("t", "Return", "F5", "space"); modifiers as ctrl, alt, shift, super
// and altgr. Characters and keysyms are found on the US layout, KWin's default. Exits 0 once KWin
// has received every event, 1 when a key is not on the layout or KWin offers no fake input.
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// The evdev code of a keysym on the layout, and whether it needs Shift (its second level).
struct Key {
    uint32_t code = 0;
    bool shifted = false;
};

class Layout {
public:
    Layout() {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap_) return;
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
             code <= xkb_keymap_max_keycode(keymap_); ++code) {
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
                for (int i = 0; i < n; ++i) {
                    // The first key that gives a keysym wins (the main block before the keypad).
                    keys_.emplace(syms[i], Key{code - 8, level == 1});
                }
            }
        }
    }
    ~Layout() {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    bool find(xkb_keysym_t sym, Key* key) const {
        const auto it = keys_.find(sym);
        if (it == keys_.end()) return false;
        *key = it->second;
        return true;
    }

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::map<xkb_keysym_t, Key> keys_;
};

xkb_keysym_t modifierSym(const std::string& name) {
    if (name == "ctrl" || name == "control") return XKB_KEY_Control_L;
    if (name == "alt") return XKB_KEY_Alt_L;
    if (name == "shift") return XKB_KEY_Shift_L;
    if (name == "super" || name == "logo" || name == "meta") return XKB_KEY_Super_L;
    if (name == "altgr") return XKB_KEY_ISO_Level3_Shift;
    return XKB_KEY_NoSymbol;
}

// One press or release, by evdev code.
struct Event {
    uint32_t code;
    bool pressed;
};

bool comboEvents(const Layout& layout, const std::string& combo, std::vector<Event>* events) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t plus = combo.find('+', start + 1);  // "ctrl++" names the plus key
        parts.push_back(combo.substr(start, plus == std::string::npos ? plus : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    std::vector<uint32_t> held;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        xkb_keysym_t sym = last ? XKB_KEY_NoSymbol : modifierSym(parts[i]);
        if (sym == XKB_KEY_NoSymbol)
            sym = xkb_keysym_from_name(parts[i].c_str(), XKB_KEYSYM_NO_FLAGS);
        Key key;
        if (sym == XKB_KEY_NoSymbol || !layout.find(sym, &key)) {
            std::fprintf(stderr, "tw-kwin-keys: no key \"%s\" on the US layout\n",
                         parts[i].c_str());
            return false;
        }
        events->push_back({key.code, true});
        held.push_back(key.code);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) events->push_back({*it, false});
    return true;
}

bool textEvents(const Layout& layout, const std::string& text, std::vector<Event>* events) {
    Key shift;
    layout.find(XKB_KEY_Shift_L, &shift);
    for (unsigned char c : text) {
        if (c >= 0x80) {
            std::fprintf(stderr, "tw-kwin-keys: only ASCII text can be typed\n");
            return false;
        }
        const xkb_keysym_t sym = c == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
        Key key;
        if (!layout.find(sym, &key)) {
            std::fprintf(stderr, "tw-kwin-keys: no key for '%c' on the US layout\n", c);
            return false;
        }
        if (key.shifted) events->push_back({shift.code, true});
        events->push_back({key.code, true});
        events->push_back({key.code, false});
        if (key.shifted) events->push_back({shift.code, false});
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--keys") != 0 && std::strcmp(argv[1], "--text") != 0)) {
        std::fprintf(stderr, "usage: tw-kwin-keys --keys COMBINATION | --text TEXT\n");
        return 2;
    }
    const Layout layout;
    std::vector<Event> events;
    const bool ok = std::strcmp(argv[1], "--keys") == 0 ? comboEvents(layout, argv[2], &events)
                                                        : textEvents(layout, argv[2], &events);
    if (!ok) return 1;

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "tw-kwin-keys: cannot connect to the Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "tw-kwin-keys: the compositor offers no fake input (version 4)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Tarnwhistle tests", "Pressing keys in tests");
    for (const Event& e : events) {
        org_kde_kwin_fake_input_keyboard_key(
            fakeInput, e.code,
            e.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    // Once the compositor answers, it has handled every request before.
    const bool delivered = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return delivered ? 0 : 1;
}
