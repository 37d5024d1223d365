// The preflight panel beside the view: what a result's findings show, the
// outline of a selected finding on the page, the trim lines and the status line.
#include "ui/MainWin.h"
#include "ui/ImageView.h"
#include "ui/PreflightPanel.h"
#include "ui/Settings.h"
#include "UiTestApp.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

using Lp::MainWin;
using Preflight::Finding;
using Preflight::Severity;

using Lp::openSettings;

// A 200 x 100 pt page shown at 2 pixels per point, its CropBox offset from
// the origin as placed artwork often is: one error with two places, one warning.
RenderResult pageWithFindings(bool withError = true)
{
    RenderResult result;
    result.ok = true;
    result.pageCount = 1;
    result.pageWidthPt = 200;
    result.pageHeightPt = 100;
    result.image = QImage(400, 200, QImage::Format_RGB32);
    result.image.fill(Qt::white);
    auto report = std::make_shared<Preflight::Report>();
    report->media = QRectF(0, 0, 300, 300);
    report->crop = QRectF(50, 100, 200, 100);
    report->trim = QRectF(60, 110, 180, 80);
    Finding low{QStringLiteral("image-resolution"), withError ? Severity::Error : Severity::Warning,
                QStringLiteral("2 张图片分辨率低于 150 ppi"), 2, {}, QStringLiteral("ppi")};
    low.items.push_back({QRectF(70, 150, 40, 30), 90, {}});
    low.items.push_back({QRectF(200, 120, 20, 10), 120, {}});
    report->findings.push_back(low);
    Finding thin{QStringLiteral("hairline"), Severity::Warning, QStringLiteral("1 条线细于 0.25 pt"), 1, {},
                 QStringLiteral("widthPt")};
    thin.items.push_back({QRectF(60, 110, 100, 0.1), 0.1, {}});
    report->findings.push_back(thin);
    result.preflight = report;
    return result;
}

struct PanelTest : ::testing::Test {
    std::unique_ptr<MainWin> win;
    void SetUp() override
    {
        UiTest::app();
        openSettings()->clear();
        win = std::make_unique<MainWin>(QString());
        win->render = [](const std::wstring&, int, int, bool, const std::wstring&, const Lp::CancelCheck&) {
            return RenderResult();
        };
        win->resize(1200, 800);
        win->show();
    }
    Lp::PreflightPanel& panel() { return *win->preflightPanel; }
    QTreeWidgetItem* findingRow(int group, int row) { return panel().tree->topLevelItem(group)->child(row); }
    // The view's picture, with the pixel at a point of the page image.
    QRgb shownAt(const QImage& shot, QPointF pagePixel)
    {
        const ImageViewRef v = view();
        const QPointF at = v->offset + pagePixel * v->scale;
        return shot.pixel(at.toPoint());
    }
    using ImageViewRef = Lp::ImageView*;
    ImageViewRef view() { return win->view; }
};

TEST_F(PanelTest, FindingsGroupedBySeverityAndTheStatusLine)
{
    EXPECT_FALSE(panel().dock->isVisible());
    win->showResult(pageWithFindings(), false, 2000, false);
    EXPECT_TRUE(win->statusLabel->text().endsWith(QStringLiteral("　｜　印前：1 错误，1 警告")))
        << win->statusLabel->text().toStdString();
    // An error opens the panel, without changing the kept choice.
    EXPECT_TRUE(panel().dock->isVisible());
    EXPECT_TRUE(panel().panelButton->isChecked());
    EXPECT_FALSE(openSettings()->value(QStringLiteral("PreflightPanel"), false).toBool());
    ASSERT_EQ(panel().tree->topLevelItemCount(), 2);
    EXPECT_EQ(panel().tree->topLevelItem(0)->text(0), QStringLiteral("错误（1）"));
    EXPECT_EQ(panel().tree->topLevelItem(1)->text(0), QStringLiteral("警告（1）"));
    QTreeWidgetItem* error = findingRow(0, 0);
    EXPECT_EQ(error->text(0), QStringLiteral("2 张图片分辨率低于 150 ppi"));
    ASSERT_EQ(error->childCount(), 2);
    // Measured from the shown page's top left corner: 20 pt and 20 pt, 40 x 30 pt.
    EXPECT_EQ(error->child(0)->text(0), QStringLiteral("90 ppi　距左 7.1 mm，距上 7.1 mm，14.1 × 10.6 mm"));

    // Without an error the panel stays as the user left it; closing it is kept.
    panel().panelButton->click();
    EXPECT_FALSE(panel().dock->isVisible());
    EXPECT_FALSE(openSettings()->value(QStringLiteral("PreflightPanel"), true).toBool());
    win->showResult(pageWithFindings(false), false, 2000, false);
    EXPECT_FALSE(panel().dock->isVisible());
    EXPECT_TRUE(win->statusLabel->text().endsWith(QStringLiteral("印前：0 错误，2 警告")));
    panel().panelButton->click();
    EXPECT_TRUE(openSettings()->value(QStringLiteral("PreflightPanel"), false).toBool());
    MainWin next{QString()};
    EXPECT_TRUE(next.preflightPanel->panelButton->isChecked());
}

TEST_F(PanelTest, SelectingAFindingOutlinesItsPlacesOnThePage)
{
    win->showResult(pageWithFindings(), false, 2000, false);
    // The CropBox's top left corner (50, 200) is the image's (0, 0); 2 pixels a point.
    const QRectF first(40, 40, 80, 60);
    const QRectF second(300, 140, 40, 20);
    findingRow(0, 0)->setSelected(true);
    ASSERT_EQ(view()->outlines.size(), 2u);
    EXPECT_EQ(view()->outlines[0].box, first);
    EXPECT_EQ(view()->outlines[1].box, second);

    const QImage shot = view()->grab().toImage();
    const QRgb edge = shownAt(shot, first.topLeft() + QPointF(first.width() / 2, 0));
    EXPECT_GT(qRed(edge), 180);
    EXPECT_LT(qGreen(edge), 100);
    const QRgb inside = shownAt(shot, first.center());
    EXPECT_EQ(inside, qRgb(255, 255, 255));

    // One place alone, brought into view when the page is zoomed far in.
    findingRow(0, 0)->setSelected(false);
    view()->scale = 6;
    view()->offset = QPointF(0, 0);
    findingRow(0, 0)->child(1)->setSelected(true);
    ASSERT_EQ(view()->outlines.size(), 1u);
    EXPECT_EQ(view()->outlines[0].box, second);
    const QRectF onScreen(view()->offset + second.topLeft() * 6, second.size() * 6);
    EXPECT_TRUE(QRectF(view()->rect()).contains(onScreen));
    EXPECT_EQ(view()->scale, 6);
}

// A page with a Rotate is shown turned clockwise: a place in the page's top
// left corner moves with it, on the outline and in the words of its row.
TEST_F(PanelTest, PlacesFollowATurnedPage)
{
    struct Case {
        int turns;
        QSize image;
        QRectF outline;
    } cases[] = {
        {0, {400, 200}, {0, 0, 40, 40}},
        {1, {200, 400}, {160, 0, 40, 40}},
        {2, {400, 200}, {360, 160, 40, 40}},
        {3, {200, 400}, {0, 360, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        Preflight::Report report;
        report.crop = QRectF(0, 0, 200, 100);
        report.quarterTurns = c.turns;
        EXPECT_EQ(Lp::pagePixels(report, c.image, QRectF(0, 80, 20, 20)), c.outline);
    }
    RenderResult turned = pageWithFindings();
    auto report = std::make_shared<Preflight::Report>(*turned.preflight);
    report->quarterTurns = 1;
    turned.preflight = report;
    turned.image = QImage(200, 400, QImage::Format_RGB32);
    win->showResult(turned, false, 2000, false);
    // 40 x 30 pt, 20 pt from the page's left and top edges; turned, the top
    // edge is the right one of a picture 100 pt wide: 50 pt from its left.
    EXPECT_EQ(findingRow(0, 0)->child(0)->text(0), QStringLiteral("90 ppi　距左 17.6 mm，距上 7.1 mm，10.6 × 14.1 mm"));
}

TEST_F(PanelTest, TrimLinesFollowTheToggleInEitherMode)
{
    win->showResult(pageWithFindings(), true, 2000, false);
    EXPECT_TRUE(view()->outlines.empty());
    panel().trimButton->click();
    ASSERT_EQ(view()->outlines.size(), 1u);
    EXPECT_EQ(view()->outlines[0].box, QRectF(20, 20, 360, 160));
    EXPECT_TRUE(openSettings()->value(QStringLiteral("TrimLines"), false).toBool());
    // A page shown without a report (the fast reader could not read the
    // file) says so instead of passing for a clean page.
    RenderResult unchecked = pageWithFindings();
    unchecked.preflight = nullptr;
    win->showResult(unchecked, true, 2000, false);
    EXPECT_TRUE(view()->outlines.empty());
    ASSERT_EQ(panel().tree->topLevelItemCount(), 1);
    EXPECT_TRUE(panel().tree->topLevelItem(0)->text(0).startsWith(QStringLiteral("这一页没有印前检查")));
    EXPECT_FALSE(win->statusLabel->text().contains(QStringLiteral("印前")));
    // A failed render leaves nothing to draw over.
    RenderResult failed;
    failed.error = QStringLiteral("打不开文件（可能被占用或已移动）。");
    win->showResult(failed, true, 2000, false);
    EXPECT_TRUE(view()->outlines.empty());
    EXPECT_EQ(panel().tree->topLevelItemCount(), 0);
}

} // namespace
