#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>

class QLineEdit;
class QMenu;
class QMRPublishingServiceManager;
class QPlainTextEdit;
class QPushButton;

// Names a run-script service (type 22) and edits its shell script, which the document window
// runs on a document with {{filePath}}, {{fileDir}}, {{fileName}} and {{title}} filled in. The
// samples convert the document with Pandoc. OK stores the record itself (added, or the edited one
// saved), ends the dialog with 1 and posts kQMRNeedUpdatePreferencesPublishServicesNotification;
// Cancel ends it with 0.
//
// The form is filled when the dialog is first shown: the default script when no record is set.
// clearServiceData() prepares a later add with "#!/bin/sh" and an empty line. Main thread only.
class QMRNewPublishingScriptWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingScriptWindowController(QWidget *parent = nullptr);

    // The script of a sample item (tag 1: Word, tag 2: LaTeX); empty for another tag.
    static QString sampleScript(int tag);
    // The script shown on the first add: the Pandoc Word export's script.
    static QString defaultScript();

    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item);
    QMRPublishingServiceItemPtr serviceItem() const { return m_serviceItem; }
    void clearServiceData();
    bool isEdit() const { return m_isEdit; }

    void loadTheSampleAction();
    void loadSampleAction(int tag);
    void btnOKAction();
    void btnCancelAction();

    QLineEdit *tbName = nullptr;
    QPlainTextEdit *textScript = nullptr;
    QPushButton *btnLoadSample = nullptr;
    QMenu *sampleMenu = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupData();

    QMRPublishingServiceManager *m_manager = nullptr;
    QMRPublishingServiceItemPtr m_serviceItem;
    bool m_isAwaked = false;
    bool m_isEdit = false;
};
