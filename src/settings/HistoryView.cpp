#include "settings/HistoryView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "settings/HistoryDayHeader.h"
#include "settings/HistoryDayTable.h"
#include "settings/HistoryStreakRow.h"
#include "settings/HistoryStyle.h"
#include "settings/HistoryText.h"
#include "timer/DriftLog.h"
#include "timer/FocusHistory.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

QLabel* label(const QString& text, const QFont& font, Qt::Alignment align, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(align);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void setText(QLabel* l, const QString& text) {
    if (l->text() != text) l->setText(text);
}

void setInk(QWidget* w, const QColor& ink) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ink);
    w->setPalette(p);
}

}  // namespace

HistoryView::HistoryView(TimerModel& model, const DriftLog* drifts, QWidget* parent)
    : QWidget(parent), model_(model), drifts_(drifts) {
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSectionGap);

    // Summary: today on the leading side, all time on the trailing side; the two captions share
    // their baseline.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(0);
    auto* todayColumn = new QVBoxLayout;
    todayColumn->setSpacing(4);
    todayCaption_ = label(historytext::today(), historystyle::captionFont(), Qt::AlignLeft, this);
    todayFigure_ = label(historytext::duration(0), historystyle::todayFont(), Qt::AlignLeft, this);
    todayColumn->addWidget(todayCaption_);
    todayColumn->addWidget(todayFigure_);
    todayColumn->addStretch(1);
    auto* allTimeColumn = new QVBoxLayout;
    allTimeColumn->setSpacing(4);
    allTimeCaption_ =
        label(historytext::allTime(), historystyle::captionFont(), Qt::AlignRight, this);
    allTimeFigure_ =
        label(historytext::duration(0), historystyle::allTimeFont(), Qt::AlignRight, this);
    allTimeColumn->addWidget(allTimeCaption_);
    allTimeColumn->addWidget(allTimeFigure_);
    allTimeColumn->addStretch(1);
    summary->addLayout(todayColumn);
    summary->addStretch(1);
    summary->addLayout(allTimeColumn);
    column->addLayout(summary);

    streakRow_ = new HistoryStreakRow(this);
    column->addWidget(streakRow_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);

    table_ = new HistoryDayTable;
    scroll_->setWidget(table_);
    table_->setAutoFillBackground(false);
    // The column titles stay above the rows while they scroll.
    header_ = new HistoryDayHeader(table_, this);
    auto* days = new QVBoxLayout;
    days->setSpacing(0);
    days->addWidget(header_);
    days->addWidget(scroll_, 1);
    column->addLayout(days, 1);

    QScrollBar* bar = scroll_->verticalScrollBar();
    // Rows scroll in whole rows' steps with the arrow keys and the wheel.
    bar->setSingleStep(HistoryDayTable::kRowHeight);
    // Today, the last row, is in view when the window opens and stays in view as the table
    // grows (a new day) or the window changes size, until the user scrolls away from the end;
    // scrolling back to the end follows today again.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // Room between the figures and the scroll bar while it shows.
        table_->setTrailingInset(maximum > 0 ? kScrollGap : 0);
        if (followsToday_) bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { followsToday_ = value >= bar->maximum(); });

    footnote_ = label(historytext::footnote(), historystyle::footnoteFont(), Qt::AlignLeft, this);
    footnote_->setWordWrap(true);
    column->addWidget(footnote_);

    applyColors();

    // Every published change of the model redraws. The remaining time changes every second
    // while a phase runs and moves only today's running figures: the streaks and the top
    // distraction come from the stored history, the date and the drift log, each of which
    // changes with another of these signals.
    const auto redraw = [this] { refresh(); };
    connect(&model_, &TimerModel::remainingChanged, this, [this] { refreshRunning(); });
    connect(&model_, &TimerModel::modeChanged, this, redraw);
    connect(&model_, &TimerModel::runStateChanged, this, redraw);
    connect(&model_, &TimerModel::phaseSecondsChanged, this, redraw);
    connect(&model_, &TimerModel::endDateChanged, this, redraw);
    connect(&model_, &TimerModel::sessionIDChanged, this, redraw);
    connect(&model_, &TimerModel::completedTodayChanged, this, redraw);
    connect(&model_, &TimerModel::sessionSummaryChanged, this, redraw);
    connect(&model_, &TimerModel::driftsThisSessionChanged, this, redraw);
    connect(&model_, &TimerModel::historyChanged, this, redraw);
    connect(&model_, &TimerModel::statisticsDayChanged, this, redraw);
    connect(&model_, &TimerModel::undoOfferChanged, this, redraw);
    connect(&model_, &TimerModel::focusMinutesChanged, this, redraw);
    connect(&model_, &TimerModel::breakMinutesChanged, this, redraw);
    refresh();
}

HistoryView::~HistoryView() = default;

void HistoryView::refresh() {
    const FocusGlance glance = stats::glance(model_.history(), model_.now(), drifts_);
    streakRow_->set(glance.streak, glance.bestStreak, glance.topDistraction);
    refreshRunning();
}

void HistoryView::refreshRunning() {
    const std::vector<FocusDay>& days = model_.fullSeries();
    double seconds = 0;
    for (const FocusDay& d : days) {
        if (std::isfinite(d.seconds)) seconds += d.seconds;
    }
    setText(todayFigure_, historytext::duration(model_.focusMinutesToday()));
    setText(allTimeFigure_, historytext::duration(static_cast<qint64>(seconds / 60.0)));
    table_->setDays(days);
}

QString HistoryView::todayFigure() const {
    return todayFigure_->text();
}

QString HistoryView::allTimeFigure() const {
    return allTimeFigure_->text();
}

QSize HistoryView::sizeHint() const {
    return QSize(kWidth, kHeight);
}

void HistoryView::applyColors() {
    const historystyle::Colors c = historystyle::colors(palette());
    setInk(todayCaption_, c.secondary);
    setInk(allTimeCaption_, c.secondary);
    setInk(todayFigure_, c.primary);
    setInk(allTimeFigure_, c.primary);
    setInk(footnote_, c.secondary);
}

void HistoryView::changeEvent(QEvent* event) {
    // The desktop switched between light and dark: the inks follow the new text colour.
    if (event->type() == QEvent::PaletteChange && footnote_) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace tw
