#include "exact/RenderExact.h"

RenderResult renderExact(const std::wstring&, int, int)
{
    RenderResult result;
    result.error = QStringLiteral("这台电脑上没有系统 PDF 组件（需要 Windows 8.1 及以上），请用「快速」模式。");
    return result;
}
