/*
 * Draws the island as a translucent widget and turns pointer, keyboard and focus events into
 * actions on IslandActions. Signals from IslandState, TimerModel and AppPreferences all end in
 * refresh(). refresh() recomputes the whole layout from those three objects and the widget width,
 * morphs the drawn outline (current_) from where it is toward the new layout_, fades changed
 * content in, and re-places three overlaid QLineEdits for the countdown, the duration chips and
 * the quote. paintEvent hands layout_ and a snapshot of the view's hover, press, focus and
 * animation state to IslandPainter. Control hit tests and help text come from layout_, so the
 * layout must be current before input is handled.
 */
#include "island/IslandView.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "island/IslandAccessibility.h"
#include "island/IslandPainter.h"
#include "island/IslandState.h"
#include "island/IslandViewText.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"

namespace tw {

namespace S = islandstyle;
namespace T = islandtext;
using C = IslandControl;
using Mode = TimerModel::Mode;

namespace {

// Linear interpolation: t = 0 gives a and t = 1 gives b. For example, lerp(10, 30, 0.25) is 10 +
// 20 × 0.25 = 15.
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// A start rect with zero width and height yields the target itself, so a morph from no outline
// shows the final rect instead of growing out of an empty one.
QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    if (a.isNull()) return b;
    return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                  lerp(a.height(), b.height(), t));
}

// Blends the three shape parameters independently, with the same t as the rect.
S::ShapeParams lerp(const S::ShapeParams& a, const S::ShapeParams& b, double t) {
    return {lerp(a.topRadius, b.topRadius, t), lerp(a.bottomRadius, b.bottomRadius, t),
            lerp(a.detach, b.detach, t)};
}

}  // namespace

IslandView::IslandView(TimerModel& model, IslandState& island, AppPreferences& preferences,
                       QWidget* parent)
    : QWidget(parent), model_(model), island_(island), preferences_(preferences) {
    // These are defaults that an owner may replace. Motion is reduced only when the environment
    // variable equals exactly "1". Quitting ends the application. Needing the keyboard activates
    // the top-level window, so the line edits receive keys.
    reduceMotion = [] { return qEnvironmentVariable("TARNWHISTLE_REDUCED_MOTION") == "1"; };
    onQuit = [] { QCoreApplication::quit(); };
    onNeedsKeyboard = [this] { window()->activateWindow(); };

    actions_ = new IslandActions(model_, island_, preferences_, this);
    // The callback is stored in actions_, so it captures a guarded pointer: once the view is gone,
    // the callback does nothing instead of reaching a destroyed widget.
    const QPointer<IslandView> self(this);
    actions_->onQuit = [self] {
        if (self && self->onQuit) self->onQuit();
    };
    // Controls that need an editor or a menu come back here through widgetRequested and
    // openControl.
    connect(actions_, &IslandActions::widgetRequested, this,
            [this](IslandControl control) { openControl(control); });
    connect(actions_, &IslandActions::quoteChanged, this, [this] { refresh(Motion::content); });
    connect(actions_, &IslandActions::taskChosen, this, [this] { taskPickerChanged(); });

    islandaccess::installFactory();
    accessibility_ = std::make_unique<islandaccess::Notifier>();

    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    // The open island takes the keyboard when it is made key; Tab then moves between its
    // controls (focusNextPrevChild).
    setFocusPolicy(Qt::StrongFocus);
    // The window is sized for the largest panel the metrics allow, so the island can grow and
    // shrink inside it without the window being resized; a metrics change resizes it again.
    const SizeF max = maxPanelSize(island_.metrics());
    resize(static_cast<int>(std::ceil(max.width)), static_cast<int>(std::ceil(max.height)));

    // morph_ drives t from 0 to 1. Each step blends from_ (the outline when the morph started)
    // toward the present layout_ target into current_, which is what the painter draws.
    morph_ = new QVariantAnimation(this);
    morph_->setStartValue(0.0);
    morph_->setEndValue(1.0);
    connect(morph_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        current_ = {lerp(from_.rect, layout_.island, v.toDouble()),
                    lerp(from_.shape, layout_.shape, v.toDouble())};
        update();
    });
    // fade_ drives contentOpacity_ from 0 to 1; refresh() sets its duration each time it starts
    // it.
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        contentOpacity_ = v.toDouble();
        update();
    });
    // The swipe cue's arrow bobs down and back, 3 px, while the hint shows.
    cue_ = new QVariantAnimation(this);
    cue_->setStartValue(0.0);
    cue_->setEndValue(1.0);
    cue_->setDuration(1400);
    cue_->setLoopCount(-1);
    connect(cue_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // sin(π·v) rises from 0 to 1 at v = 0.5 and falls back to 0, so the arrow moves 0 → 3 → 0
        // px over each 1400 ms loop. A loop count of -1 repeats until updateScrollCue or
        // finishAnimations stops it, and only the island's rect is repainted.
        cueOffset_ = 3 * std::sin(std::numbers::pi * v.toDouble());
        update(layout_.island.toAlignedRect());
    });

    // Every field starts hidden and frameless, and routes its events through this view's
    // eventFilter, which handles Escape, Return and focus loss for it.
    auto makeField = [this] {
        auto* field = new QLineEdit(this);
        field->hide();
        field->setFrame(false);
        field->installEventFilter(this);
        return field;
    };
    countdownField_ = makeField();
    countdownField_->setAccessibleName(T::remainingTimeName());
    countdownField_->setAccessibleDescription(T::remainingTimeHint());
    connect(countdownField_, &QLineEdit::returnPressed, this, [this] { finishCountdownEdit(); });
    chipField_ = makeField();
    connect(chipField_, &QLineEdit::returnPressed, this, [this] { finishChipEdit(true); });
    quoteField_ = makeField();
    quoteField_->setPlaceholderText(celebration::quote::placeholder());
    quoteField_->setAccessibleName(celebration::quote::prompt());
    // Each keystroke in the quote passes the text to actions_ and repaints only the send control,
    // with a 2 px margin around it.
    connect(quoteField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        actions_->setQuoteText(text);
        update(controlRect(C::quoteSend).toAlignedRect().adjusted(-2, -2, 2, 2));
        accessibilityChanged();  // "Send" turns on or off
    });
    connect(quoteField_, &QLineEdit::returnPressed, this,
            [this] { actions_->activate(C::quoteSend, layout_.content); });

    // While the card animates, a 16 ms timer (about 60 frames a second) repaints everything and
    // re-checks the card's phase, which may stop the timer.
    cardFrames_ = new QTimer(this);
    cardFrames_->setInterval(16);
    connect(cardFrames_, &QTimer::timeout, this, [this] {
        update();
        updateCardAnimation();
    });
    // Single-shot timer that wakes the card logic when its fade is due, so no frames run during
    // the quiet middle of the card.
    cardWake_ = new QTimer(this);
    cardWake_->setSingleShot(true);
    connect(cardWake_, &QTimer::timeout, this, [this] { updateCardAnimation(); });

    // The island state.
    connect(&island_, &IslandState::metricsChanged, this, [this] {
        // The metrics set the window's maximum size, so the window is resized before the layout,
        // which reads width(), is recomputed.
        const SizeF max = maxPanelSize(island_.metrics());
        resize(static_cast<int>(std::ceil(max.width)), static_cast<int>(std::ceil(max.height)));
        refresh(Motion::openClose);
    });
    connect(&island_, &IslandState::isExpandedChanged, this, [this] { expandedChanged(); });
    connect(&island_, &IslandState::isHoveringChanged, this, [this] { refresh(Motion::hover); });
    connect(&island_, &IslandState::hoveredDurationChanged, this,
            [this] { refresh(Motion::content); });
    connect(&island_, &IslandState::blockWarningChanged, this,
            [this] { refresh(Motion::content); });
    connect(&island_, &IslandState::blockWarningSecondsChanged, this,
            [this] { refresh(Motion::content); });
    connect(&island_, &IslandState::blockedSiteChanged, this, [this] { refresh(Motion::content); });
    connect(&island_, &IslandState::celebrationChanged, this, [this] { celebrationChanged(); });
    connect(&island_, &IslandState::notchPreviewMetricsChanged, this,
            [this] { refresh(Motion::openClose); });
    connect(&island_, &IslandState::pillLockedChanged, this, [this] { refresh(Motion::content); });

    // The timer: the countdown alone repaints every second; everything else relays out.
    connect(&model_, &TimerModel::remainingChanged, this, [this] { remainingChanged(); });
    // Timer and preference changes use the hover motion, which is the shorter, springier morph in
    // startMorph.
    const auto relayout = [this] { refresh(Motion::hover); };
    connect(&model_, &TimerModel::runStateChanged, this, relayout);
    connect(&model_, &TimerModel::modeChanged, this, relayout);
    connect(&model_, &TimerModel::phaseSecondsChanged, this, relayout);
    connect(&model_, &TimerModel::undoOfferChanged, this, relayout);
    connect(&model_, &TimerModel::completedTodayChanged, this, relayout);
    connect(&model_, &TimerModel::historyChanged, this, relayout);
    connect(&model_, &TimerModel::focusMinutesChanged, this, relayout);
    connect(&model_, &TimerModel::breakMinutesChanged, this, relayout);

    // The preferences shown on the island.
    connect(&preferences_, &AppPreferences::shortcutErrorChanged, this, relayout);
    connect(&preferences_, &AppPreferences::shortcutsChanged, this, relayout);
    connect(&preferences_, &AppPreferences::tickTickEnabledChanged, this, relayout);
    connect(&preferences_, &AppPreferences::pillHideUntilHoverChanged, this, relayout);

    // The first layout is taken without animation: the drawn outline starts equal to the target.
    layout_ = computeLayout();
    current_ = {layout_.island, layout_.shape};
}

IslandView::~IslandView() = default;

// Matches the size that the constructor and the metrics handler give the window.
QSize IslandView::sizeHint() const {
    const SizeF max = maxPanelSize(island_.metrics());
    return QSize(static_cast<int>(std::ceil(max.width)), static_cast<int>(std::ceil(max.height)));
}

void IslandView::setTaskPickerHook(std::optional<FocusTaskSource> source) {
    actions_->setTaskPickerHook(std::move(source));
    refresh(Motion::content);
}

void IslandView::taskPickerChanged() {
    // The picker's mark and help follow the list's problem, which the layout reads.
    refresh(Motion::content);
}

void IslandView::accessibilityChanged() {
    // Costs nothing while no assistive technology listens.
    if (accessibility_) accessibility_->update(*this);
}

// The text travels as the widget's accessible description; the Alert event is built only while
// accessibility is active.
void IslandView::announce(const QString& text) {
    setAccessibleDescription(text);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

// ---- Inspection ----

IslandContent IslandView::content() const {
    return layout_.content;
}

QRectF IslandView::islandRect() const {
    return layout_.island;
}

S::ShapeParams IslandView::shape() const {
    return layout_.shape;
}

QRectF IslandView::controlRect(IslandControl control) const {
    return layout_.rect(control);
}

QString IslandView::controlHelp(IslandControl control) const {
    return layout_.help(control);
}

QRectF IslandView::countdownRegion() const {
    return layout_.countdownRegion();
}

// Jumps every animation to its end: the outline equals the layout, content is fully opaque, and
// the cue stops at rest until the next updateScrollCue restarts it.
void IslandView::finishAnimations() {
    morph_->stop();
    fade_->stop();
    cue_->stop();
    cueOffset_ = 0;
    current_ = {layout_.island, layout_.shape};
    contentOpacity_ = 1;
    update();
}

bool IslandView::scrollCueAnimating() const {
    return cue_->state() == QAbstractAnimation::Running;
}

// The cue runs only while the layout shows it, the view is visible and motion is not reduced. It
// is started only when not already running, so repeated refreshes do not restart the bob, and
// stopping it puts the arrow back at 0.
void IslandView::updateScrollCue() {
    const bool animate = layout_.showsScrollCue() && isVisible() && !reducedMotion();
    if (animate && cue_->state() != QAbstractAnimation::Running) {
        cue_->start();
    } else if (!animate && cue_->state() == QAbstractAnimation::Running) {
        cue_->stop();
        cueOffset_ = 0;
    }
}

// An unset reduceMotion function counts as full motion.
bool IslandView::reducedMotion() const {
    return reduceMotion && reduceMotion();
}

// ---- Layout ----

IslandLayout IslandView::computeLayout() const {
    // The layout is computed from the model, island state, preferences, the picker hook, the quote
    // state and the current width.
    return islandlayout::compute(islandlayout::readInput(model_, island_, preferences_,
                                                         actions_->taskPickerHook(),
                                                         actions_->quoteState(), width()));
}

// ---- State changes ----

void IslandView::refresh(Motion motion) {
    // Order matters: layout_ is replaced first because startMorph, the hover check, focus, field
    // placement, card timers and the scroll cue all read it. A geometry change starts a morph from
    // the outline as drawn. Otherwise a running morph is left to finish, since its target is
    // unchanged, and an idle one snaps current_ to the layout.
    const IslandLayout next = computeLayout();
    const bool geometryChanged = next.island != layout_.island || next.shape != layout_.shape;
    const bool contentChanged = next.content != layout_.content;
    layout_ = next;
    if (geometryChanged) {
        startMorph(motion);
    } else if (morph_->state() != QAbstractAnimation::Running) {
        current_ = {layout_.island, layout_.shape};
    }
    // Changed content fades in over 180 ms from fully transparent; hidden views and reduced motion
    // show it at once.
    if (contentChanged && isVisible() && !reducedMotion()) {
        fade_->stop();
        fade_->setDuration(180);
        contentOpacity_ = 0;
        fade_->start();
    } else if (contentChanged) {
        contentOpacity_ = 1;
    }
    // A hovered control that the new layout no longer shows is forgotten, so it is not drawn
    // highlighted.
    if (hovered_ && controlRect(*hovered_).isEmpty()) hovered_.reset();
    keepFocusShown();
    placeFields();
    updateCardAnimation();
    updateScrollCue();
    update();
    accessibilityChanged();
}

// from_ takes the outline as currently drawn, so a morph that interrupts another continues from
// its in-between shape instead of jumping back. Hidden views and a null start skip the animation.
void IslandView::startMorph(Motion motion) {
    morph_->stop();
    from_ = current_;
    if (!isVisible() || from_.rect.isNull()) {
        current_ = {layout_.island, layout_.shape};
        return;
    }
    // Reduced motion uses InOutQuad: 120 ms on hover, 180 ms otherwise. Full motion uses OutBack:
    // overshoot 0.9 for 280 ms on hover, and 0.6 for 360 ms for open, close and content changes.
    QEasingCurve curve(QEasingCurve::OutBack);
    int ms = 0;
    if (reducedMotion()) {
        curve = QEasingCurve(QEasingCurve::InOutQuad);
        ms = motion == Motion::hover ? 120 : 180;
    } else {
        curve.setOvershoot(motion == Motion::hover ? 0.9 : 0.6);
        ms = motion == Motion::hover ? 280 : 360;
    }
    morph_->setEasingCurve(curve);
    morph_->setDuration(ms);
    morph_->start();
}

QRectF IslandView::changedTimeArea(const QString& shown) {
    // Where each character goes depends only on which are digits: laid out again only when
    // that, the place or the alignment changes.
    QString pattern = shown;
    for (QChar& c : pattern) {
        if (c.isDigit()) c = u'0';
    }
    const QRectF rect = layout_.rect(C::countdown);
    const Qt::Alignment align = IslandPainter::collapsedCountdownAlignment(layout_);
    TimeCells& t = timeCells_;
    // Cells are rebuilt only when the digit pattern, the countdown rect or the alignment changes,
    // since only these move the characters.
    if (pattern != t.pattern || rect != t.rect || align != t.align) {
        const QFont font = IslandPainter::collapsedCountdownFont();
        t = {rect, align, pattern, islandstyle::tabularTextCells(rect, shown, font, align),
             islandstyle::tabularTextBand(rect, font)};
    }
    // A change of length, such as "10:00" to "9:59", shifts every character, so the whole digit
    // band is repainted.
    if (shown.size() != shownRemaining_.size()) return t.band;
    QRectF area;
    // Compares the new string with shownRemaining_, which the caller updates afterwards. For
    // example, "24:59" to "24:58" keeps the pattern "00:00", so the cached cells stay and only the
    // cell at index 4 is returned.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != shownRemaining_[i]) area |= t.cells[i];
    }
    return area;
}

// Called on each change of the remaining time; the content decides what is repainted.
// shownRemaining_ is kept current in the three timer views for the next comparison.
void IslandView::remainingChanged() {
    switch (layout_.content) {
        case IslandContent::collapsed:
        case IslandContent::expanded:
        case IslandContent::mini: {
            QRectF time = layout_.rect(C::countdown);
            const QString shown = model_.formattedRemaining();
            // The closed island repaints only the characters that changed (most seconds one
            // digit), in the digits' band, so that the outline's rounded edge is not touched.
            if (layout_.content == IslandContent::collapsed) time = changedTimeArea(shown);
            shownRemaining_ = shown;
            if (!time.isEmpty()) update(time.toAlignedRect().adjusted(-2, -1, 2, 1));
            // The ring or bar only when what it draws changes: antialiased, it costs more than
            // the digits, and most seconds move it by less than a pixel.
            const qint64 step = islandlayout::progressStep(layout_, islandlayout::progress(model_),
                                                           devicePixelRatioF());
            // progressStep turns the progress into a step count at the device pixel ratio. The
            // progress area is repainted only when that count differs from the last one.
            if (step != progressStep_) {
                progressStep_ = step;
                update(layout_.rect(C::progress).toAlignedRect().adjusted(-2, -2, 2, 2));
            }
            break;
        }
        // The blocked-site view repaints its countdown rect whole on each change.
        case IslandContent::blockedSite:
            update(layout_.rect(C::countdown).toAlignedRect().adjusted(-2, -2, 2, 2));
            break;
        // These views are not repainted here; accessibility is still updated below.
        case IslandContent::celebration:
        case IslandContent::blockWarning:
            break;
    }
    accessibilityChanged();
}

void IslandView::expandedChanged() {
    if (!island_.isExpanded()) {
        // Closing takes the keyboard away, which ends any editing.
        finishCountdownEdit();
        finishChipEdit(false);
        // Cleared only when set, since the setter signals on every call and each signal triggers a
        // refresh.
        if (island_.hoveredDuration()) island_.setHoveredDuration(std::nullopt);
        // The next opening starts on its first control again, with its ring.
        focused_.reset();
        focusVisible_ = true;
    }
    refresh(Motion::openClose);
}

// When actions_ reports that it follows the new card, the quote field is emptied with its signals
// blocked. This stops textChanged from sending the empty text to actions_ and repainting.
void IslandView::celebrationChanged() {
    if (actions_->followCard()) {
        const QSignalBlocker block(quoteField_);
        quoteField_->clear();
    }
    refresh(Motion::content);
}

// Time since the card started, by the model's clock; 0 without a card.
double IslandView::cardElapsed() const {
    const auto& card = island_.celebration();
    if (!card) return 0;
    return model_.now() - card->startedAt;
}

// Three phases, checked again on each frame or wake. Frames run while confetti is active, or from
// 0.05 before the fade begins; between these, frames stop and cardWake_ is set for the fade start;
// past the display duration plus 0.5, all timers stop. With displayDuration 6 and fadeSeconds 1,
// fadeStart is 4.95: at elapsed 2 without confetti the wake fires in 2950 ms, and frames run from
// 4.95 to 6.5.
void IslandView::updateCardAnimation() {
    const auto& card = island_.celebration();
    // The celebration content, a card, full motion and a visible view are all required; in any
    // other case both timers stop.
    if (layout_.content != IslandContent::celebration || !card || reducedMotion() || !isVisible()) {
        cardFrames_->stop();
        cardWake_->stop();
        return;
    }
    const double elapsed = cardElapsed();
    const double fadeStart = card->displayDuration() - celebration::fadeSeconds - 0.05;
    if (elapsed > card->displayDuration() + 0.5) {
        cardFrames_->stop();
        cardWake_->stop();
    } else if (celebration::confettiActive(elapsed) || elapsed >= fadeStart) {
        if (!cardFrames_->isActive()) cardFrames_->start();
    } else {
        cardFrames_->stop();
        // An already pending wake is left alone, so frequent refreshes cannot keep pushing it
        // later.
        if (!cardWake_->isActive())
            cardWake_->start(static_cast<int>(std::max(0.0, fadeStart - elapsed) * 1000));
    }
}

// ---- Painting ----

void IslandView::paintEvent(QPaintEvent* event) {
    // The painter gets layout_ together with this snapshot of the view's changing state.
    IslandPaintState state;
    state.dirty = QRectF(event->rect());
    state.model = &model_;
    state.island = &island_;
    state.quote = &actions_->quoteState();
    state.hovered = hovered_;
    state.pressed = pressed_;
    // The ring is passed only when it should show; a control focused by the mouse stays without
    // it.
    if (showsFocusRing()) state.focusRing = focused_;
    state.countdownEditing = !countdownField_->isHidden();
    // chipEditing_ counts only while its field is visible.
    if (!chipField_->isHidden()) state.chipEditing = chipEditing_;
    // The task title is fetched only when the layout has a picker.
    if (!layout_.rect(C::taskPicker).isEmpty()) {
        state.taskTitle = actions_->taskTitle();
        state.taskChosen = actions_->chosenTask().has_value();
    }
    state.outline = current_.rect;
    state.outlineShape = current_.shape;
    state.contentOpacity = contentOpacity_;
    state.cueOffset = cueOffset_;
    // Only the completion card draws differently with reduced motion; asking reads the
    // desktop's settings files, which a repaint of the time every second need not do.
    state.reducedMotion = layout_.content == IslandContent::celebration && reducedMotion();
    state.cardElapsed = cardElapsed();
    // Set by the desktop panel while it cuts the window to the outline.
    state.shaped = testAttribute(Qt::WA_OpaquePaintEvent);
    if (state.dirty.contains(QRectF(rect()))) state.dirty = QRectF();  // all of it
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    IslandPainter(layout_, state).paint(p);
}

// ---- Input ----

bool IslandView::insideIsland(const QPointF& pos) const {
    // Either the laid-out island or the outline as drawn counts. While a morph runs, a point
    // inside the growing or shrinking shape is therefore still on the island.
    return layout_.island.contains(pos) || current_.rect.contains(pos);
}

// Acts only on a change. island_ hears every change through hoverChanged, but the hovering flag is
// set only while the island is closed and only when it differs, which avoids a redundant signal
// and refresh.
void IslandView::setPointerHovering(bool hovering) {
    if (pointerInside_ == hovering) return;
    pointerInside_ = hovering;
    island_.hoverChanged(hovering);
    if (!island_.isExpanded() && island_.isHovering() != hovering) island_.setHovering(hovering);
}

// layout_.controlAt returns C::count for empty space, which becomes no control.
void IslandView::updateHoveredControl(const QPointF& pos) {
    const C at = layout_.controlAt(pos);
    const std::optional<C> next = at == C::count ? std::nullopt : std::optional<C>(at);
    if (next != hovered_) {
        if (hovered_) update(controlRect(*hovered_).toAlignedRect().adjusted(-3, -3, 3, 3));
        if (next) update(controlRect(*next).toAlignedRect().adjusted(-3, -3, 3, 3));
        // A hovered chip repaints whole (its background), as does the phase switch.
        update();
        hovered_ = next;
        // Text-editable controls get the I-beam cursor, other controls the pointing hand, and
        // empty space the default cursor.
        if (!next)
            unsetCursor();
        else if (*next == C::countdown || *next == C::focusValue || *next == C::breakValue ||
                 *next == C::quoteField)
            setCursor(Qt::IBeamCursor);
        else
            setCursor(Qt::PointingHandCursor);
    }
    // Only the expanded content reports which duration chip is hovered, and the setter is called
    // only when the value differs.
    if (layout_.content == IslandContent::expanded) {
        std::optional<Mode> chip;
        if (hovered_ && islandlayout::isChipPart(*hovered_, Mode::focus)) chip = Mode::focus;
        if (hovered_ && islandlayout::isChipPart(*hovered_, Mode::rest)) chip = Mode::rest;
        if (chip != island_.hoveredDuration()) island_.setHoveredDuration(chip);
    }
}

void IslandView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    setPointerHovering(insideIsland(pos));
    updateHoveredControl(pos);
    QWidget::mouseMoveEvent(event);
}

void IslandView::enterEvent(QEnterEvent* event) {
    // The pointer may come back without moving: the window manager moving or reshaping the
    // window under a resting pointer sends a leave and an enter.
    const QPointF pos = mapFromGlobal(event->globalPosition());
    setPointerHovering(insideIsland(pos));
    updateHoveredControl(pos);
    QWidget::enterEvent(event);
}

void IslandView::leaveEvent(QEvent* event) {
    setPointerHovering(false);
    // A point far outside every control clears the hover and resets the cursor.
    updateHoveredControl(QPointF(-1e6, -1e6));
    if (island_.hoveredDuration()) island_.setHoveredDuration(std::nullopt);
    QWidget::leaveEvent(event);
}

QPointF IslandView::placeOnIsland(const QMouseEvent& event) const {
    // Where on the screen it happened, against where the island is now laid out: the event's
    // position in the window is that of the window as the X server had it, which lags behind
    // a move asked of the window manager (the island growing under the pointer).
    return mapFromGlobal(event.globalPosition());
}

void IslandView::mousePressEvent(QMouseEvent* event) {
    // Only left presses inside the island are taken; others are ignored so that they propagate to
    // the parent.
    const QPointF pos = placeOnIsland(*event);
    if (event->button() != Qt::LeftButton || !insideIsland(pos)) {
        event->ignore();
        return;
    }
    // The press records the control under it; release activates only if the pointer is still on
    // that same control.
    const C at = layout_.controlAt(pos);
    pressed_ = at == C::count ? std::nullopt : std::optional<C>(at);
    pressInsideIsland_ = true;
    // A click moves the keyboard to what it pressed, without the ring; an island opened
    // without the keyboard (a peek, a card) takes it now, so that Escape closes it.
    focusVisible_ = false;
    // The keyboard moves only to a control that is in the layout's focus order.
    if (pressed_ && layout_.focusOrder().contains(*pressed_)) focused_ = pressed_;
    if (island_.isExpanded() && !window()->isActiveWindow() && onNeedsKeyboard) onNeedsKeyboard();
    update();
    if (pressed_) update(controlRect(*pressed_).toAlignedRect().adjusted(-3, -3, 3, 3));
    event->accept();
}

void IslandView::mouseReleaseEvent(QMouseEvent* event) {
    // A release is handled only after a press this view accepted, which pressInsideIsland_ tracks.
    if (event->button() != Qt::LeftButton || !pressInsideIsland_) {
        event->ignore();
        return;
    }
    // pressed_ is cleared before activation, so the control is drawn unpressed even if the action
    // changes the layout.
    const std::optional<C> pressed = pressed_;
    pressed_.reset();
    pressInsideIsland_ = false;
    const QPointF pos = placeOnIsland(*event);
    const C at = layout_.controlAt(pos);
    if (pressed) {
        update(controlRect(*pressed).toAlignedRect().adjusted(-3, -3, 3, 3));
        if (at == *pressed) actions_->activate(at, layout_.content);
    } else if (insideIsland(pos)) {
        // A tap that no control takes opens the closed island and closes the open one.
        if (island_.isExpanded())
            island_.requestCollapse();
        else
            island_.requestExpand();
    }
    event->accept();
}

void IslandView::contextMenuEvent(QContextMenuEvent* event) {
    if (!insideIsland(event->pos())) {
        event->ignore();
        return;
    }
    // exec is modal; the unique_ptr deletes the menu once it returns.
    auto menu = makeContextMenu();
    menu->exec(event->globalPos());
}

void IslandView::keyPressEvent(QKeyEvent* event) {
    // Escape closes the open island (the text fields take their own Escape first).
    if (event->key() == Qt::Key_Escape && island_.isExpanded()) {
        if (island_.requestCollapse) island_.requestCollapse();
        return;
    }
    // Space, Return, Enter and Select with no modifier press the focused control if it is laid
    // out. Auto-repeats are still consumed but do not press it again, so holding the key activates
    // once.
    const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                           event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select;
    if (activates && event->modifiers() == Qt::NoModifier && island_.isExpanded() && focused_ &&
        !controlRect(*focused_).isEmpty()) {
        if (!event->isAutoRepeat()) {
            focusVisible_ = true;
            actions_->activate(*focused_, layout_.content);
        }
        return;
    }
    // Return or Enter on a card showing figures starts the break, when the card offers it and no
    // focused control took the key above.
    const auto& card = island_.celebration();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        layout_.content == IslandContent::celebration && card && card->onStartBreak &&
        card->showsFigures()) {
        card->onStartBreak();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Keyboard focus ----

std::optional<IslandControl> IslandView::focusedControl() const {
    // A control counts as focused only while the island is open and the application's focus is on
    // this view or one of its three fields, so focus in another window hides the ring.
    if (!island_.isExpanded() || !focused_) return std::nullopt;
    const QWidget* f = QApplication::focusWidget();
    if (f != this && f != countdownField_ && f != chipField_ && f != quoteField_)
        return std::nullopt;
    return focused_;
}

bool IslandView::showsFocusRing() const {
    const auto c = focusedControl();
    if (!c || !focusVisible_) return false;
    // An open field shows its own caret instead.
    if (*c == C::countdown && !countdownField_->isHidden()) return false;
    if ((*c == C::focusValue || *c == C::breakValue) && chipEditing_) return false;
    return true;
}

void IslandView::focusControl(IslandControl control, Qt::FocusReason reason) {
    focused_ = control;
    // The quote field is a real widget and takes the focus itself when shown. Other controls are
    // drawn by the view, which holds the focus for them.
    if (control == C::quoteField && !quoteField_->isHidden())
        quoteField_->setFocus(reason);
    else if (!hasFocus())
        setFocus(reason);
    update();
    accessibilityChanged();
}

// Falls back to the layout's initial focus; C::count there means nothing can take the keyboard.
void IslandView::keepFocusShown() {
    if (!focused_ || !island_.isExpanded()) return;
    if (layout_.focusOrder().contains(*focused_)) return;
    // What had the keyboard went away (the undo link expired, a card replaced the timer).
    const C next = layout_.initialFocus();
    if (next == C::count) {
        focused_.reset();
    } else {
        focused_ = next;
    }
}

void IslandView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A click gives focus without the ring; Tab keeps the ring.
    if (event->reason() == Qt::MouseFocusReason) focusVisible_ = false;
    // An open island always comes in with a valid focused control: the initial one, when the old
    // one is unset or no longer laid out.
    if (island_.isExpanded() && (!focused_ || !layout_.focusOrder().contains(*focused_))) {
        const C first = layout_.initialFocus();
        if (first != C::count) focused_ = first;
    }
    update();
    accessibilityChanged();
}

void IslandView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
    accessibilityChanged();
}

bool IslandView::focusNextPrevChild(bool next) {
    // A field that had the keyboard is being hidden (its edit ended): the keyboard comes back to
    // the control it edited.
    QWidget* current = QApplication::focusWidget();
    // Returning true keeps Qt from moving the focus elsewhere.
    if ((current == countdownField_ || current == chipField_ || current == quoteField_) &&
        current->isHidden()) {
        // The keyboard returns to the view only while the island is open.
        if (island_.isExpanded()) setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (!island_.isExpanded()) return QWidget::focusNextPrevChild(next);
    // Tab never leaves the island: it goes round its controls.
    std::optional<C> from = focused_;
    if (current == quoteField_) from = C::quoteField;
    // Leaving an open field applies it, as Return does.
    if (!countdownField_->isHidden()) {
        from = C::countdown;
        finishCountdownEdit();
    }
    if (chipEditing_) {
        from = *chipEditing_ == Mode::focus ? C::focusValue : C::breakValue;
        finishChipEdit(true);
    }
    // Tab wraps around. With order [a, b, c], next from c gives (2 + 1) % 3 = 0, which is a; back
    // from a gives (0 + 2) % 3 = 2, which is c. With nothing focused, or a control outside the
    // order, next starts at the first and back at the last.
    const QList<C> order = layout_.focusOrder();
    if (order.isEmpty()) return true;
    const auto count = order.size();
    const qsizetype at = from ? order.indexOf(*from) : -1;
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : count - 1;
    else
        to = (at + (next ? 1 : count - 1)) % count;
    focusVisible_ = true;
    focusControl(order[to], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Returns true when the field had an edit to cancel. The countdown gets back the text from the
// start of the edit, so finishCountdownEdit sees no change and applies nothing.
bool IslandView::cancelEdit(QObject* field) {
    if (field == countdownField_ && !countdownField_->isHidden()) {
        countdownField_->setText(countdownFocusedText_);
        finishCountdownEdit();
        return true;
    }
    if (field == chipField_ && chipEditing_) {
        finishChipEdit(false);
        return true;
    }
    return false;
}

bool IslandView::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // Base handling runs first, so isVisible() reflects the show or hide before the cue
        // decides.
        const bool handled = QWidget::event(event);
        updateScrollCue();
        return handled;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const C at = layout_.controlAt(help->pos());
        // The tooltip is tied to the control's rect, so Qt hides it when the pointer leaves that
        // control; a control without help hides any shown tip.
        const QString text = controlHelp(at);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this, controlRect(at).toAlignedRect());
        return true;
    }
    return QWidget::event(event);
}

bool IslandView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape in an open field drops what was typed; the island stays open.
        if (key == Qt::Key_Escape && cancelEdit(watched)) return true;
        // Return ends a field here: a line edit would pass the key on to the island, where it
        // would press the control the keyboard is on.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == countdownField_) {
                finishCountdownEdit();
                return true;
            }
            if (watched == chipField_) {
                finishChipEdit(true);
                return true;
            }
            if (watched == quoteField_) {
                actions_->activate(C::quoteSend, layout_.content);
                return true;
            }
        }
    }
    // Clicking or tabbing into the quote field makes it the focused control.
    if (event->type() == QEvent::FocusIn && watched == quoteField_) {
        focused_ = C::quoteField;
        update();
    }
    // Losing the keyboard ends editing: the countdown applies its draft, a chip drops it.
    if (event->type() == QEvent::FocusOut) {
        if (watched == countdownField_) finishCountdownEdit();
        if (watched == chipField_) finishChipEdit(false);
    }
    return QWidget::eventFilter(watched, event);
}

// The layout depends on width(), so a resize recomputes it, stops any morph and snaps the outline
// to the new layout.
void IslandView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    morph_->stop();
    layout_ = computeLayout();
    current_ = {layout_.island, layout_.shape};
    placeFields();
}

std::unique_ptr<QMenu> IslandView::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    // The desktop panel marks the view opaque while no compositor runs.
    islandstyle::styleMenu(*menu, islandstyle::modeColor(model_.mode()),
                           !testAttribute(Qt::WA_OpaquePaintEvent));
    // Menu entries hold a guarded pointer to actions_, so an entry performed after actions_ is
    // gone does nothing.
    const QPointer<IslandActions> actions(actions_);
    islandmenu::fill(*menu, actions_->contextMenu(layout_.metrics.isPill()),
                     [actions](const islandmenu::MenuEntry& entry) {
                         if (actions) actions->perform(entry);
                     });
    return menu;
}

// Opens the editor or menu that a control stands for when actions_ asks; other controls need
// nothing here.
void IslandView::openControl(IslandControl control) {
    switch (control) {
        case C::countdown:
            beginCountdownEdit();
            break;
        case C::focusValue:
            beginChipEdit(Mode::focus);
            break;
        case C::breakValue:
            beginChipEdit(Mode::rest);
            break;
        case C::taskPicker:
            showTaskMenu();
            break;
        case C::quoteField:
            quoteField_->setFocus(Qt::MouseFocusReason);
            if (onNeedsKeyboard) onNeedsKeyboard();
            break;
        default:
            break;
    }
}

void IslandView::showTaskMenu() {
    const auto& hook = actions_->taskPickerHook();
    // No picker, or no task list, means no menu.
    if (!hook || !hook->tasks) return;
    QMenu menu;
    const QPointer<IslandActions> actions(actions_);
    islandmenu::fill(menu, actions_->taskMenu(), [actions](const islandmenu::MenuEntry& entry) {
        if (actions) actions->perform(entry);
    });
    // While it is open, assistive technologies find the menu under the picker (the pointer
    // clears itself when the menu goes).
    taskMenu_ = &menu;
    menu.exec(mapToGlobal(controlRect(C::taskPicker).bottomLeft().toPoint()));
}

// ---- Text fields ----

void IslandView::styleField(QLineEdit* field, double pixelSize, Qt::Alignment align) const {
    // Fields use the mode's accent color for their selection and a translucent white fill.
    const QColor accent = S::modeColor(model_.mode());
    field->setFont(S::font(pixelSize, QFont::DemiBold));
    field->setAlignment(align | Qt::AlignVCenter);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,26); color: white;"
                       " border: none; border-radius: 7px; padding: 0 4px;"
                       " selection-background-color: %1; selection-color: black; }")
            .arg(accent.name()));
}

// The starting text is kept both to compare the draft on finish and to restore it on Escape. The
// font size is 24 in the mini content, 26 when a shortcut warning shows, and 36 otherwise.
void IslandView::beginCountdownEdit() {
    const QString text = model_.formattedRemaining();
    countdownFocusedText_ = text;
    styleField(countdownField_,
               layout_.content == IslandContent::mini ? 24
               : layout_.showsShortcutWarning         ? 26
                                                      : 36,
               Qt::AlignLeft);
    countdownField_->setText(text);
    countdownField_->setGeometry(controlRect(C::countdown).toAlignedRect());
    countdownField_->show();
    countdownField_->selectAll();
    // The window is activated before the field asks for focus, so the focus lands in an active
    // window.
    if (onNeedsKeyboard) onNeedsKeyboard();
    countdownField_->setFocus(Qt::MouseFocusReason);
    update();
    accessibilityChanged();
}

void IslandView::finishCountdownEdit() {
    if (countdownField_->isHidden()) return;
    const QString draft = countdownField_->text();
    countdownField_->hide();  // before applying: hiding moves the focus, which must not re-enter
    // Only a changed draft reaches setDuration; the field text then resets to the model's time for
    // its next opening.
    if (draft != countdownFocusedText_) model_.setDuration(draft);
    countdownField_->setText(model_.formattedRemaining());
    update();
    accessibilityChanged();
}

void IslandView::beginChipEdit(Mode mode) {
    // A chip that is already open closes without applying, so switching chips drops the first
    // draft.
    finishChipEdit(false);
    chipEditing_ = mode;
    const C value = mode == Mode::focus ? C::focusValue : C::breakValue;
    styleField(chipField_, 13, Qt::AlignHCenter);
    chipField_->setAccessibleName(T::chipAccessibleName(TimerModel::title(mode)));
    // The same range of 1 to 120 is given to the help text and to parseChipValue.
    chipField_->setToolTip(T::chipEditHelp(1, 120));
    chipField_->setText(
        QString::number(mode == Mode::focus ? model_.focusMinutes() : model_.breakMinutes()));
    chipField_->setGeometry(controlRect(value).adjusted(-2, 3, 2, -3).toAlignedRect());
    chipField_->show();
    chipField_->selectAll();
    if (onNeedsKeyboard) onNeedsKeyboard();
    chipField_->setFocus(Qt::MouseFocusReason);
    update();
    accessibilityChanged();
}

void IslandView::finishChipEdit(bool apply) {
    // chipApplying_ and the early reset of chipEditing_ make nested calls return at once. Such
    // calls come from the focus loss when the field is hidden, or from model signals that refresh
    // the layout.
    if (!chipEditing_ || chipApplying_) return;
    chipApplying_ = true;
    const Mode mode = *chipEditing_;
    const QString draft = chipField_->text();
    chipEditing_.reset();
    chipField_->hide();
    if (apply) {
        // A draft that parseChipValue rejects is dropped, and the minutes stay as they were.
        if (const auto minutes = T::parseChipValue(draft, 1, 120)) {
            if (mode == Mode::focus)
                model_.setFocusMinutes(*minutes);
            else
                model_.setBreakMinutes(*minutes);
        }
    }
    chipApplying_ = false;
    update();
    accessibilityChanged();
}

void IslandView::placeFields() {
    // The countdown editor survives only in the expanded and mini content with its control laid
    // out; otherwise its draft is applied and it closes.
    if (!countdownField_->isHidden()) {
        const QRectF r = controlRect(C::countdown);
        if (r.isEmpty() ||
            (layout_.content != IslandContent::expanded && layout_.content != IslandContent::mini))
            finishCountdownEdit();
        else
            countdownField_->setGeometry(r.toAlignedRect());
    }
    // A chip editor whose control went away closes without applying.
    if (chipEditing_) {
        const QRectF r = controlRect(*chipEditing_ == Mode::focus ? C::focusValue : C::breakValue);
        if (r.isEmpty())
            finishChipEdit(false);
        else
            chipField_->setGeometry(r.adjusted(-2, 3, 2, -3).toAlignedRect());
    }
    // The quote field follows the layout: it is shown whenever it has a rect, and restyled each
    // time.
    const QRectF quote = controlRect(C::quoteField);
    if (quote.isEmpty()) {
        quoteField_->hide();
    } else {
        quoteField_->setFont(S::font(11.5));
        quoteField_->setStyleSheet(QStringLiteral(
            "QLineEdit { background: transparent; color: white; border: none; padding: 0 7px; }"));
        quoteField_->setGeometry(quote.toAlignedRect());
        quoteField_->show();
    }
}

}  // namespace tw
