#pragma once

// Where the settings, history and welcome windows open: on the screen under the pointer, inside
// its free area (what the desktop's panels leave), clear of the island at the top, and no larger
// than fits there. Their content scrolls where the window is smaller than it would like to be.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

class QWidget;

namespace tw::settingsui {

// The island's frame in Qt's global coordinates, which a window opens clear of; none while the
// island is not on screen.
using KeepClear = std::function<std::optional<QRect>()>;

// The window manager's frame around a window that has not been shown yet (a title bar).
inline constexpr QMargins kAssumedFrame{0, 40, 0, 0};
// Room left between the island and a window under it.
inline constexpr int kIslandGap = 8;

// The client geometry of a window that would like `preferred` (and needs at least `minimum`) in
// `available`, with `frame` around it: centred, its frame inside `available` and, when it would
// cover `keepClear`, moved below it. It shrinks to fit (down to `minimum`); when even `minimum`
// does not fit below the island, the whole area is used.
QRect fitWindow(QSize preferred, QSize minimum, QMargins frame, const QRect& available,
                const std::optional<QRect>& keepClear = std::nullopt);

// The frame the window manager put around `window`, or kAssumedFrame before it has one.
QMargins frameMargins(const QWidget* window);

// Places `window` with fitWindow on the screen under the pointer (the primary one otherwise) at
// `preferred` size or smaller, clear of what `keepClear` names.
void centreOnPointerScreen(QWidget* window, QSize preferred, const KeepClear& keepClear = {});
// Shows `window` in front of the other windows with the keyboard focus.
void present(QWidget* window);
// Escape and Ctrl+W (the desktop's Close key) close `window`, as in the desktop's own windows.
void closeWithKeys(QWidget* window);

}  // namespace tw::settingsui
