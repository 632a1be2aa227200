#pragma once

// Saving a widget as a PNG picture, for the tools that render what Tarnwhistle shows.

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <QWidget>

namespace tw::shots {

// Renders `widget` with its children at `scale` device pixels per point over `fill` and saves it
// at `path`, printing the path (with "FAILED " in front when it could not be written).
inline bool saveWidget(QWidget& widget, const QString& path, double scale,
                       const QColor& fill = Qt::transparent) {
    QImage image(static_cast<int>(widget.width() * scale),
                 static_cast<int>(widget.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(fill);
    widget.render(&image, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const bool ok = image.save(path);
    QTextStream(stdout) << (ok ? "" : "FAILED ") << path << '\n';
    return ok;
}

}  // namespace tw::shots
