// Everything the front end makes from a varied corpus (the CommonMark examples one by one, the
// golden document, generated documents of every content family and the raw-HTML edge cases),
// with each set of switches the callers pass, compared with digests recorded in
// tests/fixtures/markdown/front/recorded-digests.txt. The passes are rewritten for speed now and
// then; this keeps their output byte for byte. Run with VELTO_UPDATE_GOLDEN=1 to record the
// current output instead (only when a change of output is intended).
#include "markdown/front/QMRMarkdownParser.h"

#include "CallerSwitches.h"
#include "FrontCorpus.h"
#include "common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corpus = velto::front_corpus;
using velto::test::fixturePath;

namespace {

const char kSuitePath[] = VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt";

std::vector<std::pair<std::string, std::vector<std::string>>> corpusPieces()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> pieces;
    pieces.push_back({"commonmark", corpus::commonMarkExamples(kSuitePath)});
    QFile golden(fixturePath(QStringLiteral("markdown/front/document.md")));
    if (golden.open(QIODevice::ReadOnly))
        pieces.push_back({"golden", {golden.readAll().toStdString()}});
    for (const corpus::Family &family : corpus::families()) {
        pieces.push_back({std::string("family-") + family.name, {corpus::document(family, 16 * 1024, false)}});
        pieces.push_back({std::string("family-toc-") + family.name, {corpus::document(family, 8 * 1024, true)}});
    }
    pieces.push_back({"raw-html-edges", {corpus::rawHtmlEdges()}});
    return pieces;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The facts the finders read out of a text, written out in one string.
std::string facts(const QString &markdown)
{
    std::string out;
    for (const QMRMarkNodeDataPtr &record : QMRMarkdownParser::calDollerMathNodeDataWithString(markdown)) {
        out += "math " + std::to_string(record->nodeRange.location) + "+" + std::to_string(record->nodeRange.length)
            + (record->codeBlock->isInline ? " inline " : " display ") + utf8(record->codeBlock->codeString) + "\n";
    }
    for (const QString &address : QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(markdown))
        out += "image " + utf8(address) + "\n";
    for (const auto &link : QMRMarkdownParser::fetchLibraryLinksNodeDataWithString(markdown))
        out += "library " + utf8(link->url) + " " + utf8(link->title) + "\n";
    for (const velto::platform::TextRange &range : QMRMarkdownParser::calCodeNodeDataWithString(markdown))
        out += "code " + std::to_string(range.location) + "+" + std::to_string(range.length) + "\n";
    QString dollars = markdown;
    bool isMath = false;
    QMRMarkdownParser::replaceDollerMathToCodeMathWithString(dollars, &isMath);
    out += "rewritten " + std::to_string(isMath) + "\n" + utf8(dollars);
    return out;
}

corpus::Digests currentDigests()
{
    corpus::Digests digests;
    for (const auto &[piece, texts] : corpusPieces()) {
        for (const velto::test::CallerSwitches &c : velto::test::kCallers) {
            uint64_t hash = corpus::digest("");
            for (const std::string &text : texts) {
                QMRMarkdownToHTMLInfo info;
                const QString html = QMRMarkdownParser::htmlStringByMarkdownString(
                    QString::fromStdString(text), c.sourcePos, c.lineToBR, c.math, c.mathCodeOnly, c.figure,
                    c.lineNumbers, c.toc, c.preview, c.renderType, c.withSummary ? &info : nullptr);
                hash = corpus::digest(utf8(velto::test::withoutRenderNumbers(html)) + '\0', hash);
                if (c.withSummary)
                    hash = corpus::digest(utf8(info.description()) + (info.isHaveHTML ? "html" : "") + '\0', hash);
            }
            digests[piece + "/" + c.name] = corpus::hex(hash);
        }
        uint64_t factHash = corpus::digest("");
        uint64_t rawHash = corpus::digest("");
        for (const std::string &text : texts) {
            const QString markdown = QString::fromStdString(text);
            factHash = corpus::digest(facts(markdown) + '\0', factHash);
            // The raw-HTML pass over the plain render, where every address is still unprefixed.
            const QString html = QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, false, false, false,
                                                                              false, false, false, false);
            rawHash = corpus::digest(utf8(QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithString(html)) + '\0',
                                     rawHash);
        }
        digests[piece + "/facts"] = corpus::hex(factHash);
        digests[piece + "/raw-html-pass"] = corpus::hex(rawHash);
    }
    return digests;
}

} // namespace

TEST(RecordedOutput, FrontEndOutputMatchesRecordedDigests)
{
    const std::string path =
        fixturePath(QStringLiteral("markdown/front/recorded-digests.txt")).toStdString();
    const corpus::Digests current = currentDigests();
    if (qEnvironmentVariableIsSet("VELTO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(corpus::writeDigests(path, current));
    }
    // The CommonMark suite comes from npm at bootstrap; without it its digests are not compared.
    const bool haveSuite = !corpus::commonMarkExamples(kSuitePath).empty();
    const std::vector<std::string> differences =
        corpus::digestDifferences(current, corpus::readDigests(path), haveSuite ? "" : "commonmark/");
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}
