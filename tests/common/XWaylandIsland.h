#pragma once

// The program's island as an X window (through XWayland, or on an X server), read the way another
// X client reads it: xwininfo for its place, xprop for its opacity.

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/linux/wayland/WaylandGlobals.h"

namespace tw::test {

inline QString output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The mapped top-level X window titled "Tarnwhistle" that belongs to the program, as xwininfo
// reports it: its absolute frame and whether it bypasses the window manager.
struct XIsland {
    QString id;
    QRect frame;
    bool overrideRedirect = false;

    // The opacity it asks of the compositor (_NET_WM_WINDOW_OPACITY; none is fully opaque).
    double opacity() const {
        const QString value =
            output(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_OPACITY")})
                .section(QLatin1Char('='), 1)
                .trimmed();
        return value.isEmpty() ? 1.0 : value.toDouble() / 0xffffffffu;
    }
};

inline std::optional<XIsland> findIsland() {
    const QString tree =
        output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    static const QRegularExpression line(
        QStringLiteral(R"((0x[0-9a-f]+) "Tarnwhistle": \("tarnwhistle")"));
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        const QString info = output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info.contains(QStringLiteral("IsViewable"))) continue;
        const auto value = [&info](const char* key) {
            const QRegularExpression re(QString::fromLatin1(key) +
                                        QStringLiteral(R"(:\s+(-?\d+))"));
            return re.match(info).captured(1).toInt();
        };
        XIsland island;
        island.id = id;
        island.frame = QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"),
                             value("Width"), value("Height"));
        island.overrideRedirect = info.contains(QStringLiteral("Override Redirect State: yes"));
        return island;
    }
    return std::nullopt;
}

// The arguments that run the program through XWayland: where this build would show the island
// as a layer surface (LayerShellIslandProgramTest), XWayland is what the user chooses with
// -platform xcb.
inline QStringList throughXWayland() {
#ifdef TW_HAVE_LAYERSHELLQT
    if (waylandGlobals(qEnvironmentVariable("WAYLAND_DISPLAY"))
            .contains(QLatin1String(kLayerShellInterface)))
        return {QStringLiteral("-platform"), QStringLiteral("xcb")};
#endif
    return {};
}

}  // namespace tw::test
