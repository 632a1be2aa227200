#pragma once

// The history window: "History — Tarnwhistle", 440 × 400 where the screen has room, around the
// history view. Escape and Ctrl+W close it. Closing it drops it; the next opening builds a new
// one.

#include <QWidget>

#include "settings/WindowPlacement.h"

namespace tw {

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 400;
    // The smallest it becomes on a small screen (the day table scrolls).
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMinimumHeight = 240;

    // Takes `content` as the window's whole content.
    explicit HistoryWindow(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Centres it on the screen under the pointer, smaller where that screen is, clear of the
    // island.
    void centre(const settingsui::KeepClear& keepClear = {});
    void present();

    // The desktop's title bar adds the application's name: "History — Tarnwhistle".
    static QString windowTitle() { return QStringLiteral("History"); }

Q_SIGNALS:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_;
};

}  // namespace tw
