#include "platform/linux/wayland/LayerShellPanel.h"

#ifdef TW_HAVE_LAYERSHELLQT

#include <LayerShellQt/Window>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWindow>

namespace tw {

namespace {

// The window's layer surface, made on first use; null for a window of another platform.
LayerShellQt::Window* layerWindow(QWindow& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    return LayerShellQt::Window::get(&window);
}

QScreen* screenHolding(const QWindow& window, const QRect& geometry) {
    if (QScreen* s = QGuiApplication::screenAt(geometry.center())) return s;
    if (QScreen* s = QGuiApplication::screenAt(geometry.topLeft())) return s;
    return window.screen();
}

}  // namespace

bool LayerShellPanel::attach(QWindow& window) {
    LayerShellQt::Window* layer = layerWindow(window);
    if (!layer) return false;
    layer->setLayer(LayerShellQt::Window::LayerTop);
    layer->setScope(QStringLiteral("tarnwhistle-island"));
    // Placed by its margins from the output's top-left corner, whatever its size.
    layer->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop |
                                                    LayerShellQt::Window::AnchorLeft));
    // Over other surfaces, moving nothing aside.
    layer->setExclusiveZone(-1);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityNone);
    // The output is the one the island's geometry names (the window's screen).
    layer->setScreenConfiguration(LayerShellQt::Window::ScreenFromQWindow);
    // An output that goes away takes the surface with it; the island is shown again on another
    // when the screens change.
    layer->setCloseOnDismissed(false);
    return true;
}

void LayerShellPanel::place(QWindow& window, const QRect& geometry) {
    LayerShellQt::Window* layer = layerWindow(window);
    if (!layer) return;
    QScreen* screen = screenHolding(window, geometry);
    if (screen && screen != window.screen()) {
        // A layer surface belongs to the output it was made on: another output takes a new one.
        const bool visible = window.isVisible();
        if (visible) window.hide();
        window.setScreen(screen);
        if (visible) window.show();
    }
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    layer->setMargins(QMargins(geometry.x() - origin.x(), geometry.y() - origin.y(), 0, 0));
}

void LayerShellPanel::setTakesKeyboard(QWindow& window, bool takes) {
    LayerShellQt::Window* layer = layerWindow(window);
    if (!layer) return;
    layer->setKeyboardInteractivity(takes ? LayerShellQt::Window::KeyboardInteractivityOnDemand
                                          : LayerShellQt::Window::KeyboardInteractivityNone);
}

}  // namespace tw

#endif
