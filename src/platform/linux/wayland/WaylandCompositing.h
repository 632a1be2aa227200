#pragma once

// On Wayland the compositor is the display server: it always runs and always draws translucent
// surfaces.

#include "platform/DesktopWindows.h"

namespace tw {

class WaylandCompositing final : public CompositorWatch {
    Q_OBJECT
public:
    using CompositorWatch::CompositorWatch;
    bool runs() const override { return true; }
};

}  // namespace tw
