#pragma once

#include "platform/BrowserFocus.h"

namespace tw {

// The browsers' focus reports as the test sets them.
class FakeBrowserFocus final : public BrowserFocus {
public:
    std::optional<Focused> focused() const override { return focused_; }
    void askFocus() override { ++asked_; }
    // How often the browsers were asked for their focus.
    int asked() const { return asked_; }

    // A browser reports that one of its windows gained the focus, or (none) that it lost it.
    void report(std::optional<FocusBrowser> browser) {
        focused_ = browser
                       ? std::optional(Focused{*browser, QStringLiteral("1"), QStringLiteral("7")})
                       : std::nullopt;
        Q_EMIT focusChanged();
    }

private:
    std::optional<Focused> focused_;
    int asked_ = 0;
};

}  // namespace tw
