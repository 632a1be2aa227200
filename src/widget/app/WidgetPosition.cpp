/*
 * Reads and writes the widget's JSON file of per-size window positions, and clamps a stored
 * position onto a screen. load and save both go through read, which reads at most 64 KiB and
 * yields an empty object when the file is missing, unreadable or not a JSON object. Each size
 * keeps its position under its own key as an object of x and y. A top-level x and y, the older
 * single-position form, is read as the small widget's, and it is moved under "small" when the
 * other size is saved.
 */
#include "widget/app/WidgetPosition.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <algorithm>

#include "support/AtomicFile.h"
#include "support/Paths.h"

namespace tw::widget_position {

namespace {

const QLatin1String kSmall("small");

std::optional<int> coordinate(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Only whole numbers within a million of zero pass, so the int cast cannot overflow; NaN fails
    // the range test too. For example, 12.5 and 3e9 both give none.
    if (!(d >= -1e6 && d <= 1e6) || d != static_cast<double>(static_cast<int>(d))) {
        return std::nullopt;
    }
    return static_cast<int>(d);
}

std::optional<QPoint> point(const QJsonObject& o) {
    const auto x = coordinate(o, "x");
    const auto y = coordinate(o, "y");
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

QJsonObject read(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 * 1024));
    return doc.isObject() ? doc.object() : QJsonObject();
}

}  // namespace

QString defaultFile() {
    return paths::configDir() + QStringLiteral("/tarnwhistle-widget.json");
}

std::optional<QPoint> load(const QString& file, const QString& size) {
    const QJsonObject o = read(file);
    const QJsonValue own = o.value(size);
    if (own.isObject()) return point(own.toObject());
    // One position for every size, as earlier versions kept it: the small widget's, the size
    // those versions opened with unless asked.
    if (size == kSmall && !o.contains(size)) return point(o);
    return std::nullopt;
}

bool save(const QString& file, const QString& size, QPoint position) {
    const QJsonObject old = read(file);
    QJsonObject o;
    // The other size keeps its place; a position of the earlier form becomes the small one's.
    for (auto it = old.begin(); it != old.end(); ++it) {
        // Only object values are copied, which drops the older top-level x and y.
        if (it.value().isObject() && it.key() != size) o.insert(it.key(), it.value());
    }
    if (size != kSmall && !o.contains(kSmall)) {
        if (const auto legacy = point(old)) {
            o.insert(kSmall, QJsonObject{{QStringLiteral("x"), legacy->x()},
                                         {QStringLiteral("y"), legacy->y()}});
        }
    }
    o.insert(size,
             QJsonObject{{QStringLiteral("x"), position.x()}, {QStringLiteral("y"), position.y()}});
    return bool(writeFileAtomically(file, QJsonDocument(o).toJson(QJsonDocument::Indented)));
}

std::optional<QPoint> keptOnScreen(const QRect& frame, const QList<QRect>& screens) {
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    for (const QRect& s : screens) {
        const QRect common = s & frame;
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Only an area above the best so far replaces it, so a screen the frame misses never wins,
        // and on a tie the earlier screen stays.
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    if (!best) return std::nullopt;
    const QRect& a = *best;
    // Where the window is larger than the area, its top-left corner stays on screen.
    const int x = std::max(a.left(), std::min(frame.left(), a.right() + 1 - frame.width()));
    const int y = std::max(a.top(), std::min(frame.top(), a.bottom() + 1 - frame.height()));
    return QPoint(x, y);
}

}  // namespace tw::widget_position
