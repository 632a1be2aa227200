#pragma once

// The history window: "History — Tarnwhistle", 440 × 400, around the history view. Closing it
// drops it; the next opening builds a new one.

#include <QWidget>

namespace tw {

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 400;

    // Takes `content` as the window's whole content.
    explicit HistoryWindow(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    void centre();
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
