/*
 * Provides the two highlighters an editor can have behind one interface, and the factory that
 * picks between them. The live one forwards its calls to a QMRMarkdownHighlighter and passes that
 * object's end-of-pass notifications on to the document's notification centre. The plain one
 * leaves the text alone and only loads the theme and announces the end of each pass. Listeners
 * have to filter by notificationSender(), because the sender depends on which centre the document
 * uses.
 */
#include "editor/controller/EditorHighlighter.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QPointer>

namespace {

// Returned by reference so that setFactory can assign to it; it is empty until then.
EditorHighlighter::Factory &registeredFactory()
{
    static EditorHighlighter::Factory factory;
    return factory;
}

// Holds the theme and announces the end of each pass on the next turn of the main loop, as a
// highlighter painting in the background would; colours nothing.
class PlainEditorHighlighter final : public EditorHighlighter
{
public:
    PlainEditorHighlighter(QMRZNDocument &document, const QString &themeName)
        : m_center(&document.environment().notifications())
        , m_alive(std::make_shared<bool>(true))
    {
        // The style is made here, so style() is not null once construction is done. The class is
        // final, so this virtual call reaches the version below.
        setStyleThemeName(themeName);
    }
    ~PlainEditorHighlighter() override { *m_alive = false; }

    QMRMarkdownHighlightStyle *style() override { return m_style.get(); }
    // The passes do not read the text; each one just queues an end-of-pass notification.
    void firstHighlightTextStorage(QTextDocument *) override { endPass(); }
    void highlightMarkdown() override { endPass(); }
    void highlightAllMarkdown() override { endPass(); }
    void highlightTextStorage(QTextDocument *) override { endPass(); }
    void removeAllAttachment() override {}
    void setIsRevertingDocument(bool) override {}
    void setStyleThemeName(const QString &name) override
    {
        // A new style object replaces the old one, so a pointer obtained earlier from style() is
        // no longer valid after this. readStyleDataWithName alone keeps the object and refills it,
        // and needs it to exist already.
        m_style = std::make_unique<QMRMarkdownHighlightStyle>();
        readStyleDataWithName(name);
    }
    void readStyleDataWithName(const QString &name) override
    {
        m_style->readStyleDataWithName(name);
        // Comes after the read, so that the style sheet is built from the theme just loaded.
        m_style->buildCSSContentByEditorTheme();
    }
    QString themeLoadError() const override { return m_style ? m_style->lastLoadError() : QString(); }
    void setIsEnableDollerMath(bool) override {}
    void setImageDisplayType(qint64) override {}
    void makeVisibleRectLinkIsCanClicked(bool) override {}
    void fetchOutlineDataWithCompletion(OutlineCompletion completion) override
    {
        // The completion gets empty headings and links on a later turn of the main loop, not
        // inside this call. It is not called at all if this object has gone by then.
        velto::platform::Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), completion] {
            if (alive.lock() && completion)
                completion({}, {});
        });
    }

private:
    void endPass()
    {
        // The raw self pointer is used only after the weak pointer has locked, which shows that
        // this object still exists. Two passes in a row queue two notifications; they are not
        // merged.
        velto::platform::Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), center = m_center, self = this] {
            if (alive.lock())
                center->post(QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification),
                             self->notificationSender());
        });
    }

    // Borrowed from the document's environment, not owned.
    velto::platform::NotificationCenter *m_center;
    std::unique_ptr<QMRMarkdownHighlightStyle> m_style;
    // This object holds the lasting reference, and queued callbacks hold weak ones. When it is
    // destroyed their lock() fails and they do nothing.
    std::shared_ptr<bool> m_alive;
};

// The live highlighter. Its end-of-pass notifications (posted on the default centre) are passed
// on to the document's centre, where the editor listens.
class LiveEditorHighlighter final : public EditorHighlighter
{
public:
    // The document must already be held by a shared_ptr, since shared_from_this() throws
    // otherwise; a highlighter therefore cannot be made inside the document's constructor.
    LiveEditorHighlighter(QMRZNDocument &document, QMREditorTextView &textView, const QString &themeName,
                          qint64 displayType)
        : m_center(&document.environment().notifications())
        , m_highlighter(std::static_pointer_cast<QMRZNDocumentBaseInfo>(document.shared_from_this()), &textView,
                        themeName, displayType)
    {
        auto &defaultCenter = velto::platform::NotificationCenter::defaultCenter();
        m_forward = velto::platform::ScopedObserver(
            defaultCenter,
            defaultCenter.addObserver(QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification),
                                      &m_highlighter, [this](const velto::platform::Notification &n) {
                                          // When the document uses the default centre, its
                                          // listeners already receive the original notification,
                                          // and posting again would announce the pass twice. On
                                          // another centre it is posted again with this object as
                                          // sender and the same user info.
                                          if (m_center != &velto::platform::NotificationCenter::defaultCenter())
                                              m_center->post(n.name, this, n.userInfo);
                                      }));
    }

    // Must agree with the forwarding above: on the default centre the sender is the inner
    // highlighter, on any other centre it is this object.
    const void *notificationSender() const override
    {
        return m_center == &velto::platform::NotificationCenter::defaultCenter() ? static_cast<const void *>(&m_highlighter)
                                                                                : this;
    }
    QMRMarkdownHighlightStyle *style() override { return &m_highlighter.style(); }
    // Only stored here; the sizes take effect if they are set before firstHighlightTextStorage,
    // which passes them on.
    void setRememberedImageSizes(const QMap<QString, QSizeF> &sizes) override { m_rememberedImageSizes = sizes; }
    void firstHighlightTextStorage(QTextDocument *text) override
    {
        m_highlighter.firstHighlightTextStorage(text, m_rememberedImageSizes, {});
    }
    void highlightMarkdown() override { m_highlighter.highlightMarkdown(); }
    void highlightAllMarkdown() override { m_highlighter.highlightAllMarkdown(); }
    void highlightTextStorage(QTextDocument *text) override { m_highlighter.highlightTextStorage(text); }
    void removeAllAttachment() override { m_highlighter.removeAllAttachment(); }
    void setIsRevertingDocument(bool on) override { m_highlighter.setIsRevertingDocument(on); }
    void setStyleThemeName(const QString &name) override { m_highlighter.setStyleThemeName(name); }
    void readStyleDataWithName(const QString &name) override
    {
        // The theme is read into the existing style behind the highlighter's back, so
        // styleDidChange has to follow for it to take up the new values.
        m_highlighter.style().readStyleDataWithName(name);
        m_highlighter.styleDidChange();
    }
    void styleDidChange() override { m_highlighter.styleDidChange(); }
    // The cast is needed because style() is called on a const member here; only the error text is
    // read through it.
    QString themeLoadError() const override { return const_cast<QMRMarkdownHighlighter &>(m_highlighter).style().lastLoadError(); }
    void setIsEnableDollerMath(bool on) override { m_highlighter.setIsEnableDollerMath(on); }
    void setImageDisplayType(qint64 type) override { m_highlighter.setImageDisplayType(type); }
    void makeVisibleRectLinkIsCanClicked(bool on) override { m_highlighter.makeVisibleRectLinkIsCanClicked(on); }
    void fetchOutlineDataWithCompletion(OutlineCompletion completion) override
    {
        m_highlighter.fetchOutlineDataWithCompletion(std::move(completion));
    }
    QMRMarkdownHighlighter *markdownHighlighter() override { return &m_highlighter; }
    std::pair<qsizetype, qsizetype> tableRangeAt(qsizetype position) const override
    {
        const auto hit = m_highlighter.tableAt(position);
        // No table and a table without a found range give the same answer, so callers test for
        // location -1. A range that starts at 10 and is 20 long comes back as {10, 20}, whichever
        // of its positions was asked for.
        if (!hit || !hit->effectiveRange.isFound())
            return {-1, 0};
        return {hit->effectiveRange.location, hit->effectiveRange.length};
    }
    std::optional<LinkRun> linkAt(qsizetype position) const override
    {
        const auto hit = m_highlighter.linkAt(position);
        if (!hit)
            return std::nullopt;
        // The result shares ownership of the records, so they stay valid for as long as the caller
        // keeps it.
        return LinkRun{hit->value.link, hit->value.codeBlock, hit->effectiveRange.location, hit->effectiveRange.length};
    }
    std::shared_ptr<QMRMarkNodeDataTable> tableAt(qsizetype position) const override
    {
        // Unlike tableRangeAt, this does not check the range, so a record can come back where that
        // method reports none.
        const auto hit = m_highlighter.tableAt(position);
        return hit ? hit->table : nullptr;
    }
    OutlineEntries outlineDataArr() const override { return m_highlighter.outlineDataArr(); }
    void fetchTocStringWithCompletion(std::function<void(const QString &)> completion) override
    {
        m_highlighter.fetchTocStringWithCompletion(std::move(completion));
    }
    bool isHasLocalAsset() const override { return m_highlighter.isHasLocalAsset(); }

private:
    velto::platform::NotificationCenter *m_center;
    QMRMarkdownHighlighter m_highlighter;
    QMap<QString, QSizeF> m_rememberedImageSizes;
    // Declared last so that it is destroyed first: the forwarding ends before the highlighter it
    // observes goes away.
    velto::platform::ScopedObserver m_forward;
};

} // namespace

// Returns a copy that can always be called: the registered factory, or one that makes the live
// highlighter when none is set.
EditorHighlighter::Factory EditorHighlighter::factory()
{
    if (registeredFactory())
        return registeredFactory();
    return [](QMRZNDocument &document, QMREditorTextView &textView, const QString &themeName, qint64 displayType) {
        return std::unique_ptr<EditorHighlighter>(
            std::make_unique<LiveEditorHighlighter>(document, textView, themeName, displayType));
    };
}

// Affects factories fetched from now on, not copies already handed out. Setting an empty factory
// brings the live highlighter back.
void EditorHighlighter::setFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

// The text view is not used. There is no display type parameter, so this needs a small wrapper to
// serve as a Factory.
std::unique_ptr<EditorHighlighter> EditorHighlighter::makePlain(QMRZNDocument &document, QMREditorTextView &,
                                                                const QString &themeName)
{
    return std::make_unique<PlainEditorHighlighter>(document, themeName);
}
