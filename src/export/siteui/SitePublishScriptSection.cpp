/*
 * Lets the user edit one site's publish settings and saves them after a short delay. Choosing a
 * site loads its record into the controls; a user's change gathers all control values into one
 * pending request, which the timer later writes through SitePublishScript. There is a single
 * pending slot, and each request carries its own category id, so a delayed write goes to the site
 * it was made for. A loading flag keeps filling the editor from counting as an edit.
 */
#include "export/siteui/SitePublishScriptSection.h"

#include "export/siteui/SiteUiServices.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

using velto::platform::localizedString;

SitePublishScriptSection::SitePublishScriptSection(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                                   velto::platform::TimerDriver &driver, QWidget *parent)
    : QWidget(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_shellScriptSaveTimer(driver)
    , m_puBeforeAction(new QComboBox(this))
    , m_tvScript(new QPlainTextEdit(this))
    , m_checkboxIsShow(new QCheckBox(this))
    , m_btnLoadSample(new QPushButton(this))
    , m_btnHowToUse(new QPushButton(this))
    , m_tranBeforYouPublishNote(new QLabel(this))
    , m_tranUseVarNote(new QLabel(this))
{
    // The item data holds the beforeAction values 1 to 3 that are stored in the record; the texts
    // stay empty until translateUI sets them.
    for (qint64 tag = 1; tag <= 3; ++tag)
        m_puBeforeAction->addItem(QString(), tag);
    m_tvScript->setObjectName(QStringLiteral("tvScript"));
    m_tvScript->setTabChangesFocus(false);
    m_tvScript->document()->setDocumentMargin(8);
    m_tranBeforYouPublishNote->setWordWrap(true);
    m_tranUseVarNote->setWordWrap(true);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranBeforYouPublishNote, 0, 0, 1, 3);
    layout->addWidget(m_puBeforeAction, 1, 0);
    layout->addWidget(m_checkboxIsShow, 1, 1, 1, 2);
    layout->addWidget(m_tvScript, 2, 0, 1, 3);
    layout->addWidget(m_tranUseVarNote, 3, 0);
    layout->addWidget(m_btnLoadSample, 3, 1);
    layout->addWidget(m_btnHowToUse, 3, 2);
    translateUI();
    // textChanged also fires when code sets the text, hence the flag. Loading the sample does not
    // set it, so the sample is saved like typed text.
    connect(m_tvScript, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_isLoading)
            doSaveTheShellScriptData();
    });
    // activated and clicked fire only on user action, so setting these two controls while loading
    // starts no save and needs no flag.
    connect(m_puBeforeAction, &QComboBox::activated, this, &SitePublishScriptSection::doSaveTheShellScriptData);
    connect(m_checkboxIsShow, &QCheckBox::clicked, this, &SitePublishScriptSection::doSaveTheShellScriptData);
    connect(m_btnLoadSample, &QPushButton::clicked, this, &SitePublishScriptSection::shellScriptLoadSample);
    connect(m_btnHowToUse, &QPushButton::clicked, this, &SitePublishScriptSection::shellScriptHowToUse);
    shellScriptLoadData();
}

// The save runs at once and stops the timer, whose callback holds a pointer to this object.
SitePublishScriptSection::~SitePublishScriptSection()
{
    // A pending edit is not lost when the pane goes.
    if (m_pending)
        saveTheShellScriptDataFire();
}

void SitePublishScriptSection::translateUI()
{
    // Texts are looked up by item data rather than position, and changed in place so the current
    // selection survives.
    for (int i = 0; i < m_puBeforeAction->count(); ++i)
        m_puBeforeAction->setItemText(
            i, localizedString(QStringLiteral("Preferences/Extension/ExeItem-%1").arg(m_puBeforeAction->itemData(i).toLongLong())));
    m_tranBeforYouPublishNote->setText(localizedString("Preferences/Extension/tranBeforYouPublishNote"));
    m_tranUseVarNote->setText(localizedString("Preferences/Extension/tranUseVarNote"));
    m_btnLoadSample->setText(localizedString("Preferences/Extension/tranBtnLoadSample"));
    m_btnHowToUse->setText(localizedString("Preferences/Extension/tranBtnHowToUse"));
    // The runner opens the site after a successful script; the box says so.
    m_checkboxIsShow->setText(localizedString("Open the site after publishing"));
}

void SitePublishScriptSection::setCurrentSite(std::optional<qint64> catUUID)
{
    // The site must be set before loading, which reads the record of m_site.
    m_site = catUUID;
    shellScriptLoadData();
}

void SitePublishScriptSection::shellScriptLoadData()
{
    const auto &ui = SiteUiServices::shared();
    // Without a site, id 0 is looked up; if that has no record, the controls show the defaults.
    const auto settings = SitePublishScript::settingsWithRecord(
        SitePublishScript::readRecord(ui.folder(ui.metadataFolder), m_site.value_or(0)));
    // Without the flag, setting the text would queue a save while the checkbox still shows the
    // previous site's value, and that mix would be stored under the new site.
    m_isLoading = true;
    // findData finds an item because settingsWithRecord returns only 1, 2 or 3, the values the
    // constructor added.
    m_puBeforeAction->setCurrentIndex(m_puBeforeAction->findData(settings.beforeAction));
    shellScriptSetTextViewString(settings.sh);
    m_checkboxIsShow->setChecked(settings.isShow);
    m_isLoading = false;
}

void SitePublishScriptSection::shellScriptSetTextViewString(const QString &text)
{
    // setPlainText also clears the editor's undo history, so the replaced text cannot be brought
    // back with undo.
    m_tvScript->setPlainText(text);
    m_tvScript->moveCursor(QTextCursor::End);
}

QString SitePublishScriptSection::sampleScript()
{
    // The placeholders stay in the stored script and are meant for
    // SitePublishScript::fillPlaceholders; month and day are padded there, so March gives 03.
    return QStringLiteral("#!/bin/sh\n"
                          "\n"
                          "# Please set the name and email. \n"
                          "# Because Velto can't get your github global setting.\n"
                          "\n"
                          "git config user.name \"Your github name\"\n"
                          "git config user.email \"Your github email\"\n"
                          "\n"
                          "git add --ignore-removal .\n"
                          "git commit -m \"{{year}}-{{month}}-{{day}} {{time}}\"\n"
                          "git push -u origin master\n");
}

void SitePublishScriptSection::shellScriptLoadSample()
{
    shellScriptSetTextViewString(sampleScript());
}

void SitePublishScriptSection::shellScriptHowToUse()
{
    const auto &ui = SiteUiServices::shared();
    // Without a registered help page function the button does nothing.
    if (ui.helpPageURL)
        ui.openUrlOrDesktop(ui.helpPageURL(QStringLiteral("publish-script.html")));
}

void SitePublishScriptSection::doSaveTheShellScriptData()
{
    // With no site chosen there is no record to write to, so changes stay in the controls.
    if (!m_site)
        return;
    Pending request;
    request.catUUID = *m_site;
    request.settings.beforeAction = m_puBeforeAction->currentData().toLongLong();
    // With nothing selected, currentData() is an invalid variant that converts to 0, which is
    // raised to 1, the value for no step before the run.
    if (request.settings.beforeAction < 1)
        request.settings.beforeAction = 1;
    request.settings.isShow = m_checkboxIsShow->isChecked();
    request.settings.sh = m_tvScript->toPlainText();
    if (m_pending && m_pending->catUUID == request.catUUID) {
        // The pending save keeps its time and writes the latest settings.
        m_pending = request;
        return;
    }
    // The single slot still holds another site's request. With site 5 pending and an edit made to
    // site 9, site 5 is written now and site 9 starts its own delay. This must come before the
    // assignment below, which would overwrite site 5's settings.
    if (m_pending)
        saveTheShellScriptDataFire();
    m_pending = request;
    m_shellScriptSaveTimer.start(kSaveDelayMs, false, [this] { saveTheShellScriptDataFire(); });
}

void SitePublishScriptSection::saveTheShellScriptDataFire()
{
    // Also reached from the destructor and from an edit to another site, when the timer may still
    // be running.
    m_shellScriptSaveTimer.stop();
    if (!m_pending)
        return;
    // The request is copied and cleared before the write and the notification, so a call that
    // comes back here meanwhile finds nothing to save twice.
    const Pending pending = *m_pending;
    m_pending.reset();
    const auto &ui = SiteUiServices::shared();
    const QString folder = ui.folder(ui.metadataFolder);
    // An empty folder would give a relative record path, so nothing is written or announced.
    if (folder.isEmpty())
        return;
    SitePublishScript::writeRecord(folder, pending.catUUID, pending.settings);
    // Sync is told only for a library kept in iCloud. The message carries the bare file name, such
    // as publish-sh-7.sdata, taken from recordPath so that it matches the file written.
    if (m_prfs.isLibraryStoreIniCloud())
        m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                      {{QStringLiteral("op"), QStringLiteral("save")},
                       {QStringLiteral("type"), QStringLiteral("metadata")},
                       {QStringLiteral("data"),
                        QVariantMap{{QStringLiteral("fileName"),
                                     QFileInfo(SitePublishScript::recordPath(folder, pending.catUUID)).fileName()}}}});
}
