#pragma once

#include "external/tree/QMRExternalTopCatBaseViewController.h"

#include <QMap>
#include <QStringList>

class QComboBox;
class QLineEdit;
namespace velto::platform {
class NotificationCenter;
}

// Posted when a folder's media folder name changed (no object, no user-info).
inline const QString kQMRHighlighterMediaPathDidChangedNotification =
    QStringLiteral("kQMRHighlighterMediaPathDidChangedNotification");

// The settings popover of a top folder: display name, extension of new documents, newline rule,
// media folder name and where the media folder lies. Everything is written when the popover
// closes; the tables of the pop-ups and of the tree's sort orders live here.
//
// Main thread only.
class QMRExternalTopCatViewController : public QMRExternalTopCatBaseViewController
{
    Q_OBJECT

public:
    explicit QMRExternalTopCatViewController(velto::platform::NotificationCenter &center, QWidget *parent = nullptr);

    static QMap<qint64, QString> floderTypeListItemsDic();
    static QMap<qint64, QString> newlinesToBRItemsDic();
    static QStringList newlinesToBRItemsOrderedArray();
    static QStringList fileExtensionItemsOrderedArray();
    static QMap<qint64, QString> orderListItemsDic();
    static QStringList orderListItemsOrderedArray();
    static qint64 theIntegerByValue(const QString &value, const QMap<qint64, QString> &dic);

    void setCatData(const QMRExternalCategoryItem::Ptr &node) override;
    void viewWillClose() override;

    QLineEdit *tbName() const { return m_tbName; }
    QComboBox *puFileExtension() const { return m_puFileExtension; }
    QComboBox *puNewlinesToBR() const { return m_puNewlinesToBR; }
    QLineEdit *tbMediaFloder() const { return m_tbMediaFloder; }
    QComboBox *puFloderType() const { return m_puFloderType; }

private:
    void setupData();
    void saveCatData();

    velto::platform::NotificationCenter &m_center;
    QLineEdit *m_tbName = nullptr;
    QComboBox *m_puFileExtension = nullptr;
    QComboBox *m_puNewlinesToBR = nullptr;
    QLineEdit *m_tbMediaFloder = nullptr;
    QComboBox *m_puFloderType = nullptr;
};
