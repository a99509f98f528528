#pragma once

#include "library/QMRCatTreeItem.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMRDBManager;
class QMRLibraryWindowController;

// What every category settings popover shares: the node being edited, the library database it
// was opened on, the window and popover that show it, the site date formats and list orders of
// the settings menus, and the site output paths.
//
// The popover (a frameless popup around the content) closes on an outside click or on Return in
// one of the content's fields; it calls viewWillClose() as it closes, where the content stores
// its edits.
class QMRCatEditBaseViewController : public QWidget
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;
    using DbProvider = std::function<std::shared_ptr<QMRDBManager>()>;
    // (title shown in the menu, date pattern stored in the category's siteDateFormat)
    using DateFormat = QPair<QString, QString>;

    // `dbManager` gives the current library's database manager; it is taken whenever a new
    // node is set. Without one, the library window services' manager is used, and without that
    // the library controller's, as the library window does.
    explicit QMRCatEditBaseViewController(DbProvider dbManager = {}, QWidget *parent = nullptr);
    ~QMRCatEditBaseViewController() override;

    const Node &catData() const { return m_catData; }
    // Stores the node when it differs from the current one and takes the library's manager.
    // Subclasses refresh their fields after calling it.
    virtual void setCatData(const Node &node);
    // The manager taken with the node (the provider's current one before any node was set).
    std::shared_ptr<QMRDBManager> dbManager() const;

    QWidget *popover() const { return m_popover.data(); }
    void setPopover(QWidget *popover) { m_popover = popover; }
    QMRLibraryWindowController *winCtl() const;
    void setWinCtl(QMRLibraryWindowController *window);

    // Called by the popover as it is about to close; subclasses store their fields here. True
    // when something was saved.
    virtual bool viewWillClose() { return false; }
    virtual void viewDidClose() {}

    // Closes the popover showing this content (or this content itself when it is the popup).
    void closePopover();
    // Return in the field closes the popover (and so stores the edits); other keys stay with
    // the field.
    void closePopoverOnReturn(QLineEdit *field);

    // The optional "Change Icon" button: asks the sidebar to open the icon chooser once the
    // popover has closed.
    QAbstractButton *btnEditCatIcon() const { return m_btnEditCatIcon.data(); }
    void setBtnEditCatIcon(QAbstractButton *button);
    bool isNeedShowEditIconVC() const { return m_isNeedShowEditIconVC; }
    void setIsNeedShowEditIconVC(bool need) { m_isNeedShowEditIconVC = need; }
    void showEditCatIconVCAction();

    // The site date formats in menu order, and lookups by exact text (empty when none matches).
    static const QList<DateFormat> &dateFormatArray();
    static QString dateFormatTitleByValue(const QString &value);
    static QString dateFormatValueByTitle(const QString &title);

    // The list orders (`sortType`) in menu order, and each one's localised title.
    static QList<qint64> listOrderTypesSorted();
    static QMap<qint64, QString> dicListOrderTypeTagNameMaps();

    // The site output root with the relative path appended (the root itself for an empty path);
    // the URL form names a folder (ends with "/"). Empty when no output root is registered.
    static QString fullBuildPath(const QString &relativePath);
    static QUrl fullBuildURL(const QString &relativePath);
    // The output root, registered by the site output services of the export subsystem.
    static std::function<QUrl()> &siteOutputRootHook();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::shared_ptr<QMRDBManager> currentDBManager() const;

private:
    DbProvider m_dbProvider;
    std::shared_ptr<QMRDBManager> m_dbManager;
    Node m_catData;
    QPointer<QWidget> m_popover;
    QPointer<QObject> m_winCtl;
    QPointer<QAbstractButton> m_btnEditCatIcon;
    bool m_isNeedShowEditIconVC = false;
};
