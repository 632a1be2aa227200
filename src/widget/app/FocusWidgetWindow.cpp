/*
 * Puts the widget's picture on the desktop in a frameless raster window that the user can drag.
 * The constructor fixes the window to its family's size and uses the compositor watch to decide
 * whether the window must be cut to its outline. setCompositing flips that choice later, and
 * applyShape sets or clears the mask. present picks a position from the stored file or the primary
 * screen's corner, creates the native window, applies the shape and the hints, and shows it. Each
 * paint draws a view of the latest entry; the three mouse handlers track a drag and save where it
 * ends.
 */
#include "widget/app/FocusWidgetWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSurfaceFormat>

#include "widget/app/WidgetPosition.h"

namespace tw {

namespace {

constexpr int kScreenMargin = 24;

}  // namespace

FocusWidgetWindow::FocusWidgetWindow(FocusWidgetView::Family family, QString positionFile,
                                     WindowHints* hints, CompositorWatch* compositor)
    : family_(family), positionFile_(std::move(positionFile)), hints_(hints) {
    // Staying on the bottom and refusing focus let the widget sit under ordinary windows without
    // taking keystrokes.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
             Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setTitle(QLatin1String(TarnwhistleWidget::displayName));
    // An alpha channel lets a compositor show the rounded corners; without one the window is cut
    // to its outline.
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    const QSize size = FocusWidgetView::sizeFor(family);
    resize(size);
    // Equal minimum and maximum sizes keep a window manager from resizing it, so the picture never
    // stretches.
    setMinimumSize(size);
    setMaximumSize(size);
    // The window is cut unless a compositor is known to run; a null watch counts as none.
    shaped_ = !(compositor && compositor->runs());
    // A compositor that starts after the widget, or stops.
    if (compositor) {
        connect(compositor, &CompositorWatch::runsChanged, this,
                &FocusWidgetWindow::setCompositing);
    }
}

QRegion FocusWidgetWindow::outline(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), FocusWidgetView::kCornerRadius,
                        FocusWidgetView::kCornerRadius);
    // The fill polygon is rounded to whole pixels, so the mask has hard corner edges.
    return QRegion(path.toFillPolygon().toPolygon());
}

void FocusWidgetWindow::setCompositing(bool runs) {
    // When the state already matches, nothing is done, so a repeated signal does not reset the
    // mask.
    if (shaped_ == !runs) return;
    shaped_ = !runs;
    applyShape();
}

void FocusWidgetWindow::applyShape() {
    setMask(shaped_ ? outline(size()) : QRegion());
}

void FocusWidgetWindow::setEntry(const FocusWidgetEntry& entry) {
    entry_ = entry;
    update();
}

QPoint FocusWidgetWindow::defaultPosition() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QPoint(kScreenMargin, kScreenMargin);
    const QRect area = screen->availableGeometry();
    // availableGeometry's right() is one less than the exclusive edge, hence the +1. For example,
    // with an area of 0..1919 and a 158-wide window, x = 1920 - 158 - 24 = 1738.
    return QPoint(area.right() + 1 - width() - kScreenMargin, area.top() + kScreenMargin);
}

void FocusWidgetWindow::present() {
    QPoint position = defaultPosition();
    if (const auto stored = widget_position::load(positionFile_, sizeKey(family_))) {
        QList<QRect> areas;
        for (const QScreen* screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        if (const auto kept = widget_position::keptOnScreen(QRect(*stored, size()), areas))
            position = *kept;
    }
    setPosition(position);
    // The native window must exist before the mask and the workspace hints can apply to it.
    create();
    applyShape();
    if (hints_) hints_->keepOnEveryWorkspace(*this, WindowHints::Layer::below);
    show();
}

void FocusWidgetWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode writes transparent pixels outright and clears the last frame, so the corners
    // stay see-through.
    p.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const FocusWidgetEntry shown =
        entry_.value_or(FocusWidgetEntry{QDateTime(), FocusWidgetSnapshot::defaultSnapshot()});
    FocusWidgetView(shown, family_).paint(p, QRectF(QPointF(0, 0), QSizeF(size())));
}

void FocusWidgetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The pointer's offset from the top-left corner is kept, so the window follows the pointer
    // without jumping.
    dragOffset_ = event->globalPosition().toPoint() - position();
    moved_ = false;
}

void FocusWidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragOffset_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint target = event->globalPosition().toPoint() - *dragOffset_;
    if (target != position()) {
        setPosition(target);
        moved_ = true;
    }
}

void FocusWidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragOffset_) return;
    dragOffset_.reset();
    // A click without motion saves nothing.
    if (moved_) widget_position::save(positionFile_, sizeKey(family_), position());
    moved_ = false;
}

}  // namespace tw
