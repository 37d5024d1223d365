#include "ui/PreflightPanel.h"

#include "ui/ImageView.h"
#include "ui/MainWin.h"
#include "ui/Settings.h"

#include <QBoxLayout>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTransform>
#include <QTreeWidget>

#include <memory>

namespace Lp {

namespace {

constexpr double kMmPerPoint = 25.4 / 72;
// Room for a finding's first words beside a page on a 1366-pixel screen.
constexpr int kPanelMinWidth = 320;
const QString panelTitle = QStringLiteral("印前检查");
const QString trimButtonText = QStringLiteral("裁切线");
// Short enough for the panel's narrowest width; the reason in its tooltip.
const QString noReportText = QStringLiteral("这一页没有印前检查结果");
const QString noReportReason =
    QStringLiteral("印前检查靠快速模式的读取器，它读不了这个文件（加了密码，或有精确模式能修复的损坏）");
const QString panelKey = QStringLiteral("PreflightPanel");
const QString trimKey = QStringLiteral("TrimLines");
const QColor trimColour(0, 160, 80);
const QColor bleedColour(0, 120, 220);
const QColor selectionColour(230, 30, 30);
constexpr int findingRole = Qt::UserRole;
constexpr int itemRole = Qt::UserRole + 1;
constexpr Preflight::Severity severities[] = {Preflight::Severity::Error, Preflight::Severity::Warning,
                                              Preflight::Severity::Info};

// The box the page is shown in, in page points, as the renderers choose it.
QRectF shownBox(const Preflight::Report& r)
{
    if (!r.crop.isNull())
        return r.crop;
    if (!r.media.isNull())
        return r.media;
    return QRectF(0, 0, 612, 792);
}

// From page space to a picture of the shown page of the given size, turned
// as the page's Rotate turns it (clockwise), with y downwards.
QTransform toPicture(const Preflight::Report& r, QSizeF picture)
{
    const QRectF page = shownBox(r);
    if (page.width() <= 0 || page.height() <= 0)
        return QTransform(0, 0, 0, 0, 0, 0);
    // w and h: the picture's sides before the turn.
    const int turns = ((r.quarterTurns % 4) + 4) % 4;
    const double w = turns % 2 ? picture.height() : picture.width();
    const double h = turns % 2 ? picture.width() : picture.height();
    const QTransform upright(w / page.width(), 0, 0, -h / page.height(), -w / page.width() * page.left(),
                             h / page.height() * page.bottom());
    const QTransform turned[] = {QTransform(), QTransform(0, 1, -1, 0, h, 0), QTransform(-1, 0, 0, -1, w, h),
                                 QTransform(0, -1, 1, 0, 0, w)};
    return upright * turned[turns];
}

// The layout of the window that holds widget, searched through nested layouts.
QBoxLayout* layoutHolding(QLayout* layout, QWidget* widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* inner = layoutHolding(layout->itemAt(i)->layout(), widget))
            return inner;
    }
    return nullptr;
}

QString valueText(const QString& key, double value)
{
    if (key == QLatin1String("ppi"))
        return QStringLiteral("%1 ppi").arg(value);
    if (key == QLatin1String("widthPt"))
        return QStringLiteral("%1 pt").arg(QString::number(value, 'f', 2));
    if (key == QLatin1String("inkPercent"))
        return QStringLiteral("%1%").arg(value);
    if (key == QLatin1String("bleedMm"))
        return QStringLiteral("%1 mm").arg(QString::number(value, 'f', 1));
    return QString();
}

// One place: what it holds, and where, measured from the page's top left corner.
QString itemText(const Preflight::Report& r, const Preflight::Finding& f, const Preflight::Item& item)
{
    QStringList parts;
    if (!item.label.isEmpty())
        parts << item.label;
    const QString value = valueText(f.valueKey, item.value);
    if (!value.isEmpty())
        parts << value;
    if (item.bboxPt.isNull()) {
        parts << QStringLiteral("位置不明");
    } else {
        // As the page is seen: turned by its Rotate.
        const QSizeF page = shownBox(r).size() * kMmPerPoint;
        const QRectF b = toPicture(r, r.quarterTurns % 2 ? page.transposed() : page).mapRect(item.bboxPt);
        parts << QStringLiteral("距左 %1 mm，距上 %2 mm，%3 × %4 mm")
                     .arg(QString::number(b.left(), 'f', 1), QString::number(b.top(), 'f', 1),
                          QString::number(b.width(), 'f', 1), QString::number(b.height(), 'f', 1));
    }
    return parts.join(QStringLiteral("　"));
}

// pageShown: a page is on display, whether or not it has a report.
void fillTree(PreflightPanel& panel, bool pageShown)
{
    QTreeWidget& tree = *panel.tree;
    tree.clear();
    if (!panel.report) {
        // The exact renderer opened a file the fast reader cannot (a password,
        // damage it repairs): an empty panel would read as a clean page.
        if (pageShown) {
            auto* row = new QTreeWidgetItem(&tree, QStringList(noReportText));
            row->setToolTip(0, noReportReason);
        }
        return;
    }
    const Preflight::Report& r = *panel.report;
    if (r.findings.empty()) {
        new QTreeWidgetItem(&tree, QStringList(QStringLiteral("没有发现问题")));
        return;
    }
    for (Preflight::Severity severity : severities) {
        const int n = r.countOf(severity);
        if (n == 0)
            continue;
        auto* group = new QTreeWidgetItem(
            &tree, QStringList(QStringLiteral("%1（%2）").arg(Preflight::severityText(severity)).arg(n)));
        group->setData(0, findingRole, -1);
        group->setFlags(Qt::ItemIsEnabled);
        for (size_t i = 0; i < r.findings.size(); ++i) {
            const Preflight::Finding& f = r.findings[i];
            if (f.severity != severity)
                continue;
            auto* row = new QTreeWidgetItem(group, QStringList(f.text));
            row->setToolTip(0, f.text);
            row->setData(0, findingRole, int(i));
            row->setData(0, itemRole, -1);
            for (size_t j = 0; j < f.items.size(); ++j) {
                auto* place = new QTreeWidgetItem(row, QStringList(itemText(r, f, f.items[j])));
                place->setData(0, findingRole, int(i));
                place->setData(0, itemRole, int(j));
            }
            const long long unlisted = f.count - static_cast<long long>(f.items.size());
            if (unlisted > 0 && !f.items.empty()) {
                auto* more = new QTreeWidgetItem(row, QStringList(QStringLiteral("另有 %1 处未列出").arg(unlisted)));
                more->setFlags(Qt::ItemIsEnabled);
            }
        }
        group->setExpanded(true);
    }
}

// The trim and bleed boxes the page gives, then the selection.
void updateOutlines(MainWin& win, const std::vector<QRectF>& selected)
{
    PreflightPanel& panel = *win.preflightPanel;
    std::vector<Outline>& outlines = win.view->outlines;
    outlines.clear();
    if (panel.report && panel.trimButton->isChecked()) {
        const Preflight::Report& r = *panel.report;
        if (!r.bleed.isNull())
            outlines.push_back({pagePixels(r, panel.imageSize, r.bleed), bleedColour, false});
        if (!r.trim.isNull())
            outlines.push_back({pagePixels(r, panel.imageSize, r.trim), trimColour, false});
    }
    for (const QRectF& box : selected)
        outlines.push_back({box, selectionColour, true});
    win.view->update();
}

void savePanelState(bool shown)
{
    openSettings()->setValue(panelKey, shown);
}

} // namespace

QString preflightSummary(const Preflight::Report& report)
{
    return QStringLiteral("　｜　印前：%1 错误，%2 警告")
        .arg(report.countOf(Preflight::Severity::Error))
        .arg(report.countOf(Preflight::Severity::Warning));
}

QRectF pagePixels(const Preflight::Report& report, QSize image, const QRectF& boxPt)
{
    return toPicture(report, QSizeF(image)).mapRect(boxPt);
}

void addPreflightPanel(MainWin& win)
{
    win.preflightPanel = std::make_unique<PreflightPanel>();
    PreflightPanel& panel = *win.preflightPanel;
    panel.frame = new QMainWindow(&win);
    panel.frame->setWindowFlags(Qt::Widget);
    if (QBoxLayout* column = layoutHolding(win.layout(), win.view)) {
        delete column->replaceWidget(win.view, panel.frame);
    }
    panel.frame->setCentralWidget(win.view);

    panel.dock = new QDockWidget(panelTitle, panel.frame);
    panel.dock->setObjectName(QStringLiteral("preflight"));
    panel.dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // Shown and hidden only by its button, so that the button and the kept
    // setting always say what the dock does.
    panel.dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    panel.tree = new QTreeWidget(panel.dock);
    panel.tree->setHeaderHidden(true);
    // Findings are a line of text each: the column takes the longest, and
    // the panel scrolls sideways to it.
    panel.tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    panel.tree->header()->setStretchLastSection(false);
    panel.tree->setMinimumWidth(kPanelMinWidth);
    panel.dock->setWidget(panel.tree);
    panel.frame->addDockWidget(Qt::RightDockWidgetArea, panel.dock);

    panel.panelButton = new QPushButton(panelTitle, &win);
    panel.panelButton->setCheckable(true);
    panel.trimButton = new QPushButton(trimButtonText, &win);
    panel.trimButton->setCheckable(true);
    panel.trimButton->setToolTip(QStringLiteral("在页面上画出成品尺寸（绿）和出血（蓝）的线"));
    // Beside the status line, whose summary the panel explains; the line
    // wraps to give them room, where the rows above are already as wide as
    // a window sharing a small screen may be.
    if (QBoxLayout* column = layoutHolding(win.layout(), win.statusLabel)) {
        auto* statusRow = new QWidget(&win);
        auto* row = new QHBoxLayout(statusRow);
        row->setContentsMargins(0, 0, 10, 0);
        row->setSpacing(8);
        delete column->replaceWidget(win.statusLabel, statusRow);
        row->addWidget(win.statusLabel, 1);
        row->addWidget(panel.panelButton);
        row->addWidget(panel.trimButton);
    }

    const std::unique_ptr<QSettings> settings = openSettings();
    const bool shown = settings->value(panelKey, false).toBool();
    panel.dock->setVisible(shown);
    panel.panelButton->setChecked(shown);
    panel.trimButton->setChecked(settings->value(trimKey, false).toBool());

    MainWin* w = &win;
    QObject::connect(panel.panelButton, &QPushButton::clicked, w, [w](bool checked) {
        w->preflightPanel->dock->setVisible(checked);
        savePanelState(checked);
    });
    QObject::connect(panel.trimButton, &QPushButton::toggled, w, [w](bool checked) {
        openSettings()->setValue(trimKey, checked);
        outlineSelection(*w);
    });
    QObject::connect(panel.tree, &QTreeWidget::itemSelectionChanged, w, [w] { outlineSelection(*w); });
}

void showPreflight(MainWin& win, const RenderResult& result)
{
    PreflightPanel& panel = *win.preflightPanel;
    panel.report = result.ok ? result.preflight : nullptr;
    panel.imageSize = result.image.size();
    {
        const QSignalBlocker blocker(panel.tree);
        fillTree(panel, result.ok);
    }
    updateOutlines(win, {});
    // Opened for an error without changing what the user chose to keep.
    if (panel.report && panel.report->countOf(Preflight::Severity::Error) > 0) {
        panel.dock->show();
        const QSignalBlocker blocker(panel.panelButton);
        panel.panelButton->setChecked(true);
    }
}

void outlineSelection(MainWin& win)
{
    PreflightPanel& panel = *win.preflightPanel;
    std::vector<QRectF> boxes;
    const QList<QTreeWidgetItem*> selected = panel.tree->selectedItems();
    if (panel.report && !selected.isEmpty()) {
        const QTreeWidgetItem* row = selected.first();
        const int finding = row->data(0, findingRole).isValid() ? row->data(0, findingRole).toInt() : -1;
        const int item = row->data(0, itemRole).isValid() ? row->data(0, itemRole).toInt() : -1;
        if (finding >= 0 && size_t(finding) < panel.report->findings.size()) {
            const Preflight::Finding& f = panel.report->findings[size_t(finding)];
            for (size_t j = 0; j < f.items.size(); ++j) {
                if ((item < 0 || size_t(item) == j) && !f.items[j].bboxPt.isNull())
                    boxes.push_back(pagePixels(*panel.report, panel.imageSize, f.items[j].bboxPt));
            }
        }
    }
    updateOutlines(win, boxes);
    if (!boxes.empty())
        win.view->bringIntoView(boxes.front());
}

} // namespace Lp
