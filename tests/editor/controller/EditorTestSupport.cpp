/*
 * Opens real editors over files the test writes and drives them with caret moves and key clicks.
 * SetUp replaces the shared hooks so that opening or revealing does nothing, and TearDown puts the
 * defaults back, so one test's hooks do not leak into the next. Each editor gets plain pointers to
 * the fixture's pool and state store and must not outlive them.
 */
#include "editor/controller/EditorTestSupport.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"

#include <QCoreApplication>
#include <QTest>

namespace velto::test {

void EditorTest::SetUp()
{
    DocumentTest::SetUp();
    m_pool = std::make_unique<QMRWebViewPool>();
    EditorHooks::shared() = EditorHooks();
    // Nothing a test clicks may reach the desktop.
    EditorHooks::shared().openURL = [](const QUrl &) {};
    EditorHooks::shared().openFile = [](const QUrl &) {};
    EditorHooks::shared().revealFile = [](const QString &) {};
}

void EditorTest::TearDown()
{
    EditorHooks::shared() = EditorHooks();
    EditorHighlighter::setFactory({});
    // By now the editors a test body held in local variables are gone, so none still points at the
    // pool.
    m_pool.reset();
    DocumentTest::TearDown();
}

EditorTest::Opened EditorTest::openEditor(const QString &name, const QByteArray &text,
                                          const std::function<void(QMREditorVC &)> &configure)
{
    Opened opened = openEditorUnsettled(name, text, configure);
    settle();
    return opened;
}

EditorTest::Opened EditorTest::openEditorUnsettled(const QString &name, const QByteArray &text,
                                                   const std::function<void(QMREditorVC &)> &configure)
{
    Opened opened;
    opened.document = open(write(name, text));
    EXPECT_TRUE(opened.document);
    // EXPECT_TRUE records a failure but does not return, so this keeps a null document away from
    // the editor; the caller gets an Opened without an editor.
    if (!opened.document)
        return opened;
    opened.editor = std::make_unique<QMREditorVC>(opened.document, name);
    opened.editor->setViewStateStore(&m_stateStore);
    opened.editor->setWebViewPool(m_pool.get());
    if (configure)
        configure(*opened.editor);
    opened.editor->resize(1000, 600);
    opened.editor->show();
    return opened;
}

void EditorTest::settle()
{
    // A fixed three passes, not a wait until idle.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void EditorTest::typeKeys(QMREditorVC &editor, const QString &keys)
{
    QTest::keyClicks(editor.textView(), keys);
}

void EditorTest::setCaret(QMREditorVC &editor, qsizetype position)
{
    velto::editor::EditingPrimitives::setSelectedRange(*editor.textView(), {position, 0});
}

} // namespace velto::test
