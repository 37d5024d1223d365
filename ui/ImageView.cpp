/*
 * Draws a page picture at a scale and offset, and changes these by fitting, zooming, dragging or
 * moving to a given rectangle. A pixmap point p lands at offset + p * scale in the widget, and
 * painting, zooming and bringIntoView all rely on that mapping. Fitting turns fitMode on, so a
 * resize fits again; zooming or moving the page turns it off. The callbacks run once scale and
 * offset are both final. The pictures, outlines and message are plain fields read at paint time,
 * so code that sets them must also request a repaint.
 */
#include "ui/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Lp {

namespace {

// Room left around a fitted page so its edge and shadow stay visible.
constexpr double fitMargin = 16;
// One wheel notch in angle-delta units; high-resolution wheels send parts of it.
constexpr double wheelNotch = 120;
constexpr double wheelZoomPerNotch = 1.25;
// The message box keeps clear of the view's edges and pads its text.
constexpr int messageInset = 40;
constexpr int messagePadX = 18;
constexpr int messagePadY = 12;
constexpr double messageCornerRadius = 6;
constexpr double messageFontFactor = 1.25;
constexpr int shadowShift = 3;
constexpr double thumbnailMargin = 12;

const QColor thumbnailFrameColor(210, 210, 210);

const QColor backgroundColor(90, 94, 102);
const QColor shadowColor(0, 0, 0, 80);
const QColor messageBoxColor(0, 0, 0, 160);

void paintThumbnail(QPainter& painter, const QPixmap& thumbnail, QSizeF view)
{
    const QRectF r = thumbnailRect(view, QSizeF(thumbnail.size()));
    if (r.isEmpty())
        return;
    painter.fillRect(r.translated(shadowShift, shadowShift), shadowColor);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(r, thumbnail, QRectF(thumbnail.rect()));
    painter.setPen(QPen(thumbnailFrameColor, 1));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half a pixel outwards puts the frame around the picture
    // instead of over its edge.
    painter.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
}

} // namespace

QRectF thumbnailRect(QSizeF view, QSizeF picture)
{
    // For a 1000 x 800 view the box is 488 x 388. A 200 x 100 picture grows by min(2.44, 3.88) to
    // 488 x 244, with its top left corner at (500, 12).
    const double boxWidth = view.width() / 2 - thumbnailMargin;
    const double boxHeight = view.height() / 2 - thumbnailMargin;
    if (!(boxWidth > 0) || !(boxHeight > 0) || picture.isEmpty())
        return QRectF();
    const QSizeF size = picture * std::min(boxWidth / picture.width(), boxHeight / picture.height());
    return QRectF(QPointF(view.width() - thumbnailMargin - size.width(), thumbnailMargin), size);
}

double fitScale(QSizeF view, QSizeF image)
{
    const double s = std::min((view.width() - 2 * fitMargin) / image.width(),
                              (view.height() - 2 * fitMargin) / image.height());
    // Written as "not greater" so that a NaN also falls back; an empty image
    // would give an infinite scale.
    if (!(s > 0) || !std::isfinite(s))
        return minScale;
    return s;
}

QString zoomLabelText(int imageWidth, double scale, double dpi, double pageWidthPt)
{
    if (imageWidth < 1 || !(pageWidthPt > 0) || !(dpi > 0))
        return QString();
    // A 2000-pixel image at scale 0.5 covers 1000 pixels; a 595 pt page at 96 dpi is about 793
    // pixels wide, which gives "126%".
    const double p = imageWidth * scale / (dpi / 72 * pageWidthPt) * 100;
    const QString number =
        p < 10 ? QString::number(p, 'f', 1) : QString::number(static_cast<qint64>(std::floor(p + 0.5)));
    return QStringLiteral("%1%").arg(number);
}

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and the hover cursor would not
    // change.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(300, 200);
}

ImageView::~ImageView() = default;

void ImageView::fitToWindow()
{
    // Set even with no pixmap, so the first resize after one arrives fits it.
    fitMode = true;
    if (pixmap.isNull()) {
        update();
        return;
    }
    const double w = pixmap.width();
    const double h = pixmap.height();
    scale = fitScale(QSizeF(width(), height()), QSizeF(w, h));
    offset = QPointF((width() - w * scale) / 2, (height() - h * scale) / 2);
    update();
    if (zoomChanged)
        zoomChanged();
    if (viewMoved)
        viewMoved();
}

void ImageView::zoomAt(double factor, QPointF anchor)
{
    if (pixmap.isNull())
        return;
    // The offset below uses the clamped scale, so at either limit the page stays put instead of
    // drifting.
    const double next = std::clamp(scale * factor, minScale, maxScale);
    // Keeps the pixmap point under the anchor in place. With offset 100, anchor 300 and scale
    // going from 1 to 1.25, the offset becomes 50, and pixel 200 is still at 50 + 250 = 300. This
    // must run before scale is overwritten.
    offset = anchor - (anchor - offset) * (next / scale);
    fitMode = false;
    scale = next;
    update();
    if (zoomChanged)
        zoomChanged();
    if (viewMoved)
        viewMoved();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pixmap.isNull())
        return;
    dragging = true;
    lastPos = event->localPos().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging)
        return;
    dragging = false;
    setCursor(Qt::OpenHandCursor);
    // Repaints with smoothing, which was off during the drag.
    update();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent*)
{
    fitToWindow();
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        setCursor(pixmap.isNull() ? Qt::ArrowCursor : Qt::OpenHandCursor);
        return;
    }
    const QPoint pos = event->localPos().toPoint();
    offset += QPointF(pos - lastPos);
    // Each move adds only the distance since the previous one.
    lastPos = pos;
    fitMode = false;
    update();
    if (viewMoved)
        viewMoved();
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // A partial step of 60 units is half a notch and zooms by the square root of 1.25, so two of
    // them equal one full notch.
    const double steps = event->angleDelta().y() / wheelNotch;
    if (steps != 0)
        zoomAt(std::pow(wheelZoomPerNotch, steps), event->position());
    // Accepted even without vertical movement, so the parent widget does not get the event.
    event->accept();
}

void ImageView::paintEvent(QPaintEvent*)
{
    // Later drawing covers earlier: page, sharp part, outlines, thumbnail, message. The last two
    // appear even without a page.
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor);
    if (!pixmap.isNull()) {
        const double w = pixmap.width() * scale;
        const double h = pixmap.height() * scale;
        painter.fillRect(QRectF(offset.x() + shadowShift, offset.y() + shadowShift, w, h), shadowColor);
        // Smoothing a large pixmap on every mouse move makes panning stutter.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !dragging);
        painter.drawPixmap(QRectF(offset.x(), offset.y(), w, h), pixmap, QRectF(pixmap.rect()));
        if (!sharp.isNull())
            painter.drawImage(QRectF(offset + sharpArea.topLeft() * scale, sharpArea.size() * scale), sharp);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const Outline& outline : outlines) {
            QPen pen(outline.color, outline.thick ? 2 : 1);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const QRectF& b = outline.box;
            painter.drawRect(QRectF(offset.x() + b.x() * scale, offset.y() + b.y() * scale, b.width() * scale,
                                    b.height() * scale));
        }
    }
    if (!thumbnail.isNull())
        paintThumbnail(painter, thumbnail, QSizeF(size()));
    if (!message.isEmpty()) {
        QFont font = painter.font();
        // A font sized in pixels reports -1 here and keeps its size.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * messageFontFactor);
        painter.setFont(font);
        const QRect area = rect().adjusted(messageInset, messageInset, -messageInset, -messageInset);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        // Measured with the same font, area and flags as the drawing below, so the box fits the
        // wrapped text.
        const QRect bounds = painter.boundingRect(area, flags, message);
        painter.setPen(Qt::NoPen);
        painter.setBrush(messageBoxColor);
        painter.drawRoundedRect(QRectF(bounds.left() - messagePadX, bounds.top() - messagePadY,
                                       bounds.width() + 2 * messagePadX, bounds.height() + 2 * messagePadY),
                                messageCornerRadius, messageCornerRadius);
        painter.setPen(Qt::white);
        painter.drawText(area, flags, message);
    }
}

void ImageView::bringIntoView(const QRectF& box)
{
    const QRectF onScreen(offset.x() + box.x() * scale, offset.y() + box.y() * scale, box.width() * scale,
                          box.height() * scale);
    // A rectangle only partly visible is centred too, as is one larger than the view, which can
    // never be contained.
    if (QRectF(rect()).contains(onScreen))
        return;
    offset += QRectF(rect()).center() - onScreen.center();
    fitMode = false;
    update();
    if (viewMoved)
        viewMoved();
}

void ImageView::resizeEvent(QResizeEvent*)
{
    if (fitMode)
        fitToWindow();
}

} // namespace Lp
