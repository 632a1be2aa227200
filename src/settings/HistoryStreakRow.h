#pragma once

// The history window's streak row: the flame with the current streak (in the focus colour) or
// "No streak yet" (dimmed), the best streak, and the week's top distraction when there is one,
// cut short when it does not fit. Painted in one widget and read as one element.

#include <QString>
#include <QWidget>
#include <optional>

namespace tw {

class HistoryStreakRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemGap = 14;
    static constexpr int kIconSize = 13;

    explicit HistoryStreakRow(QWidget* parent = nullptr);

    void set(qint64 streak, qint64 best, const std::optional<QString>& topDistraction);

    QString streakText() const;
    QString bestText() const;
    // None when the week has no top distraction.
    std::optional<QString> topDistractionText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 streak_ = 0;
    qint64 best_ = 0;
    std::optional<QString> top_;
};

}  // namespace tw
