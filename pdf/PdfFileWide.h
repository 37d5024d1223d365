#pragma once
// Opening the input file by the wide path the renderers are given (UTF-16 on
// Windows, UTF-32 elsewhere); the platform's file reader converts it once.

#include "pdf/PdfFile.h"

#include <string>

namespace LpPdf {

// On Windows the byte-string openPdfFile takes UTF-8.
bool openPdfFile(const std::wstring& path, PdfFile& file);

} // namespace LpPdf
