/*
 * Ties the window's keys and the view's right-click menu to the actions behind them. Most
 * shortcuts click an existing button, while paging, closing, saving and copying call their
 * functions directly. The save and copy actions are shared between their shortcuts and the menu,
 * so their enabled state affects both. The buttons, the page chooser and the view must exist
 * before addShortcuts runs, as it uses their pointers at once.
 */
#include "ui/Shortcuts.h"

#include "ui/ImageView.h"
#include "ui/MainWin.h"
#include "ui/PageExport.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>

#include <functional>

namespace Lp {

namespace {

QAction* addAction(MainWin& win, const QString& text, const QList<QKeySequence>& keys, std::function<void()> run)
{
    auto* action = new QAction(text, &win);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &win, [run = std::move(run)] { run(); });
    // Having the window as parent is not enough: a shortcut works only once its action is added to
    // a widget.
    win.addAction(action);
    return action;
}

void showViewMenu(MainWin& win, QAction* save, QAction* copy, const QPoint& at)
{
    const bool hasImage = !win.view->pixmap.isNull();
    QMenu menu(&win);
    menu.addAction(save);
    menu.addAction(copy);
    // Disabled only while the menu is open: a disabled action would also
    // swallow its shortcut once an image arrives.
    save->setEnabled(hasImage);
    copy->setEnabled(hasImage);
    // Blocks until the menu closes, so the two actions are enabled again only after that.
    menu.exec(win.view->mapToGlobal(at));
    save->setEnabled(true);
    copy->setEnabled(true);
}

} // namespace

void stepPage(MainWin& win, int step)
{
    if (win.pageCombo->isHidden())
        return;
    // With three pages and index 2, a step of 1 gives 3, which is not below the count, so nothing
    // moves. An empty chooser is at -1 and stops here as well.
    const int index = win.pageCombo->currentIndex() + step;
    if (index < 0 || index >= win.pageCombo->count())
        return;
    win.pageCombo->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt keeps for the user's own
    // choice, so it is emitted by hand for whatever listens to it.
    emit win.pageCombo->activated(index);
}

void addShortcuts(MainWin& win, const WindowButtons& buttons)
{
    // A click on a disabled button does nothing, so these shortcuts obey the button's state
    // without a check of their own.
    const auto click = [](QPushButton* button) { return [button] { button->click(); }; };
    addAction(win, QStringLiteral("打开文件…"), {QKeySequence(Qt::CTRL | Qt::Key_O)}, click(buttons.open));
    addAction(win, QStringLiteral("重新渲染"), {QKeySequence(Qt::Key_F5)}, click(win.rerenderButton));
    addAction(win, QStringLiteral("停止"), {QKeySequence(Qt::Key_Escape)}, click(win.stopButton));
    // Two keys, because on many keyboards the plus sign is Shift with the equals key.
    addAction(win, QStringLiteral("放大"), {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
              click(buttons.zoomIn));
    addAction(win, QStringLiteral("缩小"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, click(buttons.zoomOut));
    addAction(win, QStringLiteral("适合窗口"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, click(buttons.fit));
    addAction(win, QStringLiteral("下一页"), {QKeySequence(Qt::Key_PageDown)}, [&win] { stepPage(win, 1); });
    addAction(win, QStringLiteral("上一页"), {QKeySequence(Qt::Key_PageUp)}, [&win] { stepPage(win, -1); });
    addAction(win, QStringLiteral("关闭"), {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)},
              [&win] { win.close(); });
    QAction* save = addAction(win, QStringLiteral("保存为 PNG 图片…"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                              [&win] { saveShownPage(win); });
    // PathLabel claims Ctrl+C first while it has focus and part of a shortened path is selected.
    QAction* copy = addAction(win, QStringLiteral("复制图片"), {QKeySequence(Qt::CTRL | Qt::Key_C)},
                              [&win] { copyShownPage(win); });

    buttons.open->setToolTip(QStringLiteral("打开一个 AI 或 PDF 文件（Ctrl+O），也可以把文件拖到窗口里"));
    win.rerenderButton->setToolTip(QStringLiteral("按现在选的渲染方式和像素再画一遍（F5）"));
    buttons.fit->setToolTip(QStringLiteral("整页放进窗口（Ctrl+0）"));
    buttons.zoomOut->setToolTip(QStringLiteral("缩小（Ctrl+-）"));
    buttons.zoomIn->setToolTip(QStringLiteral("放大（Ctrl+=）"));
    win.pageCombo->setToolTip(QStringLiteral("换页：Page Down 下一页，Page Up 上一页"));

    // With this policy the view emits customContextMenuRequested, in its own coordinates, instead
    // of handling the event itself.
    win.view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(win.view, &QWidget::customContextMenuRequested, &win,
                     [&win, save, copy](const QPoint& at) { showViewMenu(win, save, copy, at); });
}

} // namespace Lp
