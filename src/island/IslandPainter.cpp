/*
 * Paints one frame of the island window from a computed layout and a snapshot of paint state; the
 * timer model, island and quote state are reached through pointers in that snapshot. paint() first
 * draws the background, either a plain black rectangle for a repaint inside the shape or the full
 * shape path with an optional rim. During a morph it also clips to that path. It then applies the
 * content opacity and hands off, by layout content, to the collapsed, expanded, mini, banner or
 * celebration painter, and draws the keyboard focus ring last so it sits on top. The per-content
 * painters share helpers for round icon buttons, the countdown and a dirty-region test that lets
 * the per-second repaint skip regions that did not change.
 */
#include "island/IslandPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "island/CompletionCard.h"
#include "island/CompletionCelebration.h"
#include "island/IslandState.h"
#include "island/IslandViewText.h"

namespace tw {

namespace S = islandstyle;
namespace T = islandtext;
namespace L = islandlayout;
using C = IslandControl;
using Mode = TimerModel::Mode;

namespace {

// Uses fractional metrics, so widths are not rounded to whole pixels when later text and icons are
// placed after them.
double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

QColor amber() {
    return QColor::fromRgbF(1.0f, 0.76f, 0.28f, 1.0f);
}

}  // namespace

// The model, island and quote pointers in the state are dereferenced here, so all three must be
// set before a painter is built.
IslandPainter::IslandPainter(const IslandLayout& layout, const IslandPaintState& state)
    : layout_(layout),
      state_(state),
      model_(*state.model),
      island_(*state.island),
      quoteState_(*state.quote) {}

void IslandPainter::paint(QPainter& p) const {
    // Morphing means the animated outline has not yet reached the layout's target rectangle or
    // shape.
    const bool morphing = state_.outline != layout_.island || state_.outlineShape != layout_.shape;
    // Only a pill that is not collapsed gets the faint rim line, so only that case must redraw the
    // outline.
    const bool rim = layout_.metrics.isPill() && layout_.content != IslandContent::collapsed;
    // The fast path needs a stable outline, and either a window already cut to the shape with no
    // rim to keep, or a dirty area that lies wholly inside the shape.
    if (!morphing && ((state_.shaped && !rim) ||
                      S::insideIslandShape(state_.outline, state_.outlineShape, state_.dirty))) {
        // A repaint inside the outline (the time, each second), or of a window cut to the
        // outline: the outline and its rim are not touched, so the background is a rectangle.
        if (state_.dirty.isEmpty()) {
            // An empty dirty rectangle means a full repaint, the same rule that dirty() applies.
            p.fillRect(p.window(), Qt::black);
        } else {
            p.fillRect(state_.dirty, Qt::black);
        }
    } else {
        const QPainterPath path = S::islandShapePath(state_.outline, state_.outlineShape);
        p.fillPath(path, Qt::black);
        if (rim) {
            p.setPen(QPen(S::white(0.08), 1));
            p.drawPath(path);
        }
        // While morphing, the clip keeps the content from spilling outside the outline as it
        // animates.
        if (morphing) p.setClipPath(path);
    }
    p.setOpacity(state_.contentOpacity);
    switch (layout_.content) {
        case IslandContent::collapsed:
            paintCollapsed(p);
            break;
        case IslandContent::expanded:
            paintExpanded(p);
            break;
        case IslandContent::mini:
            paintMini(p);
            break;
        case IslandContent::blockWarning:
        case IslandContent::blockedSite:
            paintBanner(p);
            break;
        case IslandContent::celebration:
            paintCelebration(p);
            break;
    }
    // The ring is drawn after the content so that no control paints over it.
    paintFocusRing(p);
}

void IslandPainter::paintFocusRing(QPainter& p) const {
    if (!state_.focusRing) return;
    // The ring sits 3 px outside the control. The extra 2 px in the dirty test leaves room for the
    // 2-px pen, so a partial repaint does not clip the ring.
    const QRectF r = layout_.rect(*state_.focusRing).adjusted(-3, -3, 3, 3);
    if (r.isEmpty() || !dirty(r.adjusted(-2, -2, 2, 2))) return;
    // Round buttons get a round ring; everything else follows its rounded box.
    p.save();
    p.setOpacity(1);
    p.setBrush(Qt::NoBrush);
    // White reads on the black island and on the controls filled with the mode colour alike.
    p.setPen(QPen(S::white(0.9), 2));
    // A box whose width and height differ by less than 1 px counts as round. A 30×30 ring is an
    // ellipse; a 120×24 ring gets corner radius min(12, 10) = 10.
    if (std::abs(r.width() - r.height()) < 1) {
        p.drawEllipse(r);
    } else {
        const double radius = std::min(r.height() / 2, 10.0);
        p.drawRoundedRect(r, radius, radius);
    }
    p.restore();
}

void IslandPainter::paintIconButton(QPainter& p, IslandControl c, const QString& symbol,
                                    double iconSize, const QColor& tint, const QColor& fill) const {
    const QRectF r = layout_.rect(c);
    // An empty rect means the layout has no place for this control in the current state.
    if (r.isEmpty()) return;
    const bool hover = state_.hovered == c;
    // The press look shows only while the pointer is still over the button, so dragging off a held
    // button shows it released.
    const bool press = state_.pressed == c && hover;
    p.save();
    // Shrinks the button to 92% about its centre and dims it to 70% of the current opacity.
    if (press) {
        p.translate(r.center());
        p.scale(0.92, 0.92);
        p.translate(-r.center());
        p.setOpacity(p.opacity() * 0.7);
    }
    // A button with a fill brightens by 10% on hover. A button without one uses translucent white,
    // 0.08 or 0.16 when hovered, and its icon turns fully white on hover.
    QColor bg = fill.isValid() ? fill : S::white(hover ? 0.16 : 0.08);
    if (fill.isValid() && hover) bg = bg.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawEllipse(r);
    QColor color = tint;
    if (hover && !fill.isValid()) color = S::white(1);
    S::paintIcon(p, symbol, r, iconSize, color);
    p.restore();
}

void IslandPainter::paintCountdown(QPainter& p, IslandControl c, const QFont& font,
                                   const QColor& color, Qt::Alignment align) const {
    // While the countdown is being edited, its text is not painted here.
    if (c == C::countdown && state_.countdownEditing) return;
    const QRectF r = layout_.rect(c);
    // The hover backdrop appears only when the countdown is hovered and the island is not
    // collapsed.
    if (state_.hovered == C::countdown && c == C::countdown &&
        layout_.content != IslandContent::collapsed) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(S::white(0.06));
        // The backdrop is 2 px wider on each side and 2 px shorter at top and bottom than the
        // countdown rect.
        p.drawRoundedRect(r.adjusted(-2, 2, 2, -2), 8, 8);
        p.restore();
    }
    S::paintTabularText(p, r, model_.formattedRemaining(), font, color, align);
}

QFont IslandPainter::collapsedCountdownFont() {
    // Built once and kept, because the collapsed countdown asks for this font on every per-second
    // repaint.
    static const QFont font = S::font(13, QFont::DemiBold);  // asked for every second
    return font;
}

Qt::Alignment IslandPainter::collapsedCountdownAlignment(const IslandLayout& layout) {
    return layout.metrics.isPill() ? Qt::AlignRight : Qt::AlignHCenter;
}

bool IslandPainter::dirty(const QRectF& r) const {
    // Everything counts as dirty when no dirty rectangle is given.
    return state_.dirty.isEmpty() || state_.dirty.intersects(r);
}

void IslandPainter::paintCollapsed(QPainter& p) const {
    const IslandLayout& l = layout_;
    const QRectF R = l.island;
    const QColor accent = S::modeColor(model_.mode());
    const QColor tone = l.running ? accent : S::text(0.6);
    if (l.metrics.isPill()) {
        // Mode dot and name, the time, the ring; while hovered, start/pause and more actions.
        const double cy = R.center().y();
        // Each second repaints only the time (and the ring now and then): the rest is not drawn.
        const QRectF dot = L::centeredSquare({R.left() + 14 + 3, cy}, 6);
        // The label runs from 7 px right of the dot to 8 px before the countdown, so a long mode
        // name cannot overlap the time.
        const double labelRight = l.rect(C::countdown).left() - 8;
        const QRectF labelRect(dot.right() + 7, R.top(), labelRight - dot.right() - 7, R.height());
        if (dirty(dot | labelRect)) {
            p.setPen(Qt::NoPen);
            p.setBrush(l.active ? accent : S::white(0.45));
            p.drawEllipse(dot);
            QString label = TimerModel::title(model_.mode());
            // A paused timer shows "Paused" in place of the mode title.
            if (model_.runState() == TimerModel::RunState::paused) label = QStringLiteral("Paused");
            S::paintText(p, labelRect, label, S::font(12, QFont::Medium),
                         S::text(l.active ? 0.9 : 0.6), Qt::AlignLeft);
        }
        if (dirty(l.rect(C::countdown))) {
            paintCountdown(p, C::countdown, collapsedCountdownFont(),
                           l.active ? tone : S::white(0.75), collapsedCountdownAlignment(l));
        }
        if (dirty(l.rect(C::progress))) {
            S::paintProgressRing(p, l.rect(C::progress), islandlayout::progress(model_), tone, 2.2);
        }
        // The hover buttons skip the dirty test; they appear only while hovered.
        if (l.hovering) {
            paintIconButton(p, C::startPause,
                            l.running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                            11, S::white(0.9));
            paintIconButton(p, C::moreActions, QStringLiteral("ellipsis"), 12, S::white(0.9));
        }
        return;
    }
    // In the non-pill (notch) form, an active timer shows only the ring and the time. Otherwise
    // only hovering draws anything: the swipe strip and the detach button.
    if (l.active) {
        S::paintProgressRing(p, l.rect(C::progress), islandlayout::progress(model_), tone, 2.2);
        paintCountdown(p, C::countdown, collapsedCountdownFont(), tone,
                       collapsedCountdownAlignment(l));
        return;
    }
    if (l.hovering) {
        // The strip starts below the notch height, with 14 px insets at the sides and 2 px at the
        // bottom.
        const double stripTop = R.top() + l.metrics.notchHeight;
        const QRectF strip(R.left() + 14, stripTop, R.width() - 28, R.bottom() - stripTop - 2);
        S::paintIcon(p, QStringLiteral("arrow.down"),
                     QRectF(strip.left(), strip.top() + state_.cueOffset, 12, strip.height()), 10,
                     S::white(0.5));
        S::paintEmphasisedText(
            p, QRectF(strip.left() + 16, strip.top(), strip.width() - 16 - 30, strip.height()),
            T::swipeHint(), 11, 8, S::text(0.55));
        paintIconButton(p, C::detach, QStringLiteral("rectangle.on.rectangle"), 12, S::white(0.85));
    }
}

void IslandPainter::paintPhaseSwitch(QPainter& p) const {
    // The track is the union of both segment rects, so one pill spans the focus and break choices.
    const QRectF track = layout_.rect(C::phaseFocus) | layout_.rect(C::phaseBreak);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(S::white(0.08));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    for (const Mode mode : {Mode::focus, Mode::rest}) {
        const C c = mode == Mode::focus ? C::phaseFocus : C::phaseBreak;
        // Each segment is inset 2 px, so the selected highlight sits inside the track.
        const QRectF r = layout_.rect(c).adjusted(2, 2, -2, -2);
        const bool selected = model_.mode() == mode;
        const QColor color = S::modeColor(mode);
        if (selected) {
            QColor fill = color;
            fill.setAlphaF(0.24f);
            p.setBrush(fill);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        const QColor text = selected ? color : S::text(state_.hovered == c ? 0.85 : 0.55);
        S::paintText(p, r, TimerModel::title(mode),
                     S::font(12, selected ? QFont::DemiBold : QFont::Medium), text,
                     Qt::AlignHCenter);
    }
    p.restore();
}

void IslandPainter::paintChip(QPainter& p, Mode mode) const {
    const bool focus = mode == Mode::focus;
    // Each mode has its own set of four controls: body, minus, value and plus.
    const C body = focus ? C::focusChip : C::breakChip;
    const C minus = focus ? C::focusMinus : C::breakMinus;
    const C value = focus ? C::focusValue : C::breakValue;
    const C plus = focus ? C::focusPlus : C::breakPlus;
    const QRectF r = layout_.rect(body);
    const bool selected = model_.mode() == mode;
    const QColor tint = S::modeColor(mode);
    const int minutes = focus ? model_.focusMinutes() : model_.breakMinutes();
    // The chip lightens when any of its parts is hovered, not just its body.
    const bool hover = state_.hovered && islandlayout::isChipPart(*state_.hovered, mode);

    p.save();
    p.setPen(Qt::NoPen);
    QColor fill = selected ? tint : S::white(hover ? 0.12 : 0.07);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // A selected chip is filled with the mode colour, so its text and glyphs switch to near-black.
    const QColor ink = selected ? QColor(20, 20, 20) : S::white(0.92);
    const QColor labelInk = selected ? QColor(20, 20, 20, 200) : tint;
    S::paintText(p, QRectF(r.left() + 13, r.top(), 60, r.height()), TimerModel::title(mode),
                 S::font(12, QFont::DemiBold), labelInk, Qt::AlignLeft);
    // Draws one round stepper; atEnd fades its glyph to 30% alpha.
    const auto step = [&](C c, const QString& symbol, bool atEnd) {
        const QRectF b = layout_.rect(c);
        QColor circle = selected ? QColor(0, 0, 0, state_.hovered == c ? 60 : 30)
                                 : S::white(state_.hovered == c ? 0.18 : 0.08);
        p.setBrush(circle);
        p.drawEllipse(b);
        QColor glyph = ink;
        if (atEnd) glyph.setAlphaF(0.3f);
        S::paintIcon(p, symbol, b, 10, glyph);
    };
    // The minus glyph fades at 1 minute or less and the plus glyph at 120 or more; this only
    // changes their look.
    step(minus, QStringLiteral("minus"), minutes <= 1);
    step(plus, QStringLiteral("plus"), minutes >= 120);
    // The number is left out while that chip's value is being edited.
    if (state_.chipEditing != mode) {
        // Three digits fit between the steppers by getting smaller.
        const QString text = QString::number(minutes);
        S::paintTabularText(
            p, layout_.rect(value), text,
            S::fittedFont(text, 13, QFont::DemiBold, layout_.rect(value).width() - 4, true), ink,
            Qt::AlignHCenter);
    }
    p.restore();
}

void IslandPainter::paintHistoryLink(QPainter& p, const QColor& accent) const {
    const QRectF r = layout_.rect(C::history);
    if (r.isEmpty()) return;
    const bool hover = state_.hovered == C::history;
    const QFont f = S::font(11, QFont::Medium);
    const QString text = T::historyLine(model_.focusMinutesToday(), model_.completedToday());
    const QColor ink = S::text(hover ? 0.95 : 0.7);
    S::paintIcon(p, QStringLiteral("chart.bar"), QRectF(r.left(), r.top(), 12, r.height()), 11,
                 accent);
    const double tw = textWidth(text, f);
    // The text box is just the measured width plus 1 px, so the chevron always sits 3 px after the
    // end of the text.
    S::paintText(p, QRectF(r.left() + 17, r.top(), tw + 1, r.height()), text, f, ink,
                 Qt::AlignLeft);
    S::paintIcon(p, QStringLiteral("chevron.right"),
                 QRectF(r.left() + 17 + tw + 3, r.top(), 8, r.height()), 7,
                 S::white(hover ? 0.8 : 0.4));
}

void IslandPainter::paintUndoLink(QPainter& p, const QColor& accent) const {
    const QRectF r = layout_.rect(C::undo);
    const auto offer = model_.undoOffer();
    // The link shows only when the model has an undo offer and the layout gave it room.
    if (r.isEmpty() || !offer) return;
    QFont f = S::font(11, QFont::Medium);
    // The underline appears only while the link is hovered.
    f.setUnderline(state_.hovered == C::undo);
    S::paintIcon(p, QStringLiteral("arrow.uturn.backward"),
                 QRectF(r.left(), r.top(), 12, r.height()), 11, accent);
    S::paintText(p, QRectF(r.left() + 17, r.top(), r.width() - 17 + 1, r.height()),
                 T::undoLine(offer->label), f, accent, Qt::AlignLeft);
}

void IslandPainter::paintTaskPicker(QPainter& p, const QColor& accent) const {
    const QRectF r = layout_.rect(C::taskPicker);
    if (r.isEmpty()) return;
    const bool hover = state_.hovered == C::taskPicker;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(S::white(hover ? 0.14 : 0.07));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.restore();
    // A problem with the list or the choice marks the picker; its help tells what happened.
    if (layout_.showsTaskProblem) {
        S::paintIcon(p, QStringLiteral("exclamationmark.triangle.fill"),
                     QRectF(r.left() + 8, r.top(), 12, r.height()), 10, amber());
    } else {
        S::paintIcon(p, QStringLiteral("checkmark"), QRectF(r.left() + 8, r.top(), 12, r.height()),
                     10, accent);
    }
    // The title leaves 24 px at the left for the icon and 20 px at the right for the chevron, and
    // it is dimmer while no task is chosen.
    S::paintText(p, QRectF(r.left() + 24, r.top(), r.width() - 24 - 20, r.height()),
                 state_.taskTitle, S::font(11, QFont::Medium),
                 S::text(state_.taskChosen ? 0.9 : 0.55), Qt::AlignLeft);
    S::paintIcon(p, QStringLiteral("chevron.down"), QRectF(r.right() - 18, r.top(), 10, r.height()),
                 8, S::white(0.55));
}

void IslandPainter::paintShortcutWarning(QPainter& p) const {
    const QRectF r = layout_.rect(C::shortcutWarning);
    if (r.isEmpty()) return;
    const QFont bold = S::font(10.5, QFont::DemiBold);
    // Two 13-px rows: an amber bold title, then a hint that brightens on hover.
    S::paintIcon(p, QStringLiteral("exclamationmark.triangle.fill"),
                 QRectF(r.left(), r.top(), 12, 13), 11, amber());
    S::paintText(p, QRectF(r.left() + 17, r.top(), r.width() - 17, 13),
                 T::shortcutUnavailableTitle(), bold, amber(), Qt::AlignLeft);
    S::paintText(p, QRectF(r.left() + 17, r.top() + 13, r.width() - 17, 13),
                 T::shortcutUnavailableHint(), S::font(10.5),
                 S::text(state_.hovered == C::shortcutWarning ? 0.85 : 0.6), Qt::AlignLeft);
}

void IslandPainter::paintExpanded(QPainter& p) const {
    const IslandLayout& l = layout_;
    const QColor accent = S::modeColor(model_.mode());
    paintPhaseSwitch(p);
    paintTaskPicker(p, accent);
    paintIconButton(p, C::detach, QStringLiteral("rectangle.on.rectangle"), 12, S::white(0.8));
    paintIconButton(p, C::settings, QStringLiteral("gearshape"), 13, S::white(0.8));

    const QColor timeInk = l.running ? S::white(0.97) : S::white(0.85);
    // The time drops from 40 to 28 points when the shortcut warning also needs space.
    paintCountdown(p, C::countdown, S::font(l.showsShortcutWarning ? 28 : 40, QFont::Normal),
                   timeInk, Qt::AlignLeft);
    S::paintProgressBar(p, l.rect(C::progress), islandlayout::progress(model_), accent);

    paintIconButton(p, C::reset, QStringLiteral("arrow.counterclockwise"), 14, S::white(0.85));
    paintIconButton(p, C::startPause,
                    l.running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                    l.showsShortcutWarning ? 15 : 17, QColor(18, 18, 18), accent);
    paintIconButton(p, C::skip, QStringLiteral("forward.end.fill"), 13, S::white(0.85));

    paintChip(p, Mode::focus);
    paintChip(p, Mode::rest);
    paintHistoryLink(p, accent);
    paintUndoLink(p, accent);
    paintShortcutWarning(p);

    // An 18-px row 26 px above the bottom, drawn only when the layout allows a hint and the island
    // reports a hovered duration.
    if (l.showsHint && island_.hoveredDuration()) {
        const QRectF hint(l.island.left() + L::openPadding, l.island.bottom() - 26,
                          l.island.width() - 2 * L::openPadding, 18);
        S::paintText(p, hint, T::durationHint(*island_.hoveredDuration()), S::font(10.5),
                     S::text(0.5), Qt::AlignHCenter);
    }
}

void IslandPainter::paintMini(QPainter& p) const {
    const IslandLayout& l = layout_;
    const QRectF R = l.island;
    const QColor accent = S::modeColor(model_.mode());
    S::paintProgressRing(p, l.rect(C::progress), islandlayout::progress(model_),
                         l.active ? accent : S::white(0.5), 3);
    S::paintIcon(p,
                 model_.mode() == Mode::focus ? QStringLiteral("checkmark.seal.fill")
                                              : QStringLiteral("cup.and.saucer.fill"),
                 l.rect(C::progress), 0, accent);
    QString label = TimerModel::title(model_.mode());
    // A paused timer adds " · paused" to the mode title, unlike the collapsed form, which swaps
    // the title.
    if (model_.runState() == TimerModel::RunState::paused) label += QStringLiteral(" · paused");
    // Three-digit minutes and "paused" fit by getting smaller, not by running under the buttons.
    const QRectF labelRect(R.left() + 57, R.top() + 22, 84, 14);
    S::paintText(p, labelRect, label, S::fittedFont(label, 11, QFont::DemiBold, labelRect.width()),
                 accent, Qt::AlignLeft);
    paintCountdown(p, C::countdown,
                   S::fittedFont(model_.formattedRemaining(), 27, QFont::Normal,
                                 l.rect(C::countdown).width() - 2, true),
                   l.running ? S::white(0.97) : S::white(0.85), Qt::AlignLeft);

    paintIconButton(p, C::reset, QStringLiteral("arrow.counterclockwise"), 12, S::white(0.85));
    paintIconButton(p, C::startPause,
                    l.running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 14,
                    QColor(18, 18, 18), accent);
    paintIconButton(p, C::skip, QStringLiteral("forward.end.fill"), 11, S::white(0.85));

    p.save();
    p.setPen(QPen(S::white(0.08), 1));
    // The half-pixel y offset keeps the 1-px divider crisp.
    p.drawLine(QPointF(R.left() + 16, R.top() + 86.5), QPointF(R.right() - 16, R.top() + 86.5));
    p.restore();
    // While notch preview metrics are present, the history link is replaced by the
    // release-to-attach prompt.
    if (island_.notchPreviewMetrics()) {
        S::paintText(p, QRectF(R.left() + 16, R.top() + 96, R.width() - 60, 16),
                     T::releaseToAttach(), S::font(11, QFont::DemiBold), accent, Qt::AlignLeft);
    } else {
        paintHistoryLink(p, accent);
    }
    paintIconButton(p, C::moreActions, QStringLiteral("ellipsis"), 11, S::white(0.8));
    if (l.showsHint && island_.hoveredDuration()) {
        S::paintText(p, QRectF(R.left() + 16, R.bottom() - 24, R.width() - 32, 18),
                     T::durationHint(*island_.hoveredDuration()), S::font(10.5), S::text(0.5),
                     Qt::AlignHCenter);
    }
}

void IslandPainter::paintBanner(QPainter& p) const {
    const IslandLayout& l = layout_;
    const QRectF line = l.rect(C::countdown);
    // A 34-px icon disc sits 46 px left of the text line and 2 px below its top.
    const QRectF iconRect(line.left() - 46, line.top() + 2, 34, 34);
    if (l.content == IslandContent::blockWarning) {
        // A missing site gives an empty string.
        const QString site = island_.blockWarning().value_or(QString());
        const int seconds = island_.blockWarningSeconds();
        p.save();
        p.setPen(Qt::NoPen);
        QColor halo = amber();
        halo.setAlphaF(0.16f);
        p.setBrush(halo);
        p.drawEllipse(iconRect);
        p.restore();
        S::paintIcon(p, QStringLiteral("exclamationmark.triangle.fill"), iconRect, 18, amber());
        S::paintText(p, line, T::blockWarningLine(site, seconds), S::font(13.5, QFont::DemiBold),
                     S::text(0.95), Qt::AlignLeft);
        S::paintText(p, line.translated(0, 20), T::blockWarningHint(), S::font(12), S::text(0.6),
                     Qt::AlignLeft);
        return;
    }
    const QString site = island_.blockedSite().value_or(QString());
    // A blocked site is shown in the focus colour; the earlier warning uses amber.
    const QColor accent = S::focusColor();
    p.save();
    p.setPen(Qt::NoPen);
    QColor halo = accent;
    halo.setAlphaF(0.16f);
    p.setBrush(halo);
    p.drawEllipse(iconRect);
    p.restore();
    S::paintIcon(p, QStringLiteral("hand.raised.fill"), iconRect, 18, accent);
    S::paintText(p, line, T::blockedNoticeLine(site, model_.remaining()),
                 S::font(13.5, QFont::Medium), S::text(0.95), Qt::AlignLeft);
    S::paintText(p, line.translated(0, 20), QStringLiteral("Back to your focus"), S::font(12),
                 S::text(0.6), Qt::AlignLeft);
}

void IslandPainter::paintCelebration(QPainter& p) const {
    // The card is dereferenced without a check, so celebration content requires the island to hold
    // a card.
    const auto& card = *island_.celebration();
    const IslandLayout& l = layout_;
    const QRectF R = l.island;
    const bool reduced = state_.reducedMotion;
    const double elapsed = state_.cardElapsed;
    // A sent quote counts only for the card it was sent from, so a newer card shows the prompt
    // again.
    const bool sent = quoteState_.sent && quoteState_.cardID == card.id;
    const celebration::CardPieces pieces = celebration::cardPieces(l, card, sent);
    const auto text = [&p](const celebration::CardLine& line, const QColor& color) {
        if (!line.text.isEmpty())
            S::paintText(p, line.rect, line.text, line.font, color, line.align);
    };
    p.save();
    // The card's own fade scales the content opacity set in paint().
    p.setOpacity(p.opacity() * card.opacity(elapsed, reduced));
    p.setClipPath(S::islandShapePath(state_.outline, state_.outlineShape));

    const QRectF box = pieces.box;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 184));
    p.drawRoundedRect(box, 18, 18);
    // The burst plays over the card but around its words and buttons, never across them.
    if (celebration::confettiActive(reduced ? 0 : elapsed)) {
        p.save();
        // IntersectClip keeps the island clip, so the burst stays both inside the outline and
        // outside the card's words and buttons.
        p.setClipPath(celebration::confettiArea(R, pieces), Qt::IntersectClip);
        celebration::paintConfetti(p, R, elapsed, reduced);
        p.restore();
    }

    const QColor tint = S::modeColor(card.mode);
    S::paintIcon(p, QStringLiteral("checkmark.seal.fill"), pieces.seal, L::cardSealSize, tint);
    text(pieces.title, S::white(0.97));
    text(pieces.subtitle, S::text(0.65));
    // Without figures, the card shows only its seal, title and subtitle; this return must undo the
    // earlier save.
    if (!card.showsFigures()) {
        p.restore();
        return;
    }
    text(pieces.summary, S::white(0.9));
    text(pieces.distraction, S::text(0.55));

    // "Start break": the prominent button in the break colour.
    const QRectF sb = l.rect(C::startBreak);
    if (!sb.isEmpty()) {
        const bool hover = state_.hovered == C::startBreak;
        QColor fill = S::breakColor();
        if (hover) fill = fill.lighter(108);
        p.setBrush(fill);
        p.drawRoundedRect(sb, 8, 8);
        const QFont f = S::font(12, QFont::DemiBold);
        const QString label = QStringLiteral("Start break");
        // Centres icon, 6-px gap and label as a group. A 70-px label gives w = 90, so the icon
        // starts 45 px left of the button's centre.
        const double w = 14 + 6 + textWidth(label, f);
        const double sx = sb.center().x() - w / 2;
        const QColor ink(16, 40, 28);
        S::paintIcon(p, QStringLiteral("cup.and.saucer.fill"),
                     QRectF(sx, sb.top(), 14, sb.height()), 13, ink);
        S::paintText(p, QRectF(sx + 20, sb.top(), w - 20 + 1, sb.height()), label, f, ink,
                     Qt::AlignLeft);
    }

    if (card.showQuotePrompt) {
        if (sent) {
            S::paintIcon(p, QStringLiteral("heart.fill"), pieces.thanksHeart, 12, S::focusColor());
            text(pieces.thanks, S::white(0.9));
        } else {
            text(pieces.prompt, S::white(0.85));
            const QRectF field = l.rect(C::quoteField);
            p.setBrush(S::white(0.1));
            p.drawRoundedRect(field, 7, 7);
            const QRectF send = l.rect(C::quoteSend);
            // The send button's look depends on whether the typed text can be sent.
            const bool enabled = celebration::canSendQuote(quoteState_.text);
            p.setPen(QPen(S::white(enabled ? 0.5 : 0.18), 1));
            p.setBrush(S::white(enabled ? (state_.hovered == C::quoteSend ? 0.2 : 0.12) : 0.04));
            // The half-pixel inset keeps the 1-px border on whole pixels.
            p.drawRoundedRect(send.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
            p.setPen(Qt::NoPen);
            // A disabled button's label may be faint.
            S::paintText(p, send, celebration::quote::send(), S::font(11.5, QFont::DemiBold),
                         S::white(enabled ? 0.95 : 0.35), Qt::AlignHCenter);
            const QRectF toggle = l.rect(C::quoteMayQuote);
            // A 13-px box centred on the toggle row: filled with the break colour and checked when
            // quoting is allowed, outlined when not.
            const QRectF check(toggle.left(), toggle.center().y() - 6.5, 13, 13);
            if (quoteState_.mayQuote) {
                p.setPen(Qt::NoPen);
                p.setBrush(S::breakColor());
            } else {
                p.setPen(QPen(S::white(0.5), 1));
                p.setBrush(Qt::NoBrush);
            }
            p.drawRoundedRect(check, 3.5, 3.5);
            p.setPen(Qt::NoPen);
            if (quoteState_.mayQuote)
                S::paintIcon(p, QStringLiteral("checkmark"), check, 10, QColor(16, 40, 28));
            text(pieces.permission, S::text(0.65));
        }
    }
    // Matches the save made before the card opacity and clip were set.
    p.restore();
}

}  // namespace tw
