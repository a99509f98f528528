#pragma once

#include "platform/ArchivableRecord.h"
#include "platform/IcuRegex.h"

#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <optional>

// The saved view state of one document's editor, kept by the view-state store of QMRPlatform
// under the document's file URL: the visible rectangle (x, document y of the top, viewport size),
// the selection, the characters laid out in the visible rectangle, the age counter, the display
// sizes of the inline pictures by path, the top source line, the view mode, and an outline type
// and window frame that nothing in the editor sets.
//
// Copies share the picture-size dictionary (it is replaced, never changed in place).
class QMRTextViewStateData : public velto::platform::ArchivableRecord
{
public:
    using TextRange = velto::platform::TextRange;
    using ImageSizes = QMap<QString, QSizeF>;

    static inline const QString kArchiveClassName = QStringLiteral("QMRTextViewStateData");

    QMRTextViewStateData();
    // activeNumber, previewLinePos and editorAreaViewState start at 0.
    QMRTextViewStateData(const QRectF &visibleRect, TextRange selectedRange, TextRange charRange);

    QRectF visibleRect() const { return m_visibleRect; }
    void setVisibleRect(const QRectF &rect) { m_visibleRect = rect; }
    TextRange selectedRange() const { return m_selectedRange; }
    void setSelectedRange(TextRange range) { m_selectedRange = range; }
    TextRange charRange() const { return m_charRange; }
    void setCharRange(TextRange range) { m_charRange = range; }
    // Launches since the editor last stored this state; a new state holds 0.
    qint64 activeNumber() const { return m_activeNumber; }
    void setActiveNumber(qint64 activeNumber) { m_activeNumber = activeNumber; }
    std::shared_ptr<const ImageSizes> dicImgData() const { return m_dicImgData; }
    void setDicImgData(std::shared_ptr<const ImageSizes> sizes) { m_dicImgData = std::move(sizes); }
    std::optional<qint64> previewLinePos() const { return m_previewLinePos; }
    void setPreviewLinePos(std::optional<qint64> line) { m_previewLinePos = line; }
    std::optional<quint64> editorAreaViewState() const { return m_editorAreaViewState; }
    void setEditorAreaViewState(std::optional<quint64> mode) { m_editorAreaViewState = mode; }
    std::optional<qint64> outlineViewType() const { return m_outlineViewType; }
    void setOutlineViewType(std::optional<qint64> type) { m_outlineViewType = type; }
    std::optional<QString> winRectStr() const { return m_winRectStr; }
    void setWinRectStr(std::optional<QString> text) { m_winRectStr = std::move(text); }

    // The archive keys, in order; copying and archiving walk them.
    static QStringList mutableKeys();
    std::shared_ptr<QMRTextViewStateData> copy() const;
    QString description() const;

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
    QRectF m_visibleRect;
    TextRange m_selectedRange{0, 0};
    TextRange m_charRange{0, 0};
    qint64 m_activeNumber = 0;
    std::shared_ptr<const ImageSizes> m_dicImgData;
    std::optional<qint64> m_previewLinePos;
    std::optional<quint64> m_editorAreaViewState;
    std::optional<qint64> m_outlineViewType;
    std::optional<QString> m_winRectStr;
};
