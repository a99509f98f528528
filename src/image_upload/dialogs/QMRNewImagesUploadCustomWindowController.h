#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"

#include <QList>
#include <QPair>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMRDynamicControllListView;
class QScrollArea;
class QToolButton;

// Set-up of a custom HTTP upload service (type 202): the form POST's address, the file field's
// name, where the reply's JSON holds the URL, a URL prefix, and editable rows of request header
// fields and extra form fields. Reports OK and Cancel by kQMRNewImagesUploadCustomWindowControllerButtonClicked.
class QMRNewImagesUploadCustomWindowController : public UploadServiceDialogFrame
{
public:
    static inline const QString kButtonClicked = QStringLiteral("kQMRNewImagesUploadCustomWindowControllerButtonClicked");
    // Geometry of the rows area.
    static constexpr int kRowsAreaWidth = 484;
    static constexpr int kRowsAreaInitialHeight = 174;

    using RowFields = QPair<QLineEdit *, QLineEdit *>;

    explicit QMRNewImagesUploadCustomWindowController(QWidget *parent = nullptr);

    void clearServiceData() override;
    void setupServiceData() override;
    void clearTempServiceItem() override;
    bool saveServiceItemData() override;

    void addPOSTHeaderDataAction();
    void addPOSTBodyDataAction();
    // `tag` is the row's index, carried by its remove button.
    void deleteHeaderDataAction(int tag);
    void deleteBodyDataAction(int tag);
    void setupHeaderAndBodyDataControllsWithServiceItem(const QMRImagesUploadServiceItemPtr &item);
    void setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(const QMRImagesUploadServiceItemPtr &item);

    const QList<RowFields> &postHeaderControlls() const { return m_postHeaderControlls; }
    const QList<RowFields> &postBodyControlls() const { return m_postBodyControlls; }
    QMRDynamicControllListView *headerAndBodyControllContainer() const { return m_container; }
    QList<QToolButton *> removeButtons() const;
    QList<QLabel *> sectionLabels() const;

    QLineEdit *tbName = nullptr;
    QLineEdit *tbApiURL = nullptr;
    QLineEdit *tbPostFileName = nullptr;
    QLineEdit *tbResponseURLPath = nullptr;
    QLineEdit *tbResponsePrefix = nullptr;
    QScrollArea *svHeaderAndBody = nullptr;
    QPushButton *tranAddPostHeadFields = nullptr;
    QPushButton *tranAddPostBodyFields = nullptr;

protected:
    void buildInterface() override;
    void translateUI() override;

private:
    // Adds one row (key field, value field, remove button) at y; returns its fields.
    RowFields addRow(const QStringList &pair, int index, int y, bool header);
    QLabel *addSectionLabel(const QString &textKey, int y);
    void removeRowsAreaContents();
    void updateKeyViewLoop();

    QMRDynamicControllListView *m_container = nullptr;
    QList<RowFields> m_postHeaderControlls;
    QList<RowFields> m_postBodyControlls;
    QGroupBox *tranBasicInfo = nullptr;
    QGroupBox *tranPostHeaderBody = nullptr;
    QLabel *tranName = nullptr;
    QLabel *tranAPIURL = nullptr;
    QLabel *tranPostFileName = nullptr;
    QLabel *tranResponseURLPath = nullptr;
    QLabel *tranResponseURLPrefix = nullptr;
};
