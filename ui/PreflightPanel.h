#pragma once
// The preflight panel 「印前检查」 beside the view: the page's findings grouped
// by severity, each expanding to its places, which are outlined on the page
// when selected; the status line's summary; the 「裁切线」 toggle that draws
// the trim and bleed boxes over the page.

#include "result/Preflight.h"
#include "result/RenderResult.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QDockWidget;
class QMainWindow;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Lp {

class MainWin;

// "　｜　印前：N 错误，M 警告"
QString preflightSummary(const Preflight::Report& report);

// Where a box in page points lies on the page's image (its pixels), for an
// image of the given size showing the report's page.
QRectF pagePixels(const Preflight::Report& report, QSize image, const QRectF& boxPt);

struct PreflightPanel {
    // The view and the dock live in a frame of their own, so the panel can
    // be moved to either side or floated.
    QMainWindow* frame = nullptr;
    QDockWidget* dock = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* panelButton = nullptr;
    QPushButton* trimButton = nullptr;
    std::shared_ptr<const Preflight::Report> report;
    QSize imageSize;
};

// Builds the panel and its two buttons into the window, as the settings left them.
void addPreflightPanel(MainWin& win);
// Shows a result's preflight (or clears the panel when it has none).
void showPreflight(MainWin& win, const RenderResult& result);
// Outlines the places of the selected row: a finding's, or one place.
void outlineSelection(MainWin& win);

} // namespace Lp
