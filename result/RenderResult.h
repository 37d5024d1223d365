#pragma once
// The outcome of one page render, shared by both renderers, the render
// command and the window.

#include <QImage>
#include <QString>

struct RenderResult {
    bool ok = false;
    QString error;
    QString note;
    int pageCount = 0;
    double pageWidthPt = 0;
    double pageHeightPt = 0;
    QImage image;
    int imageCount = 0;
    int textCount = 0;
    bool textOnly = false;
};
