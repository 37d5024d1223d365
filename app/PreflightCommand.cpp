/*
 * Turns the preflight of a document's first page into indented JSON and sends it to a file or to
 * standard output. The command takes both paths from the arguments, runs the preflight and hands
 * the result to preflightJson, which has reportJson build the page object and then adds the file
 * name and, on failure, the error. Lengths, resolutions and item values go through one rounding
 * helper, so they have the same form throughout.
 */
#include "app/PreflightCommand.h"

#include "app/RenderCommand.h"
#include "render/RenderFast.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace {

// Points to the hundredth are finer than any press registers. Divided by a
// power of ten, not multiplied by a step, so 22.33 is written 22.33.
double rounded(double v, double perUnit = 100)
{
    // JSON has no infinity or NaN, so such a value is written as 0. With perUnit 100, 22.333
    // becomes 2233 / 100 = 22.33; with 10, 299.96 becomes 3000 / 10 = 300.
    return std::isfinite(v) ? std::round(v * perUnit) / perUnit : 0;
}

QJsonValue boxJson(const QRectF& box)
{
    // Null here means that width and height are both zero; a box with just one zero side, such as
    // a hairline, is still written.
    if (box.isNull())
        return QJsonValue(QJsonValue::Null);
    // Corners, not a size: a box at 10, 20 that is 30 wide and 40 high gives [10, 20, 40, 60].
    return QJsonArray{rounded(box.left()), rounded(box.top()), rounded(box.right()), rounded(box.bottom())};
}

QJsonObject reportJson(const Preflight::Report& r)
{
    QJsonArray images;
    for (const Preflight::Image& image : r.images) {
        images.append(QJsonObject{
            {QStringLiteral("widthPx"), image.widthPx},
            {QStringLiteral("heightPx"), image.heightPx},
            {QStringLiteral("ppi"), rounded(image.ppi(), 10)},
            {QStringLiteral("ppiX"), rounded(image.ppiX, 10)},
            {QStringLiteral("ppiY"), rounded(image.ppiY, 10)},
            {QStringLiteral("colorSpace"), image.colorSpace},
            {QStringLiteral("bitsPerComponent"), image.bitsPerComponent},
            {QStringLiteral("bboxPt"), boxJson(image.bboxPt)},
            {QStringLiteral("inline"), image.inlineImage},
            {QStringLiteral("object"), image.object},
        });
    }
    QJsonArray fonts;
    for (const Preflight::Font& font : r.fonts)
        fonts.append(QJsonObject{{QStringLiteral("name"), font.name},
                                 {QStringLiteral("type"), font.type},
                                 {QStringLiteral("embedded"), font.embedded}});
    QJsonArray findings;
    for (const Preflight::Finding& f : r.findings) {
        QJsonArray items;
        for (const Preflight::Item& item : f.items) {
            QJsonObject o{{QStringLiteral("bboxPt"), boxJson(item.bboxPt)}};
            // The finding names the key for its items' values; with an empty key the value is left
            // out, not written as 0.
            if (!f.valueKey.isEmpty())
                o.insert(f.valueKey, rounded(item.value));
            if (!item.label.isEmpty())
                o.insert(QStringLiteral("name"), item.label);
            items.append(o);
        }
        findings.append(QJsonObject{
            {QStringLiteral("kind"), f.kind},
            {QStringLiteral("severity"), Preflight::severityKey(f.severity)},
            {QStringLiteral("text"), f.text},
            {QStringLiteral("count"), double(f.count)},
            {QStringLiteral("items"), items},
        });
    }
    // The page index counts from 0 and the JSON from 1, so index 0 is written as 1.
    return QJsonObject{
        {QStringLiteral("page"), r.page + 1},
        {QStringLiteral("pageSizePt"), QJsonArray{rounded(r.pageWidthPt), rounded(r.pageHeightPt)}},
        {QStringLiteral("boxes"), QJsonObject{{QStringLiteral("media"), boxJson(r.media)},
                                              {QStringLiteral("crop"), boxJson(r.crop)},
                                              {QStringLiteral("trim"), boxJson(r.trim)},
                                              {QStringLiteral("bleed"), boxJson(r.bleed)}}},
        {QStringLiteral("images"), images},
        {QStringLiteral("imagesOmitted"), double(r.imagesOmitted)},
        {QStringLiteral("fonts"), fonts},
        {QStringLiteral("spotColors"), QJsonArray::fromStringList(r.spotColors)},
        {QStringLiteral("findings"), findings},
        {QStringLiteral("errors"), r.countOf(Preflight::Severity::Error)},
        {QStringLiteral("warnings"), r.countOf(Preflight::Severity::Warning)},
        {QStringLiteral("complete"), r.complete},
    };
}

} // namespace

QByteArray preflightJson(const RenderResult& result, const QString& file)
{
    QJsonObject out = result.preflight ? reportJson(*result.preflight) : QJsonObject();
    out.insert(QStringLiteral("file"), file);
    // A result may hold a report and still not be ok; then the page's facts and the error are both
    // written. On success the key is absent.
    if (!result.ok || !result.preflight)
        out.insert(QStringLiteral("error"), result.error);
    return QJsonDocument(out).toJson(QJsonDocument::Indented);
}

int runPreflightCommand(const QStringList& arguments)
{
    const QString input = argumentAfter(arguments, QStringLiteral("--preflight"), 1);
    const QString output = argumentAfter(arguments, QStringLiteral("--preflight"), 2);
    const std::wstring path = QDir::toNativeSeparators(input).toStdWString();
    const RenderResult result = LpPdf::preflightFast(path, 0);
    const QByteArray json = preflightJson(result, input);
    if (output.isEmpty()) {
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        // The caller passes the exit code to endProcess, which does not flush stdio, so JSON still
        // in the buffer would be lost without this.
        std::fflush(stdout);
    } else {
        // Local to this block, so its destructor closes the file before the process is ended
        // without running destructors.
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
            return 1;
    }
    // The JSON is written even when the page could not be read, so a caller that gets 1 may still
    // find the error in it.
    return result.ok && result.preflight ? 0 : 1;
}
