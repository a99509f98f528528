// The editor area's history of shown tabs: back and forward through the documents the user
// looked at, reopening a tab closed meanwhile as the temporary tab.

#include "window/QMREditorWrapViewController.h"

#include "editor/controller/QMREditorVC.h"

#include <QFileInfo>

// Keeps visited document URLs oldest to newest in m_tabsHistoryArr, with m_historyCurrentIndex
// counting steps back from the newest, so 0 is the newest entry. Recording cuts off the entries
// newer than the current one, appends the new URL and returns to 0: at index 2 in A, B, C, D the
// user sees B, and visiting E leaves A, B, E. Stepping moves the index through showHistoryByIndex
// with recording switched off. Both paths end by posting the index and count for the toolbar.
void QMREditorWrapViewController::recordHistoryForEditor(const TabEditor *editor)
{
    if (!editor || !m_isCanAddHistoryRecord)
        return;
    const qint64 back = m_historyCurrentIndex;
    if (back > 0 && m_tabsHistoryArr.size() >= back) {
        // A new visit after stepping back drops the forward entries.
        m_tabsHistoryArr.remove(m_tabsHistoryArr.size() - back, back);
    }
    if (const QMRTabRecordPtr record = recordForEditor(editor); record && !record->srcURL.isEmpty()) {
        if (m_tabsHistoryArr.isEmpty() || m_tabsHistoryArr.last() != record->srcURL)
            m_tabsHistoryArr.append(record->srcURL);
    }
    m_historyCurrentIndex = 0;
    postHistoryNavigatorButtonNeedToChanged();
}

void QMREditorWrapViewController::historyNavigatorPrevAction(QObject *)
{
    showHistoryByIndex(m_historyCurrentIndex + 1);
}

void QMREditorWrapViewController::historyNavigatorNextAction(QObject *)
{
    if (m_historyCurrentIndex > 0)
        showHistoryByIndex(m_historyCurrentIndex - 1);
}

bool QMREditorWrapViewController::showHistoryByIndex(qint64 position)
{
    // Rejects a step past the oldest entry and any step in an empty history, leaving the index
    // unchanged.
    if (position < 0 || position >= m_tabsHistoryArr.size())
        return false;
    // While this is false recordHistoryForEditor returns at once, so showing an old entry can't
    // cut off the entries after it. Each exit below has to set it back to true.
    m_isCanAddHistoryRecord = false;
    // Positions count from the newest end: with 4 entries, position 1 is array index 2.
    const qsizetype entryIndex = m_tabsHistoryArr.size() - 1 - position;
    const QUrl entry = m_tabsHistoryArr.at(entryIndex);
    const bool isUntitled = entry.toString().startsWith(QLatin1String("newtab://"));
    const QString key = isUntitled ? entry.toString() : (entry.isLocalFile() ? entry.toLocalFile() : entry.path());

    const qsizetype index = indexOfEditorItemByUUID(key);
    if (index >= 0) {
        const QMRTabRecordPtr record = m_editorViewsArr.at(index);
        m_tabControl->setSelectedItem(record);
        m_isNeedToFocusEditor = true;
        doShowTheDocumentByTabDataItem(record);
    } else if (isUntitled) {
        // An untitled document whose tab is gone cannot come back.
        m_tabsHistoryArr.removeAt(entryIndex);
        m_isCanAddHistoryRecord = true;
        return false;
    } else if (m_isLibraryEditor) {
        addNewOrReplaceLibraryTabByUUID(QFileInfo(key).completeBaseName().toLongLong(), true, true);
    } else {
        addNewOrReplaceExternalTabByURL(entry, true, true);
    }
    m_isCanAddHistoryRecord = true;
    m_historyCurrentIndex = position;
    postHistoryNavigatorButtonNeedToChanged();
    return true;
}

void QMREditorWrapViewController::postHistoryNavigatorButtonNeedToChanged()
{
    const void *sender = m_editorVC ? m_editorVC->windowEditor()->notificationSender() : nullptr;
    m_center.post(kQMRToolbarStateDidChangedNotification, sender,
                  {{QStringLiteral("type"), QStringLiteral("prev_next")},
                   {QStringLiteral("current"), m_historyCurrentIndex},
                   {QStringLiteral("count"), qint64(m_tabsHistoryArr.size())}});
}
