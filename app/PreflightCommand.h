#pragma once
// The preflight command: the checks of one page as JSON, for other programs.

#include "result/RenderResult.h"

#include <QByteArray>
#include <QStringList>

// The report as UTF-8 JSON: the page's facts and findings when result holds
// a preflight, else the file and the error.
QByteArray preflightJson(const RenderResult& result, const QString& file);

// "--preflight IN [OUT.json]": preflights page 1 of IN and writes the JSON to
// OUT.json, or to standard output without it. Returns the exit code: 0 when
// page 1 could be read.
int runPreflightCommand(const QStringList& arguments);
