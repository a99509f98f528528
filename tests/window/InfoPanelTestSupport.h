#pragma once

#include "../library/LibraryTestSupport.h"
#include "WindowTestSupport.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "platform/IcuRegex.h"

#include <QVariantMap>

namespace velto::test {

// An editor for the info panel: its document kind, text, position and the calls the panel makes.
class InfoFakeEditor : public FakeEditor
{
public:
    qint64 uuid = 0;
    QString text;
    velto::platform::TextRange position{0, 0};
    QList<QVariantMap> jumps;
    int outlineRequests = 0;
    int countRequests = 0;
    int linePositionRequests = 0;

    qint64 libraryDocumentUUID() const override { return libraryDocument ? uuid : 0; }
    QString textViewString() const override { return text; }
    velto::platform::TextRange documentCurrentPosRange() const override { return position; }
    bool jumpToPositionByTitleDicData(const QVariantMap &row) override
    {
        jumps.append(row);
        return true;
    }
    void postInfoPanelWordCountDidChangedNotification() override { ++countRequests; }
    void postInfoPanelOutlineDataDidChangedNotification() override { ++outlineRequests; }
    void postWebViewLinePositionToEditor() override { ++linePositionRequests; }
};

// A heading or link row as the highlighter makes them.
QVariantMap headingRow(const QString &title, qint64 level, qint64 start, qint64 length = 5);
QVariantMap linkRow(const QString &title, qint64 start);

// Settings and a centre of their own, a temporary library with a back-link index over it.
class InfoPanelTest : public LibraryHelperTest
{
protected:
    void SetUp() override;
    QString m_backLinkDB = m_root.filePath("backlink.db");
    std::unique_ptr<QMRLibraryBackLinkHelper> m_backLinks;
};

} // namespace velto::test
