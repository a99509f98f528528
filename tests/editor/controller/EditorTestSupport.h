#pragma once

#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/QMRWebViewPool.h"

#include <memory>

namespace velto::test {

// A document test that opens editors: each over a document read from a file of the test, with a
// view-state store of its own, shown offscreen at 1000 × 600 points.
class EditorTest : public DocumentTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct Opened {
        QMRZNDocument::Ptr document;
        std::unique_ptr<QMREditorVC> editor;
    };
    // `configure` runs on the editor before its view loads (quick note, saved mode flags).
    Opened openEditor(const QString &name, const QByteArray &text,
                      const std::function<void(QMREditorVC &)> &configure = {});
    // As openEditor, without running the main loop after the editor is shown: what the editor
    // leaves to the loop (a long text's rest going in, the preview's render) has not run yet.
    Opened openEditorUnsettled(const QString &name, const QByteArray &text,
                               const std::function<void(QMREditorVC &)> &configure = {});
    // Runs the main loop's queued work (posted passes, background render answers).
    static void settle();
    // Types with QTest key clicks into the editor's text view.
    static void typeKeys(QMREditorVC &editor, const QString &keys);
    static void setCaret(QMREditorVC &editor, qsizetype position);

    QMRPlatform m_stateStore;
    // The test's own pool: its web views go with the test, before the application object.
    std::unique_ptr<QMRWebViewPool> m_pool;
};

} // namespace velto::test
