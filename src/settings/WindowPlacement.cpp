/*
 * Computes and applies where top-level windows open. fitWindow clamps the client size between the
 * minimum and the room the area leaves after the frame, centres the framed rectangle and, when it
 * overlaps the keep-clear rectangle, tries again in the strip below it. centreOnPointerScreen
 * supplies the pointer's screen and the window's real or assumed frame, then resizes and moves the
 * window. present and closeWithKeys are independent helpers.
 */
#include "settings/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

namespace tw::settingsui {

namespace {

// preferred and minimum are client sizes, so the frame is subtracted before clamping, and the
// minimum wins over the room. With preferred 800x600, minimum 400x300, top frame 40 and a 1000x500
// area, roomH is 460, the client becomes 800x460 and the outer rectangle 800x500.
QRect centredFrame(QSize preferred, QSize minimum, QMargins frame, const QRect& area) {
    const int roomW = area.width() - frame.left() - frame.right();
    const int roomH = area.height() - frame.top() - frame.bottom();
    const QSize client(std::max(std::min(preferred.width(), roomW), minimum.width()),
                       std::max(std::min(preferred.height(), roomH), minimum.height()));
    QRect outer(QPoint(), client.grownBy(frame));
    outer.moveCenter(area.center());
    // A window larger than the area keeps its title bar on screen.
    if (outer.top() < area.top()) outer.moveTop(area.top());
    // Likewise on the left; only the top-left edges are pinned, so right and bottom may overflow
    // the area.
    if (outer.left() < area.left()) outer.moveLeft(area.left());
    return outer;
}

}  // namespace

QRect fitWindow(QSize preferred, QSize minimum, QMargins frame, const QRect& available,
                const std::optional<QRect>& keepClear) {
    QRect outer = centredFrame(preferred, minimum, frame, available);
    // Only an overlap moves the window; one already clear of the island stays centred on the whole
    // area.
    if (keepClear && outer.intersects(*keepClear)) {
        QRect below = available;
        // bottom() + 1 is the first row outside the island, so the strip starts kIslandGap pixels
        // below it, never above the area's top.
        below.setTop(std::max(available.top(), keepClear->bottom() + 1 + kIslandGap));
        const int roomH = below.height() - frame.top() - frame.bottom();
        // When the strip cannot hold the minimum client height, the first, overlapping placement
        // is kept.
        if (roomH >= minimum.height()) outer = centredFrame(preferred, minimum, frame, below);
    }
    // Callers want the client rectangle, so the frame is stripped off again.
    return outer.marginsRemoved(frame);
}

QMargins frameMargins(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    // Before the native window exists, or when the reported frame is empty, the assumed frame is
    // used so a title bar is still accounted for.
    if (!window->testAttribute(Qt::WA_WState_Created) || inner == outer) return kAssumedFrame;
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void centreOnPointerScreen(QWidget* window, QSize preferred, const KeepClear& keepClear) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // Falls back to the primary screen when the pointer is over none; with no screen at all the
    // window is left as it is.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins frame = frameMargins(window);
    const QRect client =
        fitWindow(preferred, window->minimumSize(), frame, screen->availableGeometry(),
                  keepClear ? keepClear() : std::nullopt);
    window->resize(client.size());
    // A window's position is its frame's.
    window->move(client.topLeft() - QPoint(frame.left(), frame.top()));
}

void present(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void closeWithKeys(QWidget* window) {
    // The desktop's Close keys, and Ctrl+W wherever the platform names others first.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    // Ctrl+W is appended only when absent, so it is not listed twice.
    if (!keys.contains(ctrlW)) keys << ctrlW;
    keys << QKeySequence(Qt::Key_Escape);
    // Parented to the window, so the shortcut is destroyed with it.
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(keys);
    // The keys act only while this window is active, not in the application's other windows.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

}  // namespace tw::settingsui
