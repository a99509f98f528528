#pragma once

#include "library/QMRCatTreeItem.h"
#include "platform/ScopedObserver.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QCompleter;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMRDBManager;
class QMRFlippedView;
class QPushButton;
class QScrollArea;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace velto::platform {
class NotificationCenter;
class TimerDriver;
} // namespace velto::platform

// The content of a library document's settings popover: the document's categories ticked in the
// library's category outline, its tags, and what the static site builder uses of it (the HTML
// file name, the document date, the page flag), with its modification time. Everything is written
// to the library when the popover closes (the view is hidden).
//
// Differences from a plain reading of the fields: the date the user proposed is forgotten at
// every load, so a later close never writes an old proposal over a newer date; a rearranged
// sidebar rebuilds the outline but keeps the ticks and the fields being edited; typed tags count
// as an edit; tags that differ only in letter case are saved once (the first form wins).
//
// Threading: main thread.
class QMRCatSettingViewController : public QWidget
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;

    // Where the controller reads the library. Empty functions take the application's own.
    struct Environment
    {
        std::function<std::shared_ptr<QMRDBManager>()> dbManager;
        // The library tree's top-level categories; empty while the tree is not built (the
        // database's category tree is used then).
        std::function<QList<Node>()> libraryDBTreeArr;
        // The library folder (the document's file is docs/<id>.md inside it).
        std::function<QString()> libraryFolder;
        velto::platform::NotificationCenter *center = nullptr;
        velto::platform::TimerDriver *driver = nullptr;
    };

    static constexpr qint64 kTagButtonsLayoutDelayMs = 200;
    static constexpr int kTagsViewWidth = 260;
    static constexpr int kTagsViewHeight = 90;

    // Over the application's library.
    explicit QMRCatSettingViewController(QWidget *parent = nullptr);
    explicit QMRCatSettingViewController(Environment environment, QWidget *parent = nullptr);
    ~QMRCatSettingViewController() override;

    // --- For the editor ---
    void setupDataWithDocUUID(qint64 uuid);
    void saveDocCatsAndTags();
    bool isDataChnaged() const { return m_isDataChnaged; }

    // --- Actions ---
    void checkOrUncheckDocumentCatsData(qint64 catUUID, bool checked);
    void tagButtonClickAction(const QString &name);
    void docNameTextDidChange();
    void autoFillHTMLFileNameAction();
    void datePickerDidProposeDate(const QDateTime &date);
    void catTreeDidChangedNotification();
    void saveDocumentCatsData();
    void saveDocumentTagsData();
    // True when the record was written.
    bool saveDocumentAttributeData();
    // The popover closes (the view is hidden): the categories and tags when edited, then the
    // attributes when they differ from the record.
    void viewWillDisappear();

    // --- State, for the editor and for tests ---
    qint64 docUUID() const { return m_docUUID; }
    const QHash<qint64, bool> &dicDocCatsIIDS() const { return m_dicDocCatsIIDS; }
    std::optional<QDateTime> datePickerChanggingDate() const { return m_datePickerChanggingDate; }
    QTreeView *outlineView() const { return m_outlineView; }
    QStandardItemModel *catTreeController() const { return m_catTreeController; }
    // The outline row of a category; null when it has none.
    QStandardItem *outlineItemForCat(qint64 catUUID) const { return m_outlineItems.value(catUUID); }
    QLineEdit *tbTags() const { return m_tbTags; }
    QCompleter *tagsCompleter() const { return m_tagsCompleter; }
    QLineEdit *tbFileName() const { return m_tbFileName; }
    QDateTimeEdit *dateArtDatePicker() const { return m_dateArtDatePicker; }
    QCheckBox *checkboxIsPage() const { return m_checkboxIsPage; }
    QLabel *lbErrorMsg() const { return m_lbErrorMsg; }
    QLabel *tranModdfDateVal() const { return m_tranModdfDateVal; }
    QPushButton *btnAutoFill() const { return m_btnAutoFill; }
    QMRFlippedView *tagsView() const { return m_tagsView; }
    QScrollArea *chooseTagsScrollView() const { return m_chooseTagsScrollView; }
    QList<QPushButton *> tagButtons() const;

    // The tag names of the tags field, in order, without empty entries.
    static QStringList tagNamesFromText(const QString &text);
    // The names without later ones equal to an earlier one regardless of letter case.
    static QStringList uniqueTagNames(const QStringList &names);
    // Where the tag buttons of these sizes go in a view `width` wide, and the view's size then.
    struct TagButtonsLayout
    {
        QList<QRect> frames;
        QSize viewSize;
    };
    static TagButtonsLayout layoutTagButtons(const QList<QSize> &buttonSizes, int width);

    // Lays the tag buttons out now (normally 0.2 s after a load).
    void setupTagsViewTags();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void translateUI();
    void setupUIData();
    void rebuildOutline();
    void appendOutlineRows(QStandardItem *parent, const QList<Node> &nodes);
    void expandDocumentCategories();
    void checkDocNameIsExist();
    void updateTagCompletion();
    void insertCompletedTag(const QString &tag);
    std::shared_ptr<QMRDBManager> currentDBManager() const;

    Environment m_env;
    std::shared_ptr<QMRDBManager> m_dbManager;
    qint64 m_docUUID = 0;
    QHash<qint64, bool> m_dicDocCatsIIDS;
    bool m_isDataChnaged = false;
    std::optional<QDateTime> m_datePickerChanggingDate;
    // Set while the fields are filled from the library, so their change signals are no edits.
    bool m_isLoading = false;
    QHash<qint64, QStandardItem *> m_outlineItems;
    std::vector<velto::platform::ScopedObserver> m_observers;

    QTreeView *m_outlineView = nullptr;
    QStandardItemModel *m_catTreeController = nullptr;
    QLineEdit *m_tbTags = nullptr;
    QCompleter *m_tagsCompleter = nullptr;
    QLineEdit *m_tbFileName = nullptr;
    QPushButton *m_btnAutoFill = nullptr;
    QDateTimeEdit *m_dateArtDatePicker = nullptr;
    QCheckBox *m_checkboxIsPage = nullptr;
    QLabel *m_lbErrorMsg = nullptr;
    QScrollArea *m_chooseTagsScrollView = nullptr;
    QMRFlippedView *m_tagsView = nullptr;
    QLabel *m_tranCategories = nullptr;
    QLabel *m_tranTags = nullptr;
    QLabel *m_tranChooseTags = nullptr;
    QLabel *m_tranModdfDate = nullptr;
    QLabel *m_tranModdfDateVal = nullptr;
    QLabel *m_tranHTMLFileName = nullptr;
    QLabel *m_tranDate = nullptr;
};
