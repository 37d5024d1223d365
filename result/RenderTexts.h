#pragma once
// Failure texts that both renderers show. They are the user's words for the
// same situation, so they live once, here, whichever renderer meets it.

#include <QString>

namespace RenderTexts {

inline QString zeroPages() { return QStringLiteral("这个文件里一页内容都没有。"); }
inline QString unreadableSize() { return QStringLiteral("这一页的尺寸读不出来。"); }
inline QString readError() { return QStringLiteral("读这个文件时出错。"); }

} // namespace RenderTexts
