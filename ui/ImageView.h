#pragma once
// The zoomable page preview in the middle of the window.

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace Lp {

// Zoom never leaves this range: below 1 % the page is a dot, above 800 % a
// single image pixel covers a thumbnail's worth of screen.
constexpr double minScale = 0.01;
constexpr double maxScale = 8.0;

// Scale that fits an image into a view with a 16-pixel margin on each side;
// minScale when the view leaves no room (or the sizes make no sense).
double fitScale(QSizeF view, QSizeF image);

// Where the thumbnail overlay sits: in the top right corner, fitted into a
// quarter of the view (half its width, half its height) less the margins.
QRectF thumbnailRect(QSizeF view, QSizeF picture);

// Zoom percentage as shown beside the zoom buttons ("126%", "7.6%"): 100 is
// the page's physical size at the given logical DPI. Empty when nothing is
// shown (no image width or no page width).
QString zoomLabelText(int imageWidth, double scale, double dpi, double pageWidthPt);

// A thin line drawn over the page along a rectangle given in the pixmap's
// pixels (the page's trim box, a finding's place).
struct Outline {
    QRectF box;
    QColor color;
    bool thick = false;
};

class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    void fitToWindow();
    void zoomAt(double factor, QPointF anchor);
    // Moves the page, at the same scale, so that the rectangle (pixmap
    // pixels) is in view; nothing when it is already.
    void bringIntoView(const QRectF& box);

    // Run after every change of scale by fitting, zooming or the window's
    // keep-size rule.
    std::function<void()> zoomChanged;
    // Run after every change of what part of the page is seen: scale or
    // position.
    std::function<void()> viewMoved;
    QPixmap pixmap;
    // A sharper picture of part of the page, drawn over the pixmap where
    // that part lies (sharpArea, in the pixmap's pixels); null draws nothing.
    QImage sharp;
    QRectF sharpArea;
    // Drawn in a corner over the page, under the message; null draws nothing.
    QPixmap thumbnail;
    QString message;
    // Lines over the page, under the thumbnail and the message.
    std::vector<Outline> outlines;
    double scale = 1.0;
    QPointF offset;
    bool fitMode = true;
    bool dragging = false;
    QPoint lastPos;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace Lp
