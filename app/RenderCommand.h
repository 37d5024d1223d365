#pragma once

#include <QString>
#include <QStringList>

// The argument n places after the first argument equal to key; empty when absent.
QString argumentAfter(const QStringList& arguments, const QString& key, int n);

// The file the window opens at start: the value after "--file", or else the
// first argument that is neither an option nor an option's value, as file
// managers and "open with" pass it ("lumaproof FILE").
QString windowFileArgument(const QStringList& arguments);

// Renders the first page of the file named after "--render" to a PNG and writes
// the report beside it. Returns the process exit code: 0 when the page was rendered.
int runRenderCommand(const QStringList& arguments);
