// Every colour space, function and shading in the real files of the shared
// corpus: built and evaluated without a crash, spot colours keep their tint
// transform, and no ink gives white.

#include "paint/ColorSpace.h"
#include "paint/Function.h"
#include "paint/Shading.h"
#include "pdf/PdfDoc.h"
#include "pdf/PdfFile.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(LP_CORPUS_DIR)) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && (name.rfind(".ai") == name.size() - 3 || name.rfind(".pdf") == name.size() - 4))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isSpotSpace(const PdfObject& obj)
{
    return obj.kind == Array && obj.items.size() >= 4 &&
           (obj.items[0].isName("Separation") || obj.items[0].isName("DeviceN"));
}

struct Tally {
    int functions = 0;
    int spotSpaces = 0;
    int shadings = 0;
    int cmykSpots = 0;
};

void check(const std::string& where, PdfDoc& doc, const PdfObject& obj, Tally& tally)
{
    if (obj.kind == Dict && obj.get("FunctionType")) {
        ++tally.functions;
        const FuncPtr f = makeFunction(&doc, &obj, 0);
        EXPECT_TRUE(f) << where << ": function unusable";
        if (f) {
            for (double x : {0.0, 0.5, 1.0}) {
                double in[kMaxColorComponents];
                std::fill(std::begin(in), std::end(in), x);
                double out[kMaxColorComponents] = {};
                evalFunction(*f, in, kMaxColorComponents, out, kMaxColorComponents);
            }
        }
    }
    if (obj.kind == Dict && obj.get("ShadingType")) {
        ++tally.shadings;
        const QColor c = shadingColor(&doc, &obj);
        EXPECT_TRUE(c.alpha() == 0 || c.alpha() == 255) << where;
    }
    if (isSpotSpace(obj)) {
        ++tally.spotSpaces;
        const CSPtr cs = makeColorSpace(&doc, &obj, nullptr, 0);
        ASSERT_EQ(cs->spaceKind, ColorKind::Separation) << where;
        if (cs->isNone)
            return;
        EXPECT_TRUE(cs->tintTransform) << where << ": tint transform unusable";
        const double none[kMaxColorComponents] = {};
        const QColor paper = toColor(*cs, none);
        // Only a CMYK alternate is sure to read no ink as paper white; Lab and
        // calibrated alternates count as RGB here and may not.
        if (cs->base && cs->base->spaceKind == ColorKind::Cmyk) {
            ++tally.cmykSpots;
            EXPECT_GE(std::min({paper.red(), paper.green(), paper.blue()}), 250) << where << ": no ink is not white";
        }
        double full[kMaxColorComponents];
        std::fill(std::begin(full), std::end(full), 1.0);
        toColor(*cs, full);
    }
}

// Spaces and functions often sit directly inside resource and shading
// dictionaries, so the direct members are looked at too.
void walk(const std::string& where, PdfDoc& doc, const PdfObject& obj, Tally& tally, int depth)
{
    check(where, doc, obj, tally);
    if (depth < 16 && (obj.kind == Dict || obj.kind == Array))
        for (const PdfObject& item : obj.items)
            walk(where, doc, item, tally, depth + 1);
}

void examine(const std::string& name, PdfDoc& doc, Tally& tally)
{
    for (size_t num = 1; num < doc.xref.size(); ++num) {
        if (doc.xref[num].type == 0)
            continue;
        if (const PdfObject* obj = doc.getObject(static_cast<int32_t>(num)))
            walk(name + " object " + std::to_string(num), doc, *obj, tally, 0);
    }
}

} // namespace

TEST(ColourCorpus, EverySpaceFunctionAndShading)
{
    const std::vector<std::string> files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << LP_CORPUS_DIR;
    Tally tally;
    for (const std::string& name : files) {
        PdfFile file;
        if (!openPdfFile(std::string(LP_CORPUS_DIR) + "/" + name, file))
            continue;
        PdfDoc doc(&file);
        std::string error;
        if (!doc.open(error) || doc.encrypted)
            continue;
        examine(name, doc, tally);
    }
    // The corpus holds gradients and spot colours; finding none means the
    // scan itself went wrong.
    EXPECT_GT(tally.functions, 0);
    EXPECT_GT(tally.spotSpaces, 0);
    EXPECT_GT(tally.shadings, 0);
    EXPECT_GT(tally.cmykSpots, 0);
    std::printf("functions %d, spot spaces %d (over CMYK %d), shadings %d\n", tally.functions, tally.spotSpaces,
                tally.cmykSpots, tally.shadings);
}
