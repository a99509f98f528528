// velto-md --front: Markdown on standard input through the application's front end (front
// matter, dollar math, table of contents, preview addresses), HTML on standard output.
//   --sourcepos --preview --math --math-code-only --toc --figure --line-numbers --br
//   --render-type N   (2: PDF render)
#include "FrontMode.h"

#include "ReadInput.h"

#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int runFrontMode(int argc, char **argv)
{
    bool isSourcePos = false, isLineToBR = false, isEnableMath = false, isMathSyntaxCodeOnly = false;
    bool isImgToFigure = false, isLineNumber = false, isTOC = false, isPreview = false;
    quint64 renderType = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--front")
            continue;
        if (arg == "--sourcepos")
            isSourcePos = true;
        else if (arg == "--br")
            isLineToBR = true;
        else if (arg == "--math")
            isEnableMath = true;
        else if (arg == "--math-code-only")
            isMathSyntaxCodeOnly = true;
        else if (arg == "--figure")
            isImgToFigure = true;
        else if (arg == "--line-numbers")
            isLineNumber = true;
        else if (arg == "--toc")
            isTOC = true;
        else if (arg == "--preview")
            isPreview = true;
        else if (arg == "--render-type" && i + 1 < argc) {
            char *end = nullptr;
            const unsigned long long value = std::strtoull(argv[++i], &end, 10);
            if (!end || *end != '\0') {
                std::fprintf(stderr, "velto-md: not a render type: %s\n", argv[i]);
                return 2;
            }
            renderType = value;
        } else {
            std::fprintf(stderr,
                         "usage: velto-md --front [--sourcepos] [--preview] [--math] [--math-code-only] [--toc]"
                         " [--figure] [--line-numbers] [--br] [--render-type N] < in.md > out.html\n");
            return 2;
        }
    }
    std::string input;
    if (!velto::tools::readInput(&input)) {
        std::perror("velto-md: standard input");
        return 1;
    }
    // A summary record as the document's callers pass one, so raw HTML gets preview addresses.
    QMRMarkdownToHTMLInfo info;
    const QString html = QMRMarkdownParser::htmlStringByMarkdownString(
        QString::fromUtf8(input.data(), qsizetype(input.size())), isSourcePos, isLineToBR, isEnableMath,
        isMathSyntaxCodeOnly, isImgToFigure, isLineNumber, isTOC, isPreview, renderType, &info);
    const QByteArray bytes = html.toUtf8();
    return velto::tools::writeOutput(bytes.constData(), size_t(bytes.size())) ? 0 : 1;
}
