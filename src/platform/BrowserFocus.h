#pragma once

// Which browser has the focus, as the browsers themselves tell it: our extension in each browser
// reports when one of its windows gains or loses the focus. This is how the front browser is
// known where the desktop does not tell which window is active (a native Wayland window).

#include <QObject>
#include <QString>
#include <optional>

#include "platform/BrowserAutomation.h"

namespace tw {

class BrowserFocus : public QObject {
    Q_OBJECT
public:
    // A browser window with the focus and the tab active in it (ids as the extension gives them;
    // empty when it did not say).
    struct Focused {
        FocusBrowser browser = FocusBrowser::firefox;
        QString window = {};
        QString tab = {};
        friend bool operator==(const Focused&, const Focused&) = default;
    };

    explicit BrowserFocus(QObject* parent = nullptr) : QObject(parent) {}
    ~BrowserFocus() override = default;

    // The connected browser one of whose windows has the focus (of several that say so, the one
    // that gained it last); none when no connected browser has it.
    virtual std::optional<Focused> focused() const = 0;
    // Asks the connected browsers whether one of their windows has the focus now, for a browser
    // that may have gained it without saying so. The answers come later, through `focusChanged`
    // when they change what `focused` answers.
    virtual void askFocus() {}

Q_SIGNALS:
    // What `focused` answers may have changed.
    void focusChanged();
};

}  // namespace tw
