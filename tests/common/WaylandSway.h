/*
 * Drives sway through command-line tools: swaymsg for the window tree and for commands, wtype for
 * keys and text, grim for screenshots, with the pointer through a VirtualPointer. windows() parses
 * the get_tree JSON. collect descends to each workspace, where gather flattens its views together
 * with a layer number. collect then orders the views by layer and clears onTop for any that a
 * later view covers. Every tool call passes through run, which waits up to kEventWaitMs and turns
 * a non-zero exit into a failure carrying the tool's output.
 */
#pragma once

// sway: its windows from its IPC (swaymsg -t get_tree), keys through the virtual keyboard
// protocol (wtype), the pointer through the virtual pointer protocol (tw-virtual-pointer),
// screenshots through wlroots' screencopy (grim).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

#include "common/WaylandCompositor.h"
#include "common/WaylandVirtualPointer.h"

namespace tw::test::wayland {

class Sway : public WaylandCompositor {
public:
    QString name() const override { return QStringLiteral("sway"); }

    std::optional<QList<Window>> windows() override {
        QByteArray out;
        if (!run(QStringLiteral("swaymsg"),
                 {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &out)) {
            return std::nullopt;
        }
        QList<Window> all;
        // Output that is not a JSON object gives an empty tree and so an empty list.
        collect(QJsonDocument::fromJson(out).object(), QString(), &all);
        return all;
    }

    bool pressKeys(const QString& combination) override {
        QStringList args;
        const QStringList parts = splitCombination(combination);
        // If the parts are "control", "shift", "k", the arguments become -M ctrl -M shift -k k -m
        // shift -m ctrl: modifiers pressed in order, the key tapped, modifiers released in
        // reverse.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            args << QStringLiteral("-M") << modifier(parts[i]);
        }
        args << QStringLiteral("-k") << parts.last();
        for (qsizetype i = parts.size() - 2; i >= 0; --i) {
            args << QStringLiteral("-m") << modifier(parts[i]);
        }
        return run(QStringLiteral("wtype"), args);
    }

    bool typeText(const QString& text) override {
        // "--" keeps text that starts with a dash from being read as an option.
        return run(QStringLiteral("wtype"), {QStringLiteral("--"), text});
    }

    bool minimize(const Window& window) override {
        // The scratchpad stands in for minimizing: gather marks views in the "__i3_scratch"
        // workspace as minimized. con_id matches the handle, which gather takes from the node id.
        return command(QStringLiteral("[con_id=%1] move scratchpad").arg(window.handle));
    }
    bool activate(const Window& window) override {
        return command(QStringLiteral("[con_id=%1] focus").arg(window.handle));
    }

    bool movePointer(const QPoint& to, bool click = false) override {
        return pointer_.moveTo(to, click, &error_);
    }

    bool screenshot(const QString& pngPath) override {
        return run(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("png"), pngPath});
    }

    // Runs a sway command ("[app_id=foot] move scratchpad"); false with sway's reason if refused.
    bool command(const QString& text) {
        QByteArray out;
        if (!run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("--"), text},
                 &out)) {
            return false;
        }
        // With -r, swaymsg prints one result per command; the first refused command fails with its
        // error, while empty or unparsable output counts as success.
        for (const QJsonValue& result : QJsonDocument::fromJson(out).array()) {
            if (!result.toObject().value(QStringLiteral("success")).toBool()) {
                return fail(result.toObject().value(QStringLiteral("error")).toString());
            }
        }
        return true;
    }

private:
    VirtualPointer pointer_;

    // Turns modifier names into the names wtype takes; names such as shift or alt pass unchanged.
    static QString modifier(const QString& name) {
        if (name == QLatin1String("super") || name == QLatin1String("meta"))
            return QStringLiteral("logo");
        if (name == QLatin1String("control")) return QStringLiteral("ctrl");
        return name;
    }

    bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start(program, args);
        // waitForFinished is also false when the program could not start, so a missing tool fails
        // here too.
        if (!p.waitForFinished(kEventWaitMs) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            return fail(program + QStringLiteral(" failed: ") +
                        QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput()));
        }
        if (out) *out = p.readAllStandardOutput();
        return true;
    }

    // Walks the tree; views are the nodes with a shell. Within a workspace, floating windows are
    // stacked above tiled ones (later above earlier) and a fullscreen one above all.
    static void collect(const QJsonObject& node, QString workspace, QList<Window>* all) {
        // The scratchpad is a workspace as well, so its views are gathered here like any other.
        if (node.value(QStringLiteral("type")).toString() == QLatin1String("workspace")) {
            workspace = node.value(QStringLiteral("name")).toString();
            QList<std::pair<Window, int>>
                stack;  // window, layer (0 tiled, 1 floating, 2 fullscreen)
            gather(node, workspace, false, &stack);
            // The stable sort keeps tree order within a layer, so a later floating window stays
            // above an earlier one.
            std::stable_sort(stack.begin(), stack.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
            for (qsizetype i = 0; i < stack.size(); ++i) {
                Window& w = stack[i].first;
                // A tiled window covered by a later floating window loses onTop; the last entry
                // keeps it whenever sway reported it visible and it is not minimized.
                w.onTop = !w.minimized && w.onTop;  // onTop holds "visible" until here
                for (qsizetype j = i + 1; j < stack.size() && w.onTop; ++j) {
                    if (covers(stack[j].first, w)) w.onTop = false;
                }
                all->append(w);
            }
            return;
        }
        // Above the workspace level, the root and outputs are only descended into.
        for (const auto key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
                collect(child.toObject(), workspace, all);
            }
        }
    }

    static void gather(const QJsonObject& node, const QString& workspace, bool floating,
                       QList<std::pair<Window, int>>* stack) {
        // Nodes with a shell are views; containers without one only pass the search down.
        if (node.contains(QStringLiteral("shell"))) {
            Window w;
            // toInteger keeps con ids that do not fit in an int.
            w.handle = QString::number(node.value(QStringLiteral("id")).toInteger());
            const QJsonValue appId = node.value(QStringLiteral("app_id"));
            const bool xwayland =
                node.value(QStringLiteral("shell")).toString() == QLatin1String("xwayland");
            w.xwayland = xwayland;
            w.appId = xwayland ? node.value(QStringLiteral("window_properties"))
                                     .toObject()
                                     .value(QStringLiteral("class"))
                                     .toString()
                               : appId.toString();
            w.title = node.value(QStringLiteral("name")).toString();
            const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
            w.geometry =
                QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                      r.value(QStringLiteral("width")).toInt(),
                      r.value(QStringLiteral("height")).toInt());
            w.focused = node.value(QStringLiteral("focused")).toBool();
            w.minimized = workspace == QLatin1String("__i3_scratch");
            w.onTop = node.value(QStringLiteral("visible")).toBool();
            // Any non-zero fullscreen mode puts the view in the top layer, above floating ones.
            const bool fullscreen = node.value(QStringLiteral("fullscreen_mode")).toInt() != 0;
            stack->append({w, fullscreen ? 2 : floating ? 1 : 0});
        }
        for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray()) {
            gather(child.toObject(), workspace, floating, stack);
        }
        // Everything below a floating node inherits floating, so its views land in layer 1.
        for (const QJsonValue& child : node.value(QStringLiteral("floating_nodes")).toArray()) {
            gather(child.toObject(), workspace, true, stack);
        }
    }
};

}  // namespace tw::test::wayland
