// The image view: fitting, zooming about an anchor, panning, the zoom label
// and what it paints.

#include "ui/ImageView.h"

#include "UiTestApp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

using Lp::ImageView;

// A QPixmap needs a running application, so this is for ViewTest cases only; the plain TEST tables
// work on sizes and numbers.
QPixmap solidPixmap(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return QPixmap::fromImage(image);
}

// The image point under a view position; zooming about that position must keep it.
QPointF imagePointAt(const ImageView& view, QPointF pos)
{
    // Inverts position = offset + point * scale. With offset (10, 20) and scale 1, position (300,
    // 250) is image point (290, 230).
    return (pos - view.offset) / view.scale;
}

// `angle` is the vertical turn in Qt's unit of an eighth of a degree, so an ordinary notch is 120.
void sendWheel(ImageView& view, QPointF pos, int angle, bool* accepted = nullptr)
{
    QWheelEvent event(pos, view.mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt events start out accepted; clearing the flag makes a true value afterwards the result of
    // handling the event.
    event.setAccepted(false);
    QCoreApplication::sendEvent(&view, &event);
    if (accepted)
        *accepted = event.isAccepted();
}

void sendMouse(ImageView& view, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    // On release the button is no longer down. For the other types it counts as held, which lets a
    // press followed by moves act as a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

// Base classes are constructed before members, so WithApp has created the application by the time
// the `view` widget is built. `zoomCalls` counts the zoomChanged callbacks.
struct ViewTest : ::testing::Test, UiTest::WithApp {
    void SetUp() override
    {
        view.resize(1000, 700);
        view.zoomChanged = [this] { ++zoomCalls; };
    }
    ImageView view;
    int zoomCalls = 0;
};

// The usable area is the view less 16 pixels on each side, and the smaller ratio wins: for 1000 x
// 700 and a 2000 x 1414 image, 968 / 2000 = 0.484 loses to 668 / 1414 = 0.472. If no area is left
// or the image is empty, the result is the lower limit of 0.01.
TEST(FitScale, Table)
{
    struct Row {
        const char* name;
        QSizeF view;
        QSizeF image;
        double expected;
    } rows[] = {
        {"landscape A4 into 1000x700, height limits", {1000, 700}, {2000, 1414}, 668.0 / 1414},
        {"portrait page, height limits", {1000, 700}, {1414, 2000}, 668.0 / 2000},
        {"small image is enlarged", {1000, 700}, {100, 100}, 6.68},
        {"view narrower than the margins", {20, 500}, {100, 100}, 0.01},
        {"view exactly the margins high", {500, 32}, {100, 100}, 0.01},
        {"empty image", {1000, 700}, {0, 0}, 0.01},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(Lp::fitScale(row.view, row.image), row.expected, 1e-12) << row.name;
}

TEST_F(ViewTest, FitCentresTheImageAndReportsTheZoom)
{
    view.pixmap = solidPixmap(2000, 1414);
    // Switched off first so that the check below proves fitToWindow turns it on.
    view.fitMode = false;
    view.fitToWindow();
    const double s = 668.0 / 1414;
    EXPECT_NEAR(view.scale, s, 1e-12);
    EXPECT_NEAR(view.scale, 0.4724, 1e-4);
    // The height limits, so the vertical offset is exactly the margin of 16, while the spare width
    // is halved to about 27.6 on each side.
    EXPECT_NEAR(view.offset.x(), (1000 - 2000 * s) / 2, 1e-9);
    EXPECT_NEAR(view.offset.y(), 16, 1e-9);
    EXPECT_TRUE(view.fitMode);
    EXPECT_EQ(zoomCalls, 1);
}

TEST_F(ViewTest, WithoutImageNothingZoomsOrPans)
{
    view.fitMode = false;
    sendWheel(view, {100, 100}, 120);
    view.zoomAt(1.25, {500, 350});
    sendMouse(view, QEvent::MouseButtonPress, {10, 10});
    sendMouse(view, QEvent::MouseMove, {50, 50});
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.scale, 1.0);
    EXPECT_EQ(view.offset, QPointF(0, 0));
    EXPECT_FALSE(view.fitMode);
    // A double click turns fit mode on even with no image, but as no scale was computed, no zoom
    // is reported.
    sendMouse(view, QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_TRUE(view.fitMode);
    EXPECT_EQ(zoomCalls, 0);
}

// Keeping the anchor means moving the offset: image point (290, 230) at scale 1.25 stays under
// (300, 250) with the offset at (-62.5, -37.5).
TEST_F(ViewTest, ZoomStopsAtItsLimitsAndKeepsTheAnchor)
{
    view.pixmap = solidPixmap(200, 100);
    view.scale = 1.0;
    view.offset = {10, 20};
    const QPointF anchor(300, 250);
    const QPointF before = imagePointAt(view, anchor);
    view.zoomAt(1.25, anchor);
    EXPECT_NEAR(view.scale, 1.25, 1e-12);
    EXPECT_NEAR(imagePointAt(view, anchor).x(), before.x(), 1e-9);
    EXPECT_NEAR(imagePointAt(view, anchor).y(), before.y(), 1e-9);
    EXPECT_FALSE(view.fitMode);

    view.scale = 1.0;
    // 1.25 to the tenth power is about 9.3, so the last step is cut to the upper limit of 8.
    for (int i = 0; i < 10; ++i)
        view.zoomAt(1.25, anchor);
    EXPECT_EQ(view.scale, 8.0);
    // The lower limit is reached after 30 steps; the other ten change nothing.
    for (int i = 0; i < 40; ++i)
        view.zoomAt(0.8, anchor);
    EXPECT_EQ(view.scale, 0.01);
    // 1 + 10 + 40 calls: the callback also runs when the scale already stands at a limit.
    EXPECT_EQ(zoomCalls, 51);
}

// The factor is 1.25 to the power of angle / 120, so half a notch gives the square root and a
// notch back gives 0.8. An event without vertical movement is still accepted but leaves scale and
// fit mode alone.
TEST_F(ViewTest, WheelZoomsByNotchesAboutTheMouse)
{
    struct Row {
        const char* name;
        int angle;
        double factor;
    } rows[] = {
        {"one notch in", 120, 1.25},
        {"half notch of a fine wheel", 60, std::sqrt(1.25)},
        {"one notch out", -120, 0.8},
        {"no vertical movement", 0, 1.0},
    };
    view.pixmap = solidPixmap(200, 100);
    for (const Row& row : rows) {
        view.scale = 1.0;
        view.offset = {0, 0};
        view.fitMode = true;
        // Fractional on purpose: rounding the position to whole pixels would shift the anchor by
        // far more than the tolerance.
        const QPointF mouse(120.5, 40.25);
        const QPointF before = imagePointAt(view, mouse);
        bool accepted = false;
        sendWheel(view, mouse, row.angle, &accepted);
        EXPECT_TRUE(accepted) << row.name;
        EXPECT_NEAR(view.scale, row.factor, 1e-12) << row.name;
        EXPECT_NEAR(imagePointAt(view, mouse).x(), before.x(), 1e-9) << row.name;
        EXPECT_NEAR(imagePointAt(view, mouse).y(), before.y(), 1e-9) << row.name;
        EXPECT_EQ(view.fitMode, row.angle == 0) << row.name;
    }
}

TEST_F(ViewTest, PanMovesTheImageAndStopsRefitting)
{
    // Qt holds back resize events while a widget is hidden, so the refit after the resize below
    // needs a shown view.
    view.show();
    view.pixmap = solidPixmap(2000, 1414);
    view.fitToWindow();
    view.resize(600, 500);
    const double refitted = view.scale;
    EXPECT_NEAR(refitted, Lp::fitScale({600, 500}, {2000, 1414}), 1e-12);

    const QPointF start = view.offset;
    // The expected shift of exactly (20, 40) takes the press as the whole pixel (100, 101);
    // unrounded it would be (19.6, 40.4). The detour over (130, 125) must not affect the end
    // position.
    sendMouse(view, QEvent::MouseButtonPress, {100.4, 100.6});
    EXPECT_TRUE(view.dragging);
    sendMouse(view, QEvent::MouseMove, {130, 125});
    sendMouse(view, QEvent::MouseMove, {120, 141});
    sendMouse(view, QEvent::MouseButtonRelease, {120, 141});
    EXPECT_FALSE(view.dragging);
    EXPECT_FALSE(view.fitMode);
    EXPECT_NEAR(view.offset.x() - start.x(), 20, 1e-9);
    EXPECT_NEAR(view.offset.y() - start.y(), 40, 1e-9);

    // Panning ended fit mode, so this resize keeps the scale until the double click fits the image
    // again.
    view.resize(900, 650);
    EXPECT_EQ(view.scale, refitted);
    sendMouse(view, QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_NEAR(view.scale, Lp::fitScale({900, 650}, {2000, 1414}), 1e-12);
}

TEST_F(ViewTest, RightButtonDoesNotPan)
{
    // With an image present, the missing drag can only be due to the button.
    view.pixmap = solidPixmap(200, 100);
    sendMouse(view, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    EXPECT_FALSE(view.dragging);
}

// Compares the width on screen with the page's real width: 2000 * 0.5 / 96 = 10.42 inches against
// 595.276 / 72 = 8.27 gives 126%. The third row comes to exactly 12.5, which rounding to even
// would turn into 12.
TEST(ZoomLabel, Table)
{
    struct Row {
        const char* name;
        int imageWidth;
        double scale;
        double dpi;
        double pageWidthPt;
        QString expected;
    } rows[] = {
        {"A4 at half scale, 96 DPI", 2000, 0.5, 96, 595.276, QStringLiteral("126%")},
        {"A4 small, one decimal below 10", 2000, 0.03, 96, 595.276, QStringLiteral("7.6%")},
        {"halves round upwards", 1, 0.125, 72, 1, QStringLiteral("13%")},
        {"physical size", 1000, 1.0, 144, 500, QStringLiteral("100%")},
        {"no image width", 0, 1.0, 96, 595.276, QString()},
        {"no page width", 2000, 1.0, 96, 0, QString()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lp::zoomLabelText(row.imageWidth, row.scale, row.dpi, row.pageWidthPt), row.expected) << row.name;
}

TEST_F(ViewTest, PaintsBackgroundShadowImageAndMessage)
{
    view.resize(400, 300);
    view.pixmap = solidPixmap(100, 100, Qt::red);
    // The scale becomes 268 / 100 = 2.68 and the image covers 66 to 334 across and 16 to 284 down,
    // so (2, 2) is background and (200, 150) the image's centre.
    view.fitToWindow();
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(90, 94, 102));
    EXPECT_EQ(shot.pixelColor(200, 150), QColor(Qt::red));
    // The shadow darkens the background just right of and below the image.
    const QPoint shadow(int(view.offset.x() + 100 * view.scale + 1), int(view.offset.y() + 100 * view.scale + 1));
    EXPECT_LT(shot.pixelColor(shadow).red(), 90);

    view.message = QStringLiteral("正在生成预览… 0 秒");
    shot = view.grab().toImage();
    EXPECT_NE(shot.pixelColor(200, 150), QColor(Qt::red)) << "the message box covers the image centre";
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(90, 94, 102));
}

// The box is half the view less 12 pixels each way, and the picture sits 12 pixels from the top
// and right edges: 1000 - 12 - 488 = 500. A view 20 wide would leave 10 - 12, below zero, and
// gives an empty rectangle.
TEST(ThumbnailRect, Table)
{
    struct Row {
        const char* name;
        QSizeF view, picture;
        QRectF expected;
    } rows[] = {
        // Box 488 x 338: the width limits, so 256 x 128 grows to 488 x 244.
        {"wide picture, wide view", {1000, 700}, {256, 128}, {500, 12, 488, 244}},
        // Box 188 x 288: the width limits again, 200 x 256 shrinks to 188 x 240.64.
        {"tall picture, tall view", {400, 600}, {200, 256}, {200, 12, 188, 240.64}},
        {"view too small", {20, 300}, {256, 128}, {}},
        {"empty picture", {1000, 700}, {0, 128}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lp::thumbnailRect(row.view, row.picture), row.expected) << row.name;
}

TEST_F(ViewTest, PaintsTheThumbnailInTheCornerUnderTheMessage)
{
    view.resize(400, 300);
    view.pixmap = solidPixmap(100, 100, Qt::red);
    view.fitToWindow();
    view.thumbnail = solidPixmap(64, 32, Qt::blue);
    // Works out to 188 x 94 at (200, 12), so its centre lies over the red image and the blue must
    // be painted on top of it.
    const QRectF corner = Lp::thumbnailRect(QSizeF(view.size()), QSizeF(64, 32));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(corner.center().toPoint()), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(5, 295), QColor(90, 94, 102)) << "the rest of the view is untouched";

    // A null pixmap removes the thumbnail again.
    view.thumbnail = QPixmap();
    shot = view.grab().toImage();
    EXPECT_NE(shot.pixelColor(corner.center().toPoint()), QColor(Qt::blue));
}

} // namespace
