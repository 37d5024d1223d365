#pragma once

#include <QString>
#include <QStringList>

// The argument n places after the first argument equal to key; empty when absent.
QString argumentAfter(const QStringList& arguments, const QString& key, int n);

// Renders the first page of the file named after "--render" to a PNG and writes
// the report beside it. Returns the process exit code: 0 when the page was rendered.
int runRenderCommand(const QStringList& arguments);
