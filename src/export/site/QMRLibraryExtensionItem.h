#pragma once

#include "platform/ArchivableRecord.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// One template-variable definition of a static site (a site field or a document field): the
// label and placeholder of its input, the variable's name and the input's height.
//
// Items are shared objects: a store's list, the merged list the panes show and the panes'
// controls hold the same item, and "the same item" means the same object (addItem moves that
// object, removeItem takes that object out). A field that was never set is absent, which the
// JSON form leaves out.
class QMRLibraryExtensionItem : public velto::platform::ArchivableRecord
{
public:
    using Ptr = std::shared_ptr<QMRLibraryExtensionItem>;
    using List = QList<Ptr>;

    static inline const QString kArchiveClassName = QStringLiteral("QMRLibraryExtensionItem");
    static constexpr qint64 kDefaultInputFieldHeight = 22;

    QMRLibraryExtensionItem();
    // A new definition: the height 22 and an empty example text.
    QMRLibraryExtensionItem(const QString &title, const QString &variableName);

    std::optional<QString> title() const { return m_title; }
    void setTitle(const std::optional<QString> &title) { m_title = title; }
    std::optional<QString> variableName() const { return m_variableName; }
    void setVariableName(const std::optional<QString> &variableName) { m_variableName = variableName; }
    // The name merges and value maps go by: "" when absent.
    QString variableNameOrEmpty() const { return m_variableName.value_or(QString()); }
    // A stored height of 21 or less reads as 22, and 22 replaces it.
    qint64 inputFieldHeight();
    void setInputFieldHeight(qint64 height) { m_inputFieldHeight = height; }
    std::optional<QString> exampleText() const { return m_exampleText; }
    void setExampleText(const std::optional<QString> &exampleText) { m_exampleText = exampleText; }
    std::optional<QVariantMap> extData() const { return m_extData; }
    void setExtData(const std::optional<QVariantMap> &extData) { m_extData = extData; }
    bool isThemeExtension() const { return m_isThemeExtension; }
    void setIsThemeExtension(bool isThemeExtension) { m_isThemeExtension = isThemeExtension; }

    // A new item with the five persisted fields of this one (not the theme flag).
    Ptr copy() const;

    // The definitions of a JSON list. Lenient: a top-level value that is not an array, or text
    // that is not JSON, gives an empty list; elements that are not objects are skipped; a key
    // that is missing or of another kind leaves its field at the default; "inputFieldHeight"
    // takes numeric text (other text reads 0), "isThemeExtension" the texts yes, true, no,
    // false in any case.
    static List itemsWithJsonText(const QString &text);
    // Whether the text parses as JSON at all (an array or an object).
    static bool isJsonText(const QString &text);
    // Compact JSON of a list: each present field, the height through its accessor (so never
    // below 22), the theme flag as 0 or 1. Nothing when a value has no JSON form.
    static std::optional<QString> jsonTextWithItems(const List &items);

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;
    static void registerArchiveClass();

private:
    static Ptr itemWithJsonObject(const QVariantMap &object);

    std::optional<QString> m_title;
    std::optional<QString> m_variableName;
    qint64 m_inputFieldHeight = 0;
    std::optional<QString> m_exampleText;
    std::optional<QVariantMap> m_extData;
    bool m_isThemeExtension = false;
};
