#pragma once

// The island as a layer-shell surface (zwlr_layer_shell_v1, through LayerShellQt): on the top
// layer of one output, anchored to its top and left edges and placed by margins from them, with
// no exclusive zone, taking the keyboard only on demand. Built only where LayerShellQt for Qt 6
// is (TW_HAVE_LAYERSHELLQT); the window must belong to Qt's Wayland platform.

#ifdef TW_HAVE_LAYERSHELLQT

#include "platform/DesktopWindows.h"

namespace tw {

class LayerShellPanel final : public PanelSurface {
public:
    bool attach(QWindow& window) override;
    void place(QWindow& window, const QRect& geometry) override;
    void setTakesKeyboard(QWindow& window, bool takes) override;
};

}  // namespace tw

#endif
