#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace tw::widget_position {

// The widget's own small settings file: where its window was last put, for each size (a small
// and a medium widget are different windows and may sit in different places). Kept apart from
// the application's suites, which the widget only reads.
QString defaultFile();  // $XDG_CONFIG_HOME/tarnwhistle/tarnwhistle-widget.json

// The stored top-left corner of the window of `size` ("small" or "medium"): the file is
// {"small": {"x": int, "y": int}, "medium": {…}}. A file of one position, {"x": int, "y": int},
// as earlier versions wrote it, is the small one's. None when nothing usable is stored.
std::optional<QPoint> load(const QString& file, const QString& size);
// Stores the position of `size`, keeping the other's; replaces the file in one step. False when
// it could not be written.
bool save(const QString& file, const QString& size, QPoint position);

// Where a window of `frame` goes so that all of it shows: moved (not resized) into the available
// area of the screen it overlaps most, of `screens`. Unchanged when it lies wholly in one already;
// none when it overlaps no screen.
std::optional<QPoint> keptOnScreen(const QRect& frame, const QList<QRect>& screens);

}  // namespace tw::widget_position
