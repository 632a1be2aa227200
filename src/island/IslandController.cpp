/*
 * Ties the timer model, the preferences and the island's view state to a host window: it picks the
 * screen, sizes and places the window for the open or closed island, and opens or closes the
 * island in reaction to clicks, swipes, timer events and blocked-site reports. Delayed work goes
 * through `later`, which drops the work once the controller is gone. Counters (frame, peek and
 * blocked-message generations) are captured when work is scheduled and compared when it runs, so
 * any newer opening, closing, hover or notice makes the older work do nothing. Style and lock
 * changes go through the preferences, whose change signals call back into `applyStyle` and
 * `updatePillInteraction`.
 */
#include "island/IslandController.h"

#include <QCoreApplication>
#include <QUuid>

#include "island/CompletionCelebration.h"
#include "island/IslandActions.h"
#include "island/PillDrag.h"
#include "preferences/AppPreferences.h"

namespace tw {

namespace {

using Mode = TimerModel::Mode;
using RunState = TimerModel::RunState;

// Seconds the island stays open after the launch peek.
constexpr double peekDuration = 1.3;
// The panel keeps its larger frame this long while the views animate their content smaller.
constexpr double shrinkDelay = 0.5;
// Pending move to the screen under the pointer.
constexpr double followDelay = 0.3;
// Time between two blanked-site notices; how long a notice shows.
constexpr double blockedNoticeSpacing = 3;
constexpr double blockedNoticeDuration = 3.5;
// A wheel gesture ends after this pause between events.
constexpr double wheelGesturePause = 0.5;
// Travel a gesture must reach before it acts: 20 for precise devices, 1 for the others. For
// example, one wheel event with deltaY -1, not inverted, gives travel 1 and opens the island.
constexpr double preciseSwipeThreshold = 20;
constexpr double wheelSwipeThreshold = 1;

// minX ≤ x < maxX and minY < y ≤ maxY (the display containment rule).
bool screenContains(const RectF& r, PointF p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

// Half-open on both axes, unlike screenContains: a point with y == maxY is outside here but inside
// a screen.
bool rectContains(const RectF& r, PointF p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// Another screen, or a screen appearing or going away.
bool screenChanged(const std::optional<ScreenDescription>& a,
                   const std::optional<ScreenDescription>& b) {
    // A missing screen on either side counts as a change, even when both are missing.
    if (!a || !b) return true;
    return displayID(*a) != displayID(*b);
}

}  // namespace

// The scheduler is dereferenced unchecked, so the environment must supply one; the pointer and the
// reduced-motion source fall back to the owned ones when the environment gives none.
IslandController::IslandController(TimerModel& model, AppPreferences& preferences,
                                   IslandEnvironment environment, QObject* parent)
    : QObject(parent),
      ownedPointer_(std::move(environment.ownedPointer)),
      ownedReducedMotion_(std::move(environment.ownedReducedMotion)),
      trayHost_(std::move(environment.trayHost)),
      model_(model),
      preferences_(preferences),
      scheduler_(*environment.scheduler),
      pointer_(environment.pointer ? *environment.pointer : *ownedPointer_),
      reducedMotion_(environment.reducedMotion ? environment.reducedMotion
                                               : ownedReducedMotion_.get()),
      screensProvider_(std::move(environment.screens)),
      drifts_(environment.drifts),
      testimonials_(environment.testimonials),
      window_(std::move(environment.window)) {
    onQuit = std::move(environment.quit);
    if (trayHost_) {
        // Tray availability feeds both the island's flag and effectiveStyle, which drops
        // menuBarOnly while the tray is unavailable, so the style is applied again.
        connect(trayHost_.get(), &TrayHost::availabilityChanged, this, [this](bool available) {
            island_->setTrayAvailable(available);
            applyStyle();
        });
    }
    // The screen and the metrics the island starts with.
    screen_ = targetScreen();
    const IslandStyle style = effectiveStyle();
    island_ = std::make_unique<IslandState>(screen_ ? islandMetrics(*screen_, style)
                                                    : islandMetricsWithoutScreen(style));
    // With no tray host at all, the tray counts as available.
    island_->setTrayAvailable(!trayHost_ || trayHost_->available());
    // The host is sized for the largest panel these metrics allow; reposition and applyStyle do
    // the same whenever the metrics change.
    window_->setHostSize(maxPanelSize(island_->metrics()));

    // The drag works directly on the controller's members through these pointers, which is why the
    // destructor destroys it first.
    PillDrag::Parts drag;
    drag.island = island_.get();
    drag.window = window_.get();
    drag.scheduler = &scheduler_;
    drag.model = &model_;
    drag.preferences = &preferences_;
    drag.reducedMotion = reducedMotion_;
    // The screen is looked up at each call, so the drag sees the screen the window is on at that
    // moment.
    drag.screen = [this] { return panelScreen(); };
    pillDrag_ = std::make_unique<PillDrag>(std::move(drag));
    // Setting the style only writes the preference; its change signal then runs applyStyle.
    connect(pillDrag_.get(), &PillDrag::attachRequested, this, [this] {
        if (island_->isExpanded()) collapse();
        setStyle(IslandStyle::notch);
    });
    connect(pillDrag_.get(), &PillDrag::dropped, this, [this] {
        // Bumping the generation drops a pending delayed shrink, which would otherwise move the
        // window away from where it was dropped.
        ++frameGeneration_;
        updateFrame();
    });
    connect(pillDrag_.get(), &PillDrag::interrupted, this, [this] { updateFrame(); });

    // Left-button events of the application for the pill drag, clicks in the margin, and the
    // two-finger swipe.
    window_->onMouse = [this](const IslandMouseEvent& e) { return handleMouse(e); };
    // onMouse reports whether the event was swallowed, which only the pill drag decides.
    window_->onScroll = [this](const IslandScrollEvent& e) { handleScroll(e); };

    // The views' requests; each does nothing once the controller is gone.
    const QPointer<IslandController> self(this);
    // A click on the island (or an assistive technology's press) opens it with the keyboard,
    // so that Tab reaches its controls and Escape closes it, as after the shortcut.
    island_->requestExpand = [self] {
        // Each request captures a QPointer, so a request arriving after the controller is
        // destroyed does nothing.
        if (self) self->expand(true);
    };
    island_->requestCollapse = [self] {
        if (self) self->collapse();
    };
    island_->requestSettings = [self] {
        if (!self) return;
        // self is checked again after collapse, so the callback runs only while the controller
        // still exists.
        self->collapse();
        if (self && self->onShowSettings) self->onShowSettings();
    };
    island_->requestHistory = [self] {
        if (!self) return;
        self->collapse();
        if (self && self->onShowHistory) self->onShowHistory();
    };
    island_->requestToggleStyle = [self] {
        if (self) self->toggleStyle();
    };
    island_->requestStyle = [self](IslandStyle s) {
        if (self) self->setStyle(s);
    };
    island_->requestToggleTimer = [self] {
        if (self) self->toggleTimer();
    };
    island_->requestQuickMenu = [self] {
        if (self) self->showQuickMenu();
    };
    island_->requestToggleLock = [self] {
        // Only the preference changes here; its change signal calls updatePillInteraction.
        if (self) self->preferences_.setPillLocked(!self->preferences_.pillLocked());
    };
    island_->requestToggleHideUntilHover = [self] {
        if (self)
            self->preferences_.setPillHideUntilHover(!self->preferences_.pillHideUntilHover());
    };
    // Bumping peekGeneration_ makes the tokens of the peek, the warning, the blocked notice and
    // the card stale, so none of them closes the island under the pointer.
    island_->hoverChanged = [self](bool hovering) {
        // The pointer arriving on the island cancels a pending automatic close.
        if (self && hovering) ++self->peekGeneration_;
    };

    // The timer.
    const auto runStateOrModeChanged = [this] {
        const bool runsFocus =
            model_.runState() == RunState::running && model_.mode() == Mode::focus;
        if (runsFocus) return;
        showBlockWarning(std::nullopt, 0);
        if (island_->blockedSite()) {
            setBlockedSiteAnimated(std::nullopt, IslandAnimation::noticeRemoved(reduced()));
        }
    };
    connect(&model_, &TimerModel::runStateChanged, this, runStateOrModeChanged);
    connect(&model_, &TimerModel::modeChanged, this, runStateOrModeChanged);
    // The cached value lets the frame be recomputed only when isActive flips, not on every
    // run-state change.
    lastActive_ = model_.isActive();
    connect(&model_, &TimerModel::runStateChanged, this, [this] {
        const bool active = model_.isActive();
        if (active == lastActive_) return;
        lastActive_ = active;
        updateFrame();
    });
    connect(&model_, &TimerModel::phaseComplete, this, [this](Mode mode) { celebrate(mode); });
    // Opens without taking the keyboard.
    connect(&model_, &TimerModel::autoPaused, this, [this] { expand(false); });

    // The views.
    connect(island_.get(), &IslandState::isHoveringChanged, this, [this] {
        // The cached value filters out repeated signals carrying the same hover state.
        if (island_->isHovering() == lastHovering_) return;
        lastHovering_ = island_->isHovering();
        // While the pill is hidden until hover, hover changes its visibility.
        if (island_->pillHidden()) updateHiddenPill();
        updateFrame();
    });
    connect(island_.get(), &IslandState::hoveredDurationChanged, this, [this] {
        // The frame is recomputed only when hovering over a duration starts or ends, not when it
        // moves from one duration to another.
        const bool hovered = island_->hoveredDuration().has_value();
        if (hovered == lastDurationHovered_) return;
        lastDurationHovered_ = hovered;
        updateFrame();
    });

    // The preferences.
    connect(&preferences_, &AppPreferences::displayChoiceChanged, this, [this] { reposition(); });
    connect(&preferences_, &AppPreferences::islandStyleChanged, this, [this] { applyStyle(); });
    connect(&preferences_, &AppPreferences::pillLockedChanged, this,
            [this] { updatePillInteraction(); });
    connect(&preferences_, &AppPreferences::pillHideUntilHoverChanged, this,
            [this] { updatePillInteraction(); });
}

// Destroying the drag, clearing the window's callbacks and then destroying the window keeps
// callbacks from reaching a half-destroyed controller.
IslandController::~IslandController() {
    // The window goes first: its callbacks point here; the drag works on it.
    pillDrag_.reset();
    if (window_) {
        window_->onMouse = nullptr;
        window_->onScroll = nullptr;
    }
    window_.reset();
}

// ---- Environment ----

bool IslandController::reduced() const {
    // Without a reduced-motion source, full motion is used.
    return reducedMotion_ && reducedMotion_->isReduced();
}

QList<ScreenDescription> IslandController::screens() const {
    // Without a provider the list is empty, so targetScreen yields no screen.
    return screensProvider_ ? screensProvider_() : QList<ScreenDescription>{};
}

// Chooses among the screens by the display preference and the pointer location, then maps the
// chosen id back to its description; it yields no screen when nothing is chosen or the id matches
// no screen.
std::optional<ScreenDescription> IslandController::targetScreen() const {
    const QList<ScreenDescription> all = screens();
    const auto chosen =
        chooseDisplay(displayInfos(all), preferences_.displayChoice(), pointer_.location());
    if (!chosen) return std::nullopt;
    for (const ScreenDescription& s : all) {
        if (displayID(s) == chosen->id) return s;
    }
    return std::nullopt;
}

// The screen containing the centre of the window frame; a frame at x 100, y 0, 200 by 40 has its
// centre at (200, 20). For an empty frame, or a centre on no screen, screen_ is used.
std::optional<ScreenDescription> IslandController::panelScreen() const {
    const RectF f = window_->frame();
    const PointF centre{f.midX(), f.midY()};
    if (f.width > 0 && f.height > 0) {
        for (const ScreenDescription& s : screens()) {
            if (screenContains(s.frame, centre)) return s;
        }
    }
    return screen_;
}

SizeF IslandController::currentPanelSize() const {
    return panelSize(island_->metrics(), island_->contentFlags());
}

RectF IslandController::openFrame() const {
    return frameForSize(currentPanelSize(), screen_, island_->metrics(),
                        preferences_.pillPositions());
}

// The closed frame depends on whether the timer is active and whether the island is hovered, which
// is why both changes call updateFrame.
RectF IslandController::closedFrame() const {
    return collapsedFrame(screen_, island_->metrics(), model_.isActive(), island_->isHovering(),
                          preferences_.pillPositions());
}

std::optional<RectF> IslandController::closedIslandFrame() const {
    // Reports no frame while the window is hidden or the style is menu bar only.
    if (panelHidden_ || wasHidden_) return std::nullopt;
    return closedFrame();
}

void IslandController::applyFrame(const RectF& frame, bool animate) {
    // Setting an identical frame is skipped.
    if (frame == window_->frame()) return;
    window_->setFrame(frame, animate);
}

// The work runs only if the controller still exists, and it receives the controller rather than
// capturing this.
void IslandController::later(double seconds, std::function<void(IslandController&)> fn) {
    scheduler_.post(seconds, [self = QPointer<IslandController>(this), fn = std::move(fn)] {
        if (self) fn(*self);
    });
}

// ---- Frames and screens ----

void IslandController::updateFrame() {
    // The pill drag owns the frame while dragging; its dropped and interrupted signals call here
    // again.
    if (island_->isDragging()) return;
    const RectF target = island_->isExpanded() ? openFrame() : closedFrame();
    const int generation = ++frameGeneration_;
    const RectF current = window_->frame();
    // Growth or equal size is applied at once; if either side shrinks, the change waits. For
    // example, going from 300 by 40 to 300 by 120 is immediate, while 300 by 40 to 200 by 40 waits
    // 0.5 s.
    if (target.width >= current.width && target.height >= current.height) {
        applyFrame(target, false);
        return;
    }
    // Shrinking: the views animate their content smaller inside the still large window first.
    later(shrinkDelay, [generation](IslandController& c) {
        if (c.frameGeneration_ != generation) return;
        c.applyFrame(c.island_->isExpanded() ? c.openFrame() : c.closedFrame(), false);
    });
}

void IslandController::reposition() {
    const std::optional<ScreenDescription> next = targetScreen();
    // A change of screen drops the hover state.
    if (screenChanged(next, screen_)) island_->setHovering(false);
    screen_ = next;

    // The pointer monitor is installed once while the island follows the pointer; otherwise it is
    // removed together with any pending move.
    if (followsPointer(preferences_.displayChoice(), screens().size())) {
        if (!pointerMonitor_) {
            pointerMonitor_ =
                pointer_.watch(pointermask::leftDown | pointermask::moved,
                               [self = QPointer<IslandController>(this)](const PointerEvent&) {
                                   if (self) self->checkPointerScreen();
                               });
        }
    } else {
        pointerMonitor_.reset();
        followWork_.reset();
        followTarget_.reset();
    }

    // Without a screen the old metrics stay; the metrics change is applied without animation.
    if (screen_) {
        island_->setAnimation(IslandAnimation::none());
        island_->setMetrics(islandMetrics(*screen_, effectiveStyle()));
    }
    window_->setHostSize(maxPanelSize(island_->metrics()));
    // Drops a pending delayed shrink, which would otherwise apply a frame computed for the old
    // screen.
    ++frameGeneration_;
    applyFrame(island_->isExpanded() ? openFrame() : closedFrame(), false);
    updatePillInteraction();
}

void IslandController::checkPointerScreen() {
    if (!followsPointer(preferences_.displayChoice(), screens().size())) return;
    const PointF p = pointer_.location();
    // The pointer being on the current screen cancels any pending move.
    if (screen_ && screenContains(screen_->frame, p)) {
        followWork_.reset();
        followTarget_.reset();
        return;
    }
    const std::optional<ScreenDescription> target = targetScreen();
    if (!target || (screen_ && displayID(*target) == displayID(*screen_))) return;
    const QString id = displayID(*target);
    // A move to this display is already pending; a different target replaces both the target and
    // the work.
    if (followTarget_ == id) return;  // a move there is pending
    followTarget_ = id;
    followWork_ = scheduler_.callAfter(followDelay, [self = QPointer<IslandController>(this)] {
        if (!self) return;
        self->followTarget_.reset();
        // While open the island stays where it is; closing checks again.
        if (!self->island_->isExpanded()) self->reposition();
    });
}

void IslandController::screensChanged() {
    reposition();
}

void IslandController::activeWindowChanged() {
    checkPointerScreen();
}

// ---- Visibility, opening and closing ----

void IslandController::applyVisibility() {
    // Hides the window without repositioning it, and forces the tray icon on.
    if (effectiveStyle() == IslandStyle::menuBarOnly) {
        window_->orderOut();
        panelHidden_ = true;
        wasHidden_ = true;
        // The tray icon is then the only way to reach the application.
        preferences_.setMenuBarIconEnabled(true);
        updatePillInteraction();
        return;
    }
    // Repositioning before ordering the window in makes it appear at its current place.
    reposition();
    window_->orderFront();
    panelHidden_ = false;
}

void IslandController::peek() {
    // An island that is already open is not peeked, so a pending peek never closes an island the
    // user opened.
    if (island_->isExpanded()) return;
    expand(false);
    // The token is read after expand has incremented the counter. For example, with the counter at
    // 4, expand makes it 5 and the token is 5; a hover makes it 6, so the delayed collapse sees 6
    // ≠ 5 and leaves the island open.
    const int token = peekGeneration_;
    later(peekDuration, [token](IslandController& c) {
        if (c.peekGeneration_ == token) c.collapse();
    });
}

void IslandController::expand(bool makeKey) {
    // Bumped even when the island is already open, so opening again still cancels pending
    // automatic closes.
    ++peekGeneration_;
    if (island_->isExpanded()) {
        if (makeKey) window_->makeKey();
        return;
    }
    // An old card never survives into a new opening.
    if (island_->celebration()) island_->setCelebration(std::nullopt);
    island_->setHovering(false);
    // The window grows first; the content animates into it.
    applyFrame(openFrame(), false);
    island_->setAnimation(IslandAnimation::open(reduced()));
    island_->setExpanded(true);
    installClickMonitors();
    updatePillInteraction();
    if (makeKey) window_->makeKey();
}

void IslandController::collapse() {
    ++peekGeneration_;
    if (!island_->isExpanded()) return;
    window_->resignKey();
    // A duration still hovered would otherwise keep its hover state after closing.
    if (island_->hoveredDuration()) island_->setHoveredDuration(std::nullopt);
    removeClickMonitors();
    island_->setAnimation(IslandAnimation::close(reduced()));
    island_->setExpanded(false);
    updatePillInteraction();
    // The window shrinks only after shrinkDelay, once the content has animated smaller.
    updateFrame();
    later(shrinkDelay, [](IslandController& c) { c.checkPointerScreen(); });
    // The card is removed after the shrink only if the island is still closed and the same card is
    // shown; reopening or a newer card keeps it.
    if (const auto& card = island_->celebration()) {
        const QUuid id = card->id;
        later(shrinkDelay, [id](IslandController& c) {
            const auto& current = c.island_->celebration();
            if (!c.island_->isExpanded() && current && current->id == id) {
                c.island_->setAnimation(IslandAnimation::none());
                c.island_->setCelebration(std::nullopt);
            }
        });
    }
}

void IslandController::toggleExpanded() {
    if (island_->isExpanded()) {
        collapse();
    } else {
        expand(true);
    }
}

void IslandController::installClickMonitors() {
    // Removing first keeps a second set of monitors from piling up on repeated calls.
    removeClickMonitors();
    // A click in another application closes the island; clicks on this application's own
    // windows reach the local handling instead.
    globalClickMonitor_ = pointer_.watch(
        pointermask::buttons, [self = QPointer<IslandController>(this)](const PointerEvent& e) {
            if (self && !e.overApplication) self->collapse();
        });
    // Only a flag read by handleMouse: clicks on the application's own window are handled there.
    localClickMonitor_ = true;
}

void IslandController::removeClickMonitors() {
    globalClickMonitor_.reset();
    localClickMonitor_ = false;
}

// ---- Styles ----

IslandStyle IslandController::effectiveStyle() const {
    const IslandStyle style = preferences_.islandStyle();
    // menuBarOnly falls back to automatic only when a tray host exists and reports itself
    // unavailable; without a tray host the style is kept.
    if (style == IslandStyle::menuBarOnly && trayHost_ && !trayHost_->available())
        return IslandStyle::automatic;
    return style;
}

IslandStyle IslandController::currentStyle() const {
    // While hidden the style reads as menu bar only; otherwise it is the style of the metrics in
    // use.
    return wasHidden_ ? IslandStyle::menuBarOnly : island_->metrics().style;
}

void IslandController::toggleStyle() {
    // Cycles automatic or notch to pill, pill to notch, and menu bar only to automatic.
    switch (currentStyle()) {
        case IslandStyle::automatic:
        case IslandStyle::notch:
            setStyle(IslandStyle::pill);
            break;
        case IslandStyle::pill:
            setStyle(IslandStyle::notch);
            break;
        case IslandStyle::menuBarOnly:
            setStyle(IslandStyle::automatic);
            break;
    }
}

void IslandController::setStyle(IslandStyle style) {
    preferences_.setIslandStyle(style);
}

void IslandController::applyStyle() {
    // Any notch preview is dropped before applying the real style.
    if (island_->notchPreviewMetrics()) island_->setNotchPreviewMetrics(std::nullopt);
    const IslandStyle style = effectiveStyle();
    if (style == IslandStyle::menuBarOnly) {
        // Hiding happens only on the first switch: the window is also made to take mouse events
        // again at full opacity, so it returns in a normal state.
        if (!wasHidden_) {
            collapse();
            window_->orderOut();
            panelHidden_ = true;
            preferences_.setMenuBarIconEnabled(true);
            hoverMonitor_.reset();
            window_->setIgnoresMouseEvents(false);
            ignoresMouse_ = false;
            window_->setAlpha(1, false);
        }
        wasHidden_ = true;
        island_->setPillDraggable(false);
        island_->setPillHidden(false);
        pillDrag_->reset();
        return;
    }
    const bool wasHidden = wasHidden_;
    wasHidden_ = false;
    if (wasHidden) {
        window_->orderFront();
        panelHidden_ = false;
    }
    if (screen_) {
        const IslandMetrics m = islandMetrics(*screen_, style);
        // Unchanged metrics need no new frame unless the window is returning from hidden; this
        // early return also skips updatePillInteraction.
        if (m == island_->metrics() && !wasHidden) return;
        // Returning from hidden jumps straight to the new metrics; otherwise the change animates
        // like an opening.
        island_->setAnimation(wasHidden ? IslandAnimation::none()
                                        : IslandAnimation::open(reduced()));
        island_->setMetrics(m);
    }
    window_->setHostSize(maxPanelSize(island_->metrics()));
    ++frameGeneration_;
    // Style changes animate the frame, unlike the screen changes in reposition.
    applyFrame(island_->isExpanded() ? openFrame() : closedFrame(), true);
    updatePillInteraction();
}

// ---- Hover and hide-until-hover ----

void IslandController::updatePillInteraction() {
    const bool isPill = island_->metrics().isPill();
    const bool locked = preferences_.pillLocked();
    // Draggable only as a visible, unlocked pill.
    const bool draggable = isPill && !wasHidden_ && !locked;
    island_->setPillDraggable(draggable);
    island_->setPillLocked(locked);
    // Hiding until hover applies only to a visible, closed pill with the preference set; while
    // hidden, a pointer-move monitor keeps visibility in step.
    const bool hidden =
        isPill && !wasHidden_ && !island_->isExpanded() && preferences_.pillHideUntilHover();
    island_->setPillHidden(hidden);
    if (ignoresMouse_ != hidden) {
        ignoresMouse_ = hidden;
        window_->setIgnoresMouseEvents(hidden);
    }
    if (hidden) {
        if (!hoverMonitor_) {
            hoverMonitor_ = pointer_.watch(
                pointermask::moved, [self = QPointer<IslandController>(this)](const PointerEvent&) {
                    if (self) self->updateHiddenPill();
                });
        }
        updateHiddenPill();
    } else {
        hoverMonitor_.reset();
        if (window_->alpha() != 1) window_->setAlpha(1, true);
    }
    // A pill that can no longer be dragged cancels any drag in progress.
    if (!draggable) pillDrag_->reset();
}

void IslandController::updateHiddenPill() {
    // The pointer is on the pill when the view has it (the window keeps taking the pointer where
    // the pointer monitor cannot place it: a layer surface's place on the screen is the
    // compositor's, and Qt reports positions on it as if it lay at the output's corner) or when
    // the monitor places it within the window (the window lets the pointer through).
    const bool pointerOn =
        island_->isHovering() || rectContains(window_->frame(), pointer_.location());
    // For example, a hidden pill with the pointer off it gets alpha 0 and lets the mouse through;
    // once the pointer arrives on it, alpha goes back to 1.
    const bool hidden = island_->pillHidden() && !pointerOn;
    if (ignoresMouse_ != hidden) {
        ignoresMouse_ = hidden;
        window_->setIgnoresMouseEvents(hidden);
    }
    const double alpha = hidden ? 0 : 1;
    if (window_->alpha() != alpha) window_->setAlpha(alpha, true);
}

// ---- The two-finger swipe ----

void IslandController::handleScroll(const IslandScrollEvent& e) {
    // While open, only scrolling over the island's content counts; scrolling in the transparent
    // margin is ignored.
    if (island_->isExpanded()) {
        const RectF content = contentRect(window_->frame().size(),
                                          contentSize(island_->metrics(), island_->contentFlags()));
        if (!rectContains(content, e.locationInWindow)) return;
    }
    ScrollGesture& g = scrollGesture_;
    if (e.momentum) return;  // the inertial tail never acts
    // A gesture starts with its first event; where nothing marks the start (a wheel, a touchpad
    // without phases) it starts after a pause.
    const bool marksStart = e.precise && !e.phaseless;
    // For example, wheel events at 9.3 s and then 10.0 s are 0.7 s apart, which exceeds the 0.5 s
    // pause, so the second starts a new gesture with zero travel.
    if (e.begins || (!marksStart && e.timestamp - g.lastTime > wheelGesturePause)) {
        g.travel = 0;
        g.fired = false;
    }
    g.lastTime = e.timestamp;
    // Events after the gesture has fired still update lastTime, so a continuing wheel does not
    // start a new gesture.
    if (g.fired) return;  // one action per gesture
    // A finger (or wheel) movement towards the user counts positive whatever the preference.
    g.travel += e.inverted ? e.deltaY : -e.deltaY;
    const double threshold = e.precise ? preciseSwipeThreshold : wheelSwipeThreshold;
    // For example, touchpad deltas -8, -7 and -6, not inverted, give travel 8, 15 and 21; the
    // third reaches 20 and opens the island.
    if (g.travel >= threshold) {
        g.fired = true;
        expand(false);
    } else if (g.travel <= -threshold) {
        g.fired = true;
        collapse();
    }
}

// ---- Mouse: clicks in the margin and the pill drag ----

bool IslandController::handleMouse(const IslandMouseEvent& e) {
    bool swallowed = false;
    // Right-button presses never reach the pill drag.
    if (e.type != IslandMouseEvent::Type::rightDown) swallowed = pillDrag_->handleMouse(e);
    const bool down =
        e.type == IslandMouseEvent::Type::leftDown || e.type == IslandMouseEvent::Type::rightDown;
    // localClickMonitor_ is set only while open, through installClickMonitors, and the event must
    // carry a position in the window.
    if (down && localClickMonitor_ && island_->isExpanded() && e.locationInWindow) {
        // A click in the transparent margin around the open island closes it.
        const RectF content = contentRect(window_->frame().size(),
                                          contentSize(island_->metrics(), island_->contentFlags()));
        if (!rectContains(content, *e.locationInWindow)) collapse();
    }
    // A margin click closes the island without being swallowed; only the drag's answer is
    // returned.
    return swallowed;
}

// ---- The quick menu ----

void IslandController::toggleTimer() {
    model_.toggle();
}

void IslandController::showQuickMenu() {
    const QPointer<IslandController> self(this);
    // The entries are built from the state at the time the menu opens.
    const auto entries =
        islandmenu::quickMenu(model_.runState() == RunState::running, island_->metrics().isPill(),
                              preferences_.pillLocked(), preferences_.pillHideUntilHover());
    const auto perform = [self](const islandmenu::MenuEntry& entry) {
        if (!self) return;
        // Quit is handled by the controller; every other action goes to requestMenuAction with the
        // island.
        if (entry.action == islandmenu::MenuAction::quit)
            self->quit();
        else
            requestMenuAction(*self->island_, entry.action);
    };
    window_->popUpMenu(islandmenu::quickMenuItems(entries, perform), pointer_.location());
}

void IslandController::quit() {
    // The environment's quit callback, when given, replaces quitting the application.
    if (onQuit) {
        onQuit();
    } else {
        QCoreApplication::quit();
    }
}

// ---- The site blocker ----

void IslandController::setBlockedSiteAnimated(const std::optional<QString>& site,
                                              const IslandAnimation& a) {
    // The animation is set before the site, so the change uses it.
    island_->setAnimation(a);
    island_->setBlockedSite(site);
}

void IslandController::showBlockWarning(const std::optional<QString>& ruleText, int secondsLeft) {
    // A warning is shown only while focus runs and no completion card is on the island.
    if (ruleText) {
        const bool runsFocus =
            model_.runState() == RunState::running && model_.mode() == Mode::focus;
        if (!runsFocus || island_->celebration()) return;
        if (!island_->blockWarning()) {
            ++blockedMessageGeneration_;  // drops a pending removal of the notice
            // Records whether this warning opened the island; the peek token is taken after
            // expand, so any later opening, closing or hover keeps it open when the warning goes.
            warningOpenedByUs_ = !island_->isExpanded();
            expand(false);
            warningPeekToken_ = peekGeneration_;
            if (island_->blockedSite()) {
                setBlockedSiteAnimated(std::nullopt, IslandAnimation::noticeRemoved(reduced()));
            }
        }
        // Each call with text updates the text and the seconds left, also for a warning already
        // shown.
        island_->setAnimation(IslandAnimation::noticeShown(reduced()));
        island_->setBlockWarning(ruleText);
        island_->setBlockWarningSeconds(secondsLeft);
        updateFrame();
        return;
    }
    if (island_->blockWarning()) {
        island_->setAnimation(IslandAnimation::noticeRemoved(reduced()));
        island_->setBlockWarning(std::nullopt);
    }
    // Without text, the island closes only if the warning opened it and the peek token is
    // unchanged; otherwise only the frame follows.
    if (warningOpenedByUs_ && peekGeneration_ == warningPeekToken_) {
        collapse();
    } else {
        updateFrame();
    }
    warningOpenedByUs_ = false;
}

void IslandController::showBlockedSite(const QString& ruleText) {
    const bool runsFocus = model_.runState() == RunState::running && model_.mode() == Mode::focus;
    if (!runsFocus || island_->celebration()) return;
    const Instant now = scheduler_.now();
    // A clock that went backwards does not silence the notice for good.
    if (lastBlockedPeek_ && now >= *lastBlockedPeek_ &&
        now - *lastBlockedPeek_ < blockedNoticeSpacing) {
        return;
    }
    lastBlockedPeek_ = now;

    // If a warning was showing, its expand already opened the island, so ownership of the opening
    // comes from the warning.
    const bool openedByUs = island_->blockWarning() ? warningOpenedByUs_ : !island_->isExpanded();
    island_->setAnimation(IslandAnimation::none());
    island_->setBlockWarning(std::nullopt);
    warningOpenedByUs_ = false;
    expand(false);
    setBlockedSiteAnimated(ruleText, IslandAnimation::noticeShown(reduced()));
    updateFrame();

    // After 3.5 s the notice is removed unless a newer notice or warning bumped the message
    // generation.
    const int g = ++blockedMessageGeneration_;
    const int p = peekGeneration_;
    later(blockedNoticeDuration, [g, p, openedByUs](IslandController& c) {
        if (c.blockedMessageGeneration_ != g) return;
        const bool reduce = c.reduced();
        c.setBlockedSiteAnimated(std::nullopt, IslandAnimation::noticeRemoved(reduce));
        if (openedByUs && c.peekGeneration_ == p) {
            // Waits 0.18 s with reduced motion, 0.28 s otherwise, then closes only if both tokens
            // still match.
            c.later(reduce ? 0.18 : 0.28, [g, p](IslandController& c2) {
                if (c2.blockedMessageGeneration_ == g && c2.peekGeneration_ == p) c2.collapse();
            });
        } else {
            c.updateFrame();
        }
    });
}

// ---- Completion ----

std::optional<CompletionCelebration> IslandController::makeCelebration(Mode mode) {
    // The card's contents, the testimonial invitation and its flags are the card's own rules;
    // nothing when celebrations are switched off.
    celebration::Sources sources;
    sources.model = &model_;
    sources.preferences = &preferences_;
    sources.driftLog = drifts_;
    sources.testimonials = testimonials_;
    sources.owner = this;
    return celebration::make(mode, sources);
}

void IslandController::celebrate(Mode mode) {
    // The announcement is made even when celebrations are off and no card follows.
    window_->announce(celebration::announcement(mode));
    const std::optional<CompletionCelebration> card = makeCelebration(mode);
    if (!card) return;
    const bool wasCollapsed = !island_->isExpanded();
    expand(false);
    island_->setAnimation(IslandAnimation::open(reduced()));
    island_->setCelebration(card);
    updateFrame();
    // The token is taken after expand, so any later opening, closing or hover is visible to the
    // dismissal decision.
    const int token = peekGeneration_;
    const QUuid id = card->id;
    // When the display duration ends, celebration::dismissal chooses among doing nothing, closing
    // the island and removing only the card, from the card shown, its id, whether the island was
    // closed before and the two peek generations.
    later(card->displayDuration(), [token, id, wasCollapsed](IslandController& c) {
        switch (celebration::dismissal(c.island_->celebration(), id, wasCollapsed, token,
                                       c.peekGeneration_)) {
            case celebration::Dismissal::none:  // a newer card replaced it
                break;
            case celebration::Dismissal::collapseIsland:
                c.collapse();  // clears the card once closed
                break;
            case celebration::Dismissal::removeCard:
                c.island_->setAnimation(IslandAnimation::cardRemoved(c.reduced()));
                c.island_->setCelebration(std::nullopt);
                c.updateFrame();
                break;
        }
    });
}

void IslandController::setTaskSource(std::optional<FocusTaskSource> source) {
    taskSource_ = std::move(source);
    // The signal is emitted on every call, even when the source is unchanged.
    Q_EMIT taskSourceChanged();
}

}  // namespace tw
