#pragma once
// The open file's path in the top row. Customer folders run hundreds of
// characters deep, so the label never asks for the width of the whole path:
// it shows the path shortened in the middle to the width it gets, with the
// whole path in its tooltip, and copying takes the whole path.

#include <QLabel>
#include <QString>

namespace Lp {

class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return fullPath; }
    // The path as shown: whole when it fits, otherwise with "…" in the middle.
    bool isElided() const { return text() != fullPath; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void copyPath();

    QString fullPath;
};

} // namespace Lp
