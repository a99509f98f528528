#pragma once

#include "platform/ArchivableRecord.h"

#include <QStringList>

// The saved view state of one document's editor, kept by the view-state store of QMRPlatform
// under the document's file URL. The store uses only the age counter; the editor derives its own
// record from this one (registering it with this class as its archive base class) and adds the
// scroll position, selection, preview line and panes, including activeNumber in its fields.
class QMRTextViewStateData : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRTextViewStateData");

    QMRTextViewStateData();

    // Launches since the editor last stored this state; a new state holds 0.
    qint64 activeNumber() const { return m_activeNumber; }
    void setActiveNumber(qint64 activeNumber) { m_activeNumber = activeNumber; }

    // The record classes a reader of the state file allows. Dictionaries, URLs (kept as text),
    // strings and numbers are plain archive values and always allowed.
    static QStringList secureCodingClassArr();

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

    // Makes the class known to the archive registry; done by every constructor and by
    // secureCodingClassArr(), so files can be read before a state was ever made.
    static void registerArchiveClass();

private:
    qint64 m_activeNumber = 0;
};
