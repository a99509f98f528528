// The live preview of the editor: the pooled web view, the page loaded once, the in-place
// updates rendered off the main thread, the library loading, the link policy and the page's
// messages.
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/preview/EditorPreviewPage.h"
#include "editor/preview/PreviewBlockSplice.h"
#include "foundation/helpers/ViewHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/ScriptMessageBridge.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "window/views/QMRBorderContainerView.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextCursor>
#include <QWebEngineScript>

#include <mutex>

using velto::platform::Dispatch;
namespace Page = velto::editor::EditorPreviewPage;
namespace Lines = velto::editor::EditorLineIndex;
namespace Splice = velto::editor::PreviewBlockSplice;

namespace {

// The update road's steps (renders started, finished, dropped or queued; what the page answered),
// off unless asked for: QT_LOGGING_RULES="velto.preview.debug=true".
Q_LOGGING_CATEGORY(lcPreview, "velto.preview", QtWarningMsg)

QString hexColor(const QColor &color)
{
    return color.isValid() ? color.name(QColor::HexRgb).mid(1) : QStringLiteral("ffffff");
}

// True when the page may update the content block by block: charts and math draw into the
// blocks and number across them, so a page that has or needs them replaces the content whole.
bool blockUpdatesAllowed(const QMRMarkdownToHTMLInfo &info)
{
    return !info.isChartOldFlowSeq && !info.isChartVIZ && !info.isChartPlantUML && !info.isChartMermaid
        && !info.isChartECharts && !info.isHaveLaTeX;
}

QString pageCall(const QString &function, const QJsonObject &data)
{
    QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    json.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return QStringLiteral("%1(%2);").arg(function, json);
}

// What the page fetches for long content sent as its blocks, in pieces fetched side by side (the
// web engine passes each answer on in small steps, so one long answer takes several times as
// long): first the blocks' lengths (in UTF-16 code units, as the page's strings count them) as a
// JSON array for each further piece, then the pieces, each the HTML of a run of whole blocks,
// which the page gets in UTF-8. The page reads each piece as one string and takes its blocks as
// pieces of it: far quicker than parsing the blocks as script. The pieces share the parts' HTML
// and are encoded only as the page reads them, so a long page's HTML is not held a second time.
QList<PageContentBody> contentPayload(const QList<Splice::CutPart> &parts)
{
    constexpr qsizetype kPieces = 4;
    // The parts of each piece: [first, end), by an even share of the HTML.
    const qsizetype share = Splice::htmlLength(parts) / kPieces + 1;
    QList<std::pair<qsizetype, qsizetype>> pieces;
    qsizetype length = 0;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (pieces.isEmpty() || length >= share) {
            pieces.append({k, k});
            length = 0;
        }
        pieces.last().second = k + 1;
        length += parts[k].html.size();
    }
    QByteArray lengths;
    lengths.reserve(Splice::blockCount(parts) * 6 + 4 * pieces.size() + 4);
    lengths += '[';
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        lengths += p > 0 ? ",[" : "[";
        bool first = true;
        for (qsizetype k = pieces[p].first; k < pieces[p].second; ++k) {
            const Splice::CutPart &part = parts[k];
            for (qsizetype i = 0; i < part.count(); ++i) {
                if (!first)
                    lengths += ',';
                first = false;
                lengths += QByteArray::number(part.ends[i] - part.start(i));
            }
        }
        lengths += ']';
    }
    lengths += ']';
    QList<PageContentBody> payload{PageContentBody(lengths)};
    for (const auto &[first, end] : pieces) {
        PageContentBody &piece = payload.emplace_back();
        for (qsizetype k = first; k < end; ++k)
            piece.appendText(parts[k].html);
    }
    return payload;
}

// How many blocks before and after the editor's line a long page shows while its content arrives.
constexpr qsizetype kNearBlocks = 150;

// Whether updateScript sends the content as its blocks.
bool sentAsBlocks(const QString &html, const QList<Splice::CutPart> *parts)
{
    return parts && (html.isNull() ? Splice::htmlLength(*parts) : html.size()) > Page::kLazyPageHtmlLength;
}

// The whole content; `parts` holds the top-level blocks the editor cut it into (none: not cut).
// Long content cut into blocks goes as its blocks, which the page fetches from `sources`
// (contentPayload offered to the page): the page keeps them and builds only the ones near the
// screen.
QString updateScript(const QString &html, qint64 line, qint64 version, const QList<Splice::CutPart> *parts = nullptr,
                     const QJsonArray &sources = QJsonArray())
{
    const qsizetype blocks = parts ? Splice::blockCount(*parts) : -1;
    QJsonObject data{{QStringLiteral("version"), version},
                     {QStringLiteral("line"), line},
                     {QStringLiteral("diff"), parts != nullptr},
                     {QStringLiteral("blocks"), qint64(blocks)}};
    if (!sources.isEmpty()) {
        data.insert(QStringLiteral("html"), QString());
        data.insert(QStringLiteral("sources"), sources);
    } else {
        data.insert(QStringLiteral("html"), html.isNull() && parts ? Splice::joinedHtml(*parts) : html);
    }
    return pageCall(QStringLiteral("update_html_ct"), data);
}

// Only the changed blocks of the content the page holds (version `from`, `count` blocks).
QString spliceScript(const Splice::Splice &splice, qsizetype count, qint64 line, qint64 from, qint64 version)
{
    return pageCall(QStringLiteral("velto_splice_content"), {{QStringLiteral("html"), splice.html},
                                                             {QStringLiteral("parts"),
                                                              QJsonArray::fromStringList(splice.blocks)},
                                                             {QStringLiteral("from"), from},
                                                             {QStringLiteral("version"), version},
                                                             {QStringLiteral("head"), splice.head},
                                                             {QStringLiteral("tail"), splice.tail},
                                                             {QStringLiteral("delta"), splice.lineDelta},
                                                             {QStringLiteral("total"), splice.total},
                                                             {QStringLiteral("count"), qint64(count)},
                                                             {QStringLiteral("line"), line}});
}

} // namespace

// What the editor's preview renders leave for the next one: a render after typing renders only the
// parts of a long text that changed. A render normally has it to itself; the lock covers the render
// of a page whose renderer died, which may still be running when the next one starts.
struct QMREditorVC::PreviewRenderMemory {
    std::mutex lock;
    QMRMarkdownRenderMemory memory;
    // The text of the last render, with line feeds for block separators and attachment characters
    // kept: a render after an edit brings only the span that changed. `generation` names it.
    QString raw;
    quint64 generation = 0;
    // The buffer of the text before `raw`, for the next edited text. The render memory holds the
    // last rendered text (to find what the next one changed), so editing `raw` in place would copy
    // it into a new buffer; at 10 MB a new buffer takes a page fault for every page written, which
    // on a busy machine took 100-250 ms where writing into this one takes a few.
    QString spare;

    // `raw` with [from, oldEnd) replaced by `text`, written into the spare buffer.
    void replace(qsizetype from, qsizetype oldEnd, QStringView text)
    {
        const qsizetype size = raw.size() - (oldEnd - from) + text.size();
        if (spare.isDetached() && spare.capacity() >= size) {
            spare.truncate(0);
        } else {
            // With room for the text to grow, as it does while the user types.
            spare = QString();
            spare.reserve(size + size / 16 + 1024);
        }
        spare.append(QStringView(raw).first(from));
        spare.append(text);
        spare.append(QStringView(raw).sliced(oldEnd));
        std::swap(raw, spare);
    }
    // Has a spare buffer for the text ready, every page written once (after a whole render, off
    // the renders that follow the user's typing).
    void prepareSpare()
    {
        if (spare.isDetached() && spare.capacity() >= raw.size())
            return;
        const qsizetype size = raw.size() + raw.size() / 16 + 1024;
        QString buffer(size, Qt::Uninitialized);
        std::fill_n(buffer.data(), buffer.size(), QChar());
        buffer.truncate(0);
        spare = std::move(buffer);
    }
};

// The text and the settings of a preview render, taken on the main thread; run() renders them on
// any thread.
struct QMREditorVC::PreviewRenderJob {
    // The whole text (`whole`), or the span [from, oldEnd) of the text of generation `base`
    // replaced by `text`, giving a text of `length` characters; either way generation `generation`.
    bool whole = true;
    QString text;
    qsizetype from = 0;
    qsizetype oldEnd = 0;
    qsizetype length = 0;
    quint64 base = 0;
    quint64 generation = 0;
    bool toBR = false;
    bool math = false;
    bool codeOnly = false;
    bool figure = false;
    bool lineNumbers = false;
    bool toc = false;
    std::shared_ptr<PreviewRenderMemory> memory;

    // `parts`, when given, receives the parts the HTML was rendered in (see QMRMarkdownRenderMemory).
    // Null (with `lost` set) when the memory does not hold the text the span applies to.
    QString run(QMRMarkdownToHTMLInfo *info, QList<std::pair<QString, quint64>> *parts, bool *lost) const
    {
        const std::lock_guard<std::mutex> held(memory->lock);
        *lost = false;
        if (whole) {
            memory->raw = text;
        } else if (memory->generation != base || from > oldEnd || oldEnd > memory->raw.size()
                   || memory->raw.size() - (oldEnd - from) + text.size() != length) {
            memory->generation = 0;
            *lost = true;
            return QString();
        } else {
            memory->replace(from, oldEnd, text);
        }
        memory->generation = generation;
        QString source = memory->raw;
        source.remove(QChar::ObjectReplacementCharacter);
        // A render in parts is read by its parts (below), not joined.
        memory->memory.setJoinsParts(parts == nullptr);
        QString html = QMRMarkdownParser::htmlStringByMarkdownString(source, true, toBR, math, codeOnly, figure,
                                                                     lineNumbers, toc, true, 0, info, &memory->memory);
        if (whole)
            memory->prepareSpare();
        if (parts) {
            const QList<QMRMarkdownRenderMemory::Part> rendered = memory->memory.lastParts();
            parts->clear();
            parts->reserve(rendered.size());
            for (const QMRMarkdownRenderMemory::Part &part : rendered)
                parts->append({part.html, part.key});
        }
        return html;
    }
};

void QMREditorVC::notePreviewTextChange(int position, int added)
{
    m_textChangeNoted = true;
    if (!m_textMirrorValid || !m_mirroredText)
        return;
    const qsizetype length = m_mirroredText->characterCount() - 1;
    // What follows the change is as long as before it and counted from the end it stays put.
    const qsizetype tail = std::max<qsizetype>(0, length - std::min<qsizetype>(qsizetype(position) + added, length));
    if (!m_textMirrorDirty) {
        m_textDirtyFrom = position;
        m_textDirtyTail = tail;
        m_textMirrorDirty = true;
    } else {
        m_textDirtyFrom = std::min<qsizetype>(m_textDirtyFrom, position);
        m_textDirtyTail = std::min(m_textDirtyTail, tail);
    }
}

QMREditorVC::PreviewRenderJob QMREditorVC::previewRenderJob()
{
    const auto doc = document();
    PreviewRenderJob job;
    // The text goes whole the first time; after that only the span the edits since the last
    // render touched, read from the editor's text (reading the whole of a long text costs the
    // main thread tens of milliseconds on every update).
    QTextDocument *storage = doc->textStorage();
    if (storage != m_mirroredText) {
        disconnect(m_mirrorChange);
        disconnect(m_mirrorChanged);
        m_mirroredText = storage;
        m_textMirrorValid = false;
        m_mirrorChange = connect(storage, &QTextDocument::contentsChange, this,
                                 [this](int position, int, int added) { notePreviewTextChange(position, added); });
        // A text without a layout reports that it changed but not where: the span is then unknown.
        m_mirrorChanged = connect(storage, &QTextDocument::contentsChanged, this, [this] {
            if (!m_textChangeNoted)
                m_textMirrorValid = false;
            m_textChangeNoted = false;
        });
    }
    const qsizetype length = storage->characterCount() - 1;
    job.base = m_textMirrorGeneration;
    job.generation = ++m_textMirrorGeneration;
    job.length = length;
    const qsizetype end = length - m_textDirtyTail;
    const qsizetype oldEnd = m_textMirrorLength - m_textDirtyTail;
    if (m_textMirrorValid && !m_textMirrorDirty) {
        job.whole = false;
        job.from = job.oldEnd = length;
    } else if (m_textMirrorValid && m_textDirtyFrom <= end && m_textDirtyFrom <= oldEnd) {
        job.whole = false;
        job.from = m_textDirtyFrom;
        job.oldEnd = oldEnd;
        QTextCursor cursor(storage);
        cursor.setPosition(int(m_textDirtyFrom));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        job.text = cursor.selectedText();
        job.text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    } else {
        job.text = storage->toRawText();
        job.text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    m_textMirrorValid = true;
    m_textMirrorDirty = false;
    m_textMirrorLength = length;
    const MyPreferences &p = prfs();
    job.toBR = doc->isMarkdownNewlineToBR();
    job.math = p.isEnableMath();
    job.codeOnly = p.isMathUseCodeSyntaxOnly();
    job.figure = p.isEnableImgTagToFigureTag();
    job.lineNumbers = p.isEnableCodeblockLineNumber();
    job.toc = p.isRenderTOC();
    if (!m_renderMemory)
        m_renderMemory = std::make_shared<PreviewRenderMemory>();
    job.memory = m_renderMemory;
    return job;
}

QString QMREditorVC::contentScript(const QString &html, qint64 line, qint64 version,
                                   const QList<Splice::CutPart> *parts, const QList<PageContentBody> &payload,
                                   const QString &near, qint64 nearLine)
{
    if (!m_wkURLSchemeHandler || !sentAsBlocks(html, parts))
        return updateScript(html, line, version, parts);
    QJsonArray sources;
    for (const PageContentBody &piece : payload.isEmpty() ? contentPayload(*parts) : payload)
        sources.append(m_wkURLSchemeHandler->offerPageContent(piece));
    QString script = updateScript(html, line, version, parts, sources);
    if (!near.isEmpty())
        script += pageCall(QStringLiteral("velto_show_near_blocks"),
                           {{QStringLiteral("html"), near}, {QStringLiteral("line"), nearLine < 0 ? line : nearLine}});
    return script;
}

void QMREditorVC::runPreviewScript(const QString &script, std::function<void(const QVariant &)> callback)
{
    if (!m_previewWebView)
        return;
    m_previewWebView->page()->runJavaScript(
        script, QWebEngineScript::MainWorld,
        [this, alive = std::weak_ptr<bool>(m_alive), callback = std::move(callback)](const QVariant &result) {
            if (!alive.lock())
                return;
            if (callback)
                callback(result);
            Q_EMIT previewScriptEvaluated();
        });
}

void QMREditorVC::setupWKWebViewForPreview()
{
    if (m_previewWebView)
        return;
    updateWKWebViewDocInfo();
    updatePreviewViewStyle();
}

void QMREditorVC::updateWKWebViewDocInfo()
{
    QMRWebViewPool &pool = m_pool ? *m_pool : QMRWebViewPool::shared();
    PreviewWebView *view = pool.fetchWKWebViewWithUUID(m_wkIID);
    m_previewWebView = view;
    m_isWKWebViewPageLoaded = false;
    m_isWkWebViewContentLoaded = false;
    ++m_renderSequence;
    ScriptMessageBridge *bridge = view->userContentController();
    bridge->removeScriptMessageHandlerForName(QString::fromLatin1(ScriptMessageBridge::kObjcAPI));
    bridge->removeScriptMessageHandlerForName(QString::fromLatin1(ScriptMessageBridge::kLinePos));
    bridge->addScriptMessageHandler(QString::fromLatin1(ScriptMessageBridge::kObjcAPI), this,
                                    [this](const QVariant &body) { didReceiveScriptMessage(body); });
    // Registered so the page's posts under this name find a handler; they are not read.
    bridge->addScriptMessageHandler(QString::fromLatin1(ScriptMessageBridge::kLinePos), this, [](const QVariant &) {});
    m_wkURLSchemeHandler = view->urlSchemeHandlerForURLScheme(QStringLiteral("localfile"));
    const auto doc = document();
    if (m_wkURLSchemeHandler && doc)
        m_wkURLSchemeHandler->setDoc(std::weak_ptr<QMRZNDocumentBaseInfo>(doc));
    if (m_wkURLSchemeHandler) {
        // A picture outside the folders the preview may read: ask for access instead of leaving
        // a broken image unexplained.
        m_wkURLSchemeHandler->setRefusedFileHandler([this, alive = std::weak_ptr<bool>(m_alive)](const QString &path) {
            if (!alive.lock() || m_isClosed)
                return;
            m_refusedPreviewFolder = QFileInfo(path).absolutePath();
            checkNeedToAuthorizeVCState();
        });
    }
    if (doc)
        doc->setIsReRenderMarkdownHtml(true);
    view->setNavigationDelegate(this);
    view->previewPage()->setNavigationDelegate(this, this);
    connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok)
            previewPageDidCommit();
    });
    // An editor whose views are not made yet (a hidden document) keeps the page without showing it.
    if (!m_previewView)
        return;
    view->setParent(m_previewView);
    view->show();
    setupPreviewViewBorderWidth(1.0);
}

void QMREditorVC::reRenderCurrentWkWebViewWithWKUUID(const QString &key)
{
    m_wkIID = key;
    if (m_previewWebView) {
        m_previewWebView->setNavigationDelegate(nullptr);
        m_previewWebView->userContentController()->removeScriptMessageHandlerForName(
            QString::fromLatin1(ScriptMessageBridge::kObjcAPI));
    }
    updateWKWebViewDocInfo();
    updatePreviewViewStyle();
    if (m_editorAreaViewState != 0)
        reloadPreviewWebView();
}

void QMREditorVC::reloadPreviewWebView()
{
    m_isWKWebViewPageLoaded = false;
    if (const auto doc = document())
        doc->setIsReRenderMarkdownHtml(true);
    renderEditorPreviewWebViewIfNeeded();
}

void QMREditorVC::updatePreviewViewStyle()
{
    if (!m_previewView)
        return;
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    if (!st)
        return;
    if (st->macOSAppTabBorderColor().isValid())
        m_previewView->setBorderColor(st->macOSAppTabBorderColor());
    m_previewView->setBackgroundColor(st->bgColor());
}

QString QMREditorVC::fetchThemePaddingCSSOrJSNotJS(bool asCSS, bool isExport)
{
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    const bool wants = st && (st->isAutoGenCSS() || st->styleName() == QLatin1String("Writer"));
    return Page::fetchThemePaddingCSSOrJS(asCSS, isExport, wants, prfs().editorTextInsets(),
                                          prfs().editorContentMaxWidth(), prfs().exportHTMLTOCType());
}

void QMREditorVC::renderEditorPreviewWebViewIfNeeded()
{
    const auto doc = document();
    if (!doc || !m_previewView || !m_previewView->parentWidget() || !m_previewWebView || m_isClosed)
        return;
    if (!doc->isReRenderMarkdownHtml()) {
        qCDebug(lcPreview) << "render skipped: nothing to render";
        return;
    }
    // A long text still going in is rendered once it is whole (wholeTextFilledIn): rendering
    // now would put the rest in at once, before the editor's first frame.
    if (doc->isTextFilling()) {
        m_previewAfterFill = true;
        return;
    }
    if (m_isWKWebViewPageLoaded) {
        renderEditorPreviewWebView();
        return;
    }
    m_markdownInfo = QMRMarkdownToHTMLInfo();
    ++m_renderSequence; // a render of the old page that is still running is dropped
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    const QColor bg = st ? st->bgColor() : QColor();
    if (m_isWkWebViewContentLoaded)
        runPreviewScript(QStringLiteral("document.body.style.backgroundColor = '#%1';").arg(hexColor(bg)));

    m_isWKWebViewPageLoaded = true;
    // A long text is rendered once, off the main thread and in parts, while the page frame loads:
    // the render leaves its parts in the memory for the updates after it, and its content goes in
    // as an update once it is done (the frame starts empty). A short one is rendered here.
    const bool renderInBackground = QMRMarkdownParser::rendersInParts(doc->textStorage()->characterCount());
    const QString html = renderInBackground ? QString() : doc->markdownHtml();
    m_docRenderInfo = doc->markdownHtmlInfo();
    if (!renderInBackground)
        doc->setIsReRenderMarkdownHtml(false);
    if (m_wkURLSchemeHandler)
        m_wkURLSchemeHandler->setBaseURL(doc->previewMarkdownBaseURL());

    QString extras = QMRDataPreviewAssets::assetsStringCommonStyle();
    if (prfs().isMutilFontForPreview())
        extras += QMRPlatformBaseHelper::shared().mutilFontsPreviewStyleString();
    extras += fetchThemePaddingCSSOrJSNotJS(true, false);
    extras += QMRDataPreviewAssets::diagramScriptString();
    if (m_docRenderInfo.isHaveCodeBlock) {
        extras += QMRDataPreviewAssets::assetsStringPrismJS(false);
        m_markdownInfo.isHaveCodeBlock = true;
    }
    extras += QMRDataPreviewAssets::assetsStringAllChartsInitJS();

    QString head = QMRDataPreviewAssets::colorSchemeString(qmr::view::qmr_isDarkColor(bg));
    head += QStringLiteral("<script>") + Page::headScript(m_orgEditorCurrentLineNumber) + QStringLiteral("</script>");
    head += extras + QStringLiteral("\n") + QMRPlatformBaseHelper::shared().editorFontSizeHTMLStyleString()
        + QStringLiteral("\n");
    head += QStringLiteral("<style>") + (st ? st->cssContent() : QString()) + QStringLiteral("</style>");
    head += QStringLiteral("<style>#markdown_content{padding-bottom:50px;}</style>");
    // The page frame only: the document goes in once it has loaded (update_html_ct), so a
    // document of any size previews.
    const QString body = QStringLiteral("<div id='markdown_content' class='markdown-body'></div>");
    const QString page = QMRDataPreviewAssets::commonHTMLStringWithHead(head, QString(), body);

    m_isWkWebViewContentLoaded = false;
    m_pendingPageHtml = html;
    m_pendingPageParts.clear();
    m_pendingPagePayload.clear();
    m_pendingPageNear.clear();
    m_pageParts.reset();
    ++m_previewPageLoadCount;
    m_previewWebView->setHtml(page, QMRWebViewPool::previewPageBaseURL());
    if (renderInBackground)
        renderEditorPreviewWebView();
}

void QMREditorVC::previewPageDidCommit()
{
    if (!m_isWKWebViewPageLoaded || m_isWkWebViewContentLoaded)
        return;
    m_isWkWebViewContentLoaded = true;
    qCDebug(lcPreview) << "page loaded; goes to line" << m_orgEditorCurrentLineNumber;
    // The content goes in without scrolling; the page scrolls to its line once the libraries
    // have loaded (render_and_sync_to_current_pos below).
    const bool byBlocks = blockUpdatesAllowed(m_docRenderInfo) && blockUpdatesAllowed(m_markdownInfo);
    m_pageParts.reset();
    if (byBlocks) {
        // The blocks of a render in parts (a long text rendered before the frame loaded) as they
        // are; other content cut here.
        m_pageParts = m_pendingPageParts.isEmpty() ? QList<Splice::CutPart>{Splice::cut(m_pendingPageHtml)}
                                                   : m_pendingPageParts;
    }
    const QString pendingHtml = m_pageParts || m_pendingPageParts.isEmpty() || !m_pendingPageHtml.isNull()
        ? m_pendingPageHtml
        : Splice::joinedHtml(m_pendingPageParts);
    const QString loadScript = contentScript(pendingHtml, -1, ++m_pageContentVersion, m_pageParts ? &*m_pageParts : nullptr,
                                             m_pageParts && !m_pendingPageParts.isEmpty() ? m_pendingPagePayload : QList<PageContentBody>(),
                                             m_pageParts && !m_pendingPageParts.isEmpty() ? m_pendingPageNear : QString(),
                                             m_orgEditorCurrentLineNumber)
        + QStringLiteral("velto_need_to_goto_line = %1;").arg(m_orgEditorCurrentLineNumber);
    runPreviewScript(loadScript);
    m_pendingPageParts.clear();
    m_pendingPagePayload.clear();
    m_pendingPageNear.clear();
    m_pendingPageHtml.clear();
    if (QWidget *proxy = m_previewWebView ? m_previewWebView->focusProxy() : nullptr)
        proxy->installEventFilter(this);
    setupDocsJSSupportWithFinishJSFun(m_editorAreaViewState != 0 ? QStringLiteral("render_and_sync_to_current_pos(false);")
                                                                 : QString());
    after(300, [this] {
        if (m_isNeedToRestoreWebViewScrollPos) {
            m_isNeedToRestoreWebViewScrollPos = false;
        } else if (!m_needToJumpPreviewSourcePos.isEmpty()) {
            const QString pos = m_needToJumpPreviewSourcePos;
            m_needToJumpPreviewSourcePos.clear();
            jumpThePreviewPosWithSourcePos(pos);
        }
        if (m_previewWebView && m_previewWebView->isHidden())
            m_previewWebView->show();
    });
}

void QMREditorVC::renderEditorPreviewWebView()
{
    if (m_renderInFlight) {
        qCDebug(lcPreview) << "render queued behind the one in flight";
        m_renderQueued = true;
        return;
    }
    startIncrementalRender();
}

void QMREditorVC::startIncrementalRender()
{
    const auto doc = document();
    if (!doc || !m_previewWebView)
        return;
    // The snapshot and the settings are read here, on the main thread; the render works on copies.
    const qint64 line = m_editorCurrentLineNumber;
    const PreviewRenderJob job = previewRenderJob();
    doc->setIsReRenderMarkdownHtml(false);
    const quint64 sequence = ++m_renderSequence;
    m_renderInFlight = true;
    // The blocks the page shows: the new cut takes the unchanged ones from them, and the change
    // from them to the new ones is worked out with the cut, off the main thread.
    const std::optional<QList<Splice::CutPart>> shownParts = m_pageParts;
    const qint64 shownVersion = m_pageContentVersion;
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<QMRZNDocument> weakDoc = doc;
    qCDebug(lcPreview) << "render" << sequence << "whole" << job.whole << "from" << job.from << "oldEnd" << job.oldEnd
                       << "length" << job.length << "line" << line << "shown version" << shownVersion << "shown blocks"
                       << (shownParts ? Splice::blockCount(*shownParts) : -1);
    Dispatch::globalAsync([=, this] {
        QMRMarkdownToHTMLInfo info;
        QList<std::pair<QString, quint64>> rendered;
        bool lost = false;
        QString html = job.run(&info, &rendered, &lost);
        if (html.isNull() && !blockUpdatesAllowed(info)) {
            // Content replaced whole goes as its HTML.
            for (const auto &part : std::as_const(rendered))
                html += part.first;
        }
        QList<Splice::CutPart> parts;
        std::optional<Splice::Splice> change;
        if (blockUpdatesAllowed(info)) {
            if (!rendered.isEmpty()) {
                parts = Splice::cutParts(rendered, shownParts.value_or(QList<Splice::CutPart>()));
            } else {
                parts = {shownParts && shownParts->size() == 1 ? Splice::cut(html, shownParts->first())
                                                               : Splice::cut(html)};
            }
            if (shownParts)
                change = Splice::diff(*shownParts, parts);
        }
        // A page that shows no blocks yet (one just loaded) takes the whole content: a long one's
        // blocks are made ready for the page to fetch here.
        const bool whole = !shownParts || Splice::blockCount(*shownParts) == 0;
        const QList<PageContentBody> payload =
            whole && !parts.isEmpty() && sentAsBlocks(html, &parts) ? contentPayload(parts) : QList<PageContentBody>();
        // What the page shows while that arrives: the blocks around the editor's line.
        const QString near = payload.isEmpty() ? QString() : Splice::blocksAroundLine(parts, line, kNearBlocks);
        Dispatch::mainAsync([=, this] {
            if (!alive.lock())
                return;
            m_renderInFlight = false;
            qCDebug(lcPreview) << "render" << sequence << "done: lost" << lost << "current" << m_renderSequence
                               << "page loaded" << m_isWKWebViewPageLoaded << "content loaded" << m_isWkWebViewContentLoaded
                               << "blocks" << Splice::blockCount(parts) << "queued" << m_renderQueued;
            if (lost) {
                // The render memory did not hold the text the edits applied to (a render of a
                // page whose renderer died ran in between): the next render takes the whole text.
                m_textMirrorValid = false;
                if (sequence == m_renderSequence)
                    m_renderQueued = true;
            } else if (sequence == m_renderSequence && m_isWKWebViewPageLoaded) {
                if (const auto d = weakDoc.lock())
                    d->adoptMarkdownHtml(html, info);
                m_docRenderInfo = info;
                if (!m_isWkWebViewContentLoaded) {
                    // The page frame is still loading: this newer content goes in once it has.
                    m_pendingPageHtml = html;
                    m_pendingPageParts = rendered.isEmpty() ? QList<Splice::CutPart>() : parts;
                    m_pendingPagePayload = rendered.isEmpty() ? QList<PageContentBody>() : payload;
                    m_pendingPageNear = rendered.isEmpty() ? QString() : near;
                } else {
                    setupDocsJSSupportWithFinishJSFun(QString());
                    const bool byBlocks = blockUpdatesAllowed(info) && blockUpdatesAllowed(m_markdownInfo);
                    const auto updated = [this, line](const QVariant &) {
                        if (m_previewWebView && m_previewWebView->isHidden())
                            m_previewWebView->show();
                        if (m_editorAreaViewState == 2)
                            runPreviewScript(QStringLiteral("velto_syncToPositionByLine(%1);").arg(line));
                    };
                    const std::optional<QList<Splice::CutPart>> shown = m_pageParts;
                    m_pageParts.reset();
                    if (byBlocks)
                        m_pageParts = parts;
                    const qsizetype count = shown ? Splice::blockCount(*shown) : 0;
                    // A page without blocks yet (one just loaded, whose content was rendered
                    // meanwhile) takes the whole content the way a long one is sent.
                    if (byBlocks && shown && count > 0) {
                        // Only the changed blocks go; a page that does not hold what was
                        // expected takes the whole content.
                        const Splice::Splice splice =
                            change && shownVersion == m_pageContentVersion ? *change : Splice::diff(*shown, parts);
                        const qint64 from = m_pageContentVersion;
                        const qint64 version = ++m_pageContentVersion;
                        runPreviewScript(spliceScript(splice, count, line, from, version),
                                         [this, html, parts, line, version, updated](const QVariant &done) {
                                             qCDebug(lcPreview) << "splice to version" << version << "answered" << done;
                                             if (done.toBool())
                                                 updated(done);
                                             else
                                                 runPreviewScript(contentScript(html, line, version, &parts), updated);
                                         });
                    } else {
                        runPreviewScript(contentScript(byBlocks || !html.isNull() ? html : Splice::joinedHtml(parts), line,
                                                       ++m_pageContentVersion, byBlocks ? &parts : nullptr, payload, near),
                                         updated);
                    }
                }
            }
            if (m_renderQueued) {
                m_renderQueued = false;
                startIncrementalRender();
            }
        });
    });
}

void QMREditorVC::setupDocsJSSupportWithFinishJSFun(const QString &finish)
{
    if (!m_previewWebView)
        return;
    const MyPreferences &p = prfs();
    Page::MathSettings math;
    math.isEnableMath = p.isEnableMath();
    math.isMathUseCodeSyntaxOnly = p.isMathUseCodeSyntaxOnly();
    math.isMathAutoNumbering = p.isMathAutoNumbering();
    math.isMathPhysicsPackage = p.isMathPhysicsPackage();
    runPreviewScript(Page::setupDocsJSSupportScript(m_docRenderInfo, m_markdownInfo, finish, math));
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool QMREditorVC::isPreviewUserInputRecent() const
{
    return m_previewUserInput.isValid() && m_previewUserInput.elapsed() <= kUserInputWindowMs;
}

bool QMREditorVC::previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    if (type == QWebEnginePage::NavigationTypeLinkClicked && isMainFrame && m_isWkWebViewContentLoaded) {
        // A script's navigation reads as a clicked link too: without a user's input it is cancelled.
        if (isPreviewUserInputRecent()) {
            m_previewUserInput.invalidate();
            handleClickedLink(url);
        }
        return false;
    }
    if (!isMainFrame)
        return true; // frames inside the content (embedded players) cannot move the page
    // The page load this editor started, and moves to a fragment of the page itself.
    if (m_isWKWebViewPageLoaded && !m_isWkWebViewContentLoaded)
        return true;
    const QUrl page = m_previewWebView ? m_previewWebView->url() : QUrl();
    if (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment))
        return true;
    return false; // navigations by script
}

void QMREditorVC::previewPageRequestedNewWindow(const QUrl &url, bool userClicked)
{
    // Clicked target=_blank links (the PlantUML images) follow the link policy; window.open
    // from a script opens nothing.
    if (userClicked && isPreviewUserInputRecent()) {
        m_previewUserInput.invalidate();
        handleClickedLink(url);
    }
}

void QMREditorVC::previewPageRenderProcessTerminated()
{
    qCDebug(lcPreview) << "renderer ended";
    m_isWKWebViewPageLoaded = false;
    m_pageParts.reset();
    m_isWkWebViewContentLoaded = false;
    m_renderInFlight = false;
    ++m_renderSequence;
    if (const auto doc = document())
        doc->setIsReRenderMarkdownHtml(true);
    m_isNeedToRestoreWebViewScrollPos = true;
    // After the current event: the page object is still tearing the dead process down.
    Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.lock())
            renderEditorPreviewWebViewIfNeeded();
    });
}

void QMREditorVC::handleClickedLink(const QUrl &clicked)
{
    const auto doc = document();
    EditorHooks &hooks = EditorHooks::shared();
    QUrl u = clicked;
    QString g = u.fragment();
    const QUrl pageBase = QMRWebViewPool::previewPageBaseURL();
    if (u.scheme() == QLatin1String("localfile")) {
        const QUrl withoutFragment = u.adjusted(QUrl::RemoveFragment);
        if (withoutFragment == pageBase || withoutFragment == pageBase.adjusted(QUrl::StripTrailingSlash)) {
            if (!g.isEmpty())
                jumpThePreviewPosWithEleIDName(g);
            return;
        }
        const QString full = withoutFragment.toString(QUrl::FullyEncoded);
        const QString p = QUrl::fromPercentEncoding(full.mid(QMRWKURLSchemeHandler::kRequestPrefixLength).toUtf8());
        if (p.isEmpty())
            return;
        if (p.contains(QLatin1String("://"))) {
            u = QUrl(p, QUrl::TolerantMode);
        } else {
            const QUrl base = doc ? doc->previewMarkdownBaseURL() : QUrl();
            QString folder = base.toLocalFile();
            if (!folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            u = QUrl::fromLocalFile(folder + p);
        }
    }
    if (u.scheme() == QLatin1String("zovazezi") || u.scheme() == QLatin1String("veltolib")) {
        QUrl inner = u;
        inner.setScheme(QStringLiteral("zovazezi"));
        if (hooks.openInnerClickURL)
            hooks.openInnerClickURL(inner, window());
        return;
    }
    const QFileInfo file(u.isLocalFile() ? u.toLocalFile() : QString());
    if (u.isLocalFile() && file.exists() && !file.isDir())
        g.clear();
    if (!g.isEmpty() && u.isLocalFile()) {
        jumpThePreviewPosWithEleIDName(g);
        return;
    }
    if (!u.isLocalFile()) {
        if (hooks.openURL)
            hooks.openURL(u);
        else
            QMRPlatform::openURL(u);
        return;
    }
    if (!file.exists() || file.isDir())
        return;
    if (hooks.openInnerClickURL && hooks.openInnerClickURL(u, window()))
        return;
    // A program or a launcher is never started from a link: it is shown in the file manager.
    if (file.isExecutable() || file.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        if (hooks.revealFile)
            hooks.revealFile(file.absoluteFilePath());
        else
            velto::platform::Desktop::revealInFileManager(file.absoluteFilePath());
        return;
    }
    if (hooks.openFile)
        hooks.openFile(u);
    else
        velto::platform::Desktop::openUrl(u);
}

// ---------------------------------------------------------------------------------------------
// Messages and jumps

void QMREditorVC::didReceiveScriptMessage(const QVariant &body)
{
    const QVariantMap message = body.toMap();
    if (!message.contains(QStringLiteral("linePos")))
        return; // "log", "state" and "bodyHeight" are accepted and not acted on
    const qint64 line = qint64(message.value(QStringLiteral("linePos")).toDouble());
    if (m_editorAreaViewState != 2 || line <= 0)
        return;
    m_previewCurrentLinePos = line;
    const TextRange r = Lines::rangeOfFirstLineFrom(lineNumberRangeArr(), line);
    notifications().post(kQMRTextViewDidScrollNotification, this,
                         {{QStringLiteral("rangeVal"), QVariantList{qint64(r.location), qint64(r.length)}}});
    m_documentCurrentPosRange = r;
}

void QMREditorVC::postWebViewLinePositionToEditor()
{
    if (m_editorAreaViewState == 2)
        runPreviewScript(QStringLiteral("velto_postLinePositionToEditor();"));
}

void QMREditorVC::jumpThePreviewPosWithEleIDName(const QString &name)
{
    if (name.isEmpty())
        return;
    runPreviewScript(QStringLiteral("(function(n){velto_lazy_reveal_text('id=\"'+n+'\"');velto_lazy_reveal_text('name=\"'+n+'\"');"
                                    "var e=document.getElementById(n);"
                                    "if(!e){e=document.getElementsByName(n)[0];}"
                                    "if(e){e.scrollIntoView();}})(%1);")
                         .arg(Page::jsString(name)));
}

void QMREditorVC::jumpThePreviewPosWithSourcePos(const QString &pos)
{
    if (pos.isEmpty())
        return;
    const QString line = pos.section(QLatin1Char(':'), 0, 0);
    runPreviewScript(QStringLiteral("(function(l,p){if(l){velto_lazy_reveal_line(+l);}var s=l?\"[data-sourcepos^='\"+CSS.escape(l)+\":']\""
                                    ":\"[data-sourcepos='\"+CSS.escape(p)+\"']\";"
                                    "var list=document.querySelectorAll(s);"
                                    "if(list.length>0){list[0].scrollIntoView();}})(%1,%2);")
                         .arg(Page::jsString(line), Page::jsString(pos)));
}
