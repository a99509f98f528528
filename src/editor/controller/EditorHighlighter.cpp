#include "editor/controller/EditorHighlighter.h"

#include "editor/document/QMRZNDocument.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

namespace {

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
        setStyleThemeName(themeName);
    }
    ~PlainEditorHighlighter() override { *m_alive = false; }

    QMRMarkdownHighlightStyle *style() override { return m_style.get(); }
    void firstHighlightTextStorage(QTextDocument *) override { endPass(); }
    void highlightMarkdown() override { endPass(); }
    void highlightAllMarkdown() override { endPass(); }
    void highlightTextStorage(QTextDocument *) override { endPass(); }
    void removeAllAttachment() override {}
    void setIsRevertingDocument(bool) override {}
    void setStyleThemeName(const QString &name) override
    {
        m_style = std::make_unique<QMRMarkdownHighlightStyle>();
        readStyleDataWithName(name);
    }
    void readStyleDataWithName(const QString &name) override
    {
        m_style->readStyleDataWithName(name);
        m_style->buildCSSContentByEditorTheme();
    }
    QString themeLoadError() const override { return m_style ? m_style->lastLoadError() : QString(); }
    void setIsEnableDollerMath(bool) override {}
    void setImageDisplayType(qint64) override {}
    void makeVisibleRectLinkIsCanClicked(bool) override {}
    void fetchOutlineDataWithCompletion(OutlineCompletion completion) override
    {
        velto::platform::Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), completion] {
            if (alive.lock() && completion)
                completion({}, {});
        });
    }

private:
    void endPass()
    {
        velto::platform::Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), center = m_center, self = this] {
            if (alive.lock())
                center->post(kQMRMarkdownHighlighterDidEndHighlightNotification, self->notificationSender());
        });
    }

    velto::platform::NotificationCenter *m_center;
    std::unique_ptr<QMRMarkdownHighlightStyle> m_style;
    std::shared_ptr<bool> m_alive;
};

} // namespace

EditorHighlighter::Factory EditorHighlighter::factory()
{
    if (registeredFactory())
        return registeredFactory();
    return [](QMRZNDocument &document, QMREditorTextView &textView, const QString &themeName, qint64) {
        return makePlain(document, textView, themeName);
    };
}

void EditorHighlighter::setFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

std::unique_ptr<EditorHighlighter> EditorHighlighter::makePlain(QMRZNDocument &document, QMREditorTextView &,
                                                                const QString &themeName)
{
    return std::make_unique<PlainEditorHighlighter>(document, themeName);
}
