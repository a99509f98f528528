/*
 * Lets the user name a shell script and write it, or start from a Pandoc sample, and stores it as
 * a run-script service record. The first show fills the form through setupData(); after that
 * setServiceItem() refills it at once, and clearServiceData() empties it for another add. OK
 * either changes the held record in place or builds a new one, and m_isEdit together with
 * m_serviceItem decides which. Saving goes through the service manager, so setServiceManager() has
 * to come before OK.
 */
#include "publishing/dialogs/QMRNewPublishingScriptWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/sheets/XmlRpcCodec.h"
#include "window/export/WindowExportCommands.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

const QString kEmptyScript = QStringLiteral("#!/bin/sh\n\n");

} // namespace

QString QMRNewPublishingScriptWindowController::defaultScript()
{
    return WindowExportCommands::kPandocScript;
}

QString QMRNewPublishingScriptWindowController::sampleScript(int tag)
{
    // The placeholders stand bare: each is filled with one single-quoted shell word, so a title
    // holding quotes or "$(...)" stays text.
    QString extension;
    if (tag == 1)
        extension = QStringLiteral("docx");
    else if (tag == 2)
        extension = QStringLiteral("tex");
    else
        return {};
    // Only the extension differs between the samples, so %1 is the one marker arg() fills. With
    // tag 1 and a title filled in as 'My Note', the output path is "${HOME}/Documents/pandoc/"'My
    // Note'.docx, which the shell joins into one word. HOME stays in double quotes so that a home
    // path with spaces is not split.
    return QStringLiteral("#!/bin/sh\n"
                          "\n"
                          "mkdir -p \"${HOME}/Documents/pandoc\"\n"
                          "pandoc --resource-path={{fileDir}} -s {{filePath}} -o \"${HOME}/Documents/pandoc/\"{{title}}.%1\n"
                          "xdg-open \"${HOME}/Documents/pandoc\"\n")
        .arg(extension);
}

QMRNewPublishingScriptWindowController::QMRNewPublishingScriptWindowController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingScriptWindowController"));
    setWindowModality(Qt::WindowModal);
    tbName = new QLineEdit(this);
    tbName->setObjectName(QStringLiteral("tbName"));
    textScript = new QPlainTextEdit(this);
    textScript->setObjectName(QStringLiteral("textScript"));
    btnLoadSample = new QPushButton(localizedString("Preferences/Publishing/tranLoadSample"), this);
    btnLoadSample->setObjectName(QStringLiteral("btnLoadSample"));
    okButton = new QPushButton(localizedString("Publish/tranOK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(localizedString("Publish/tranCancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto *note = new QLabel(localizedString("Preferences/Publishing/tranScriptNote"), this);
    note->setObjectName(QStringLiteral("tranScriptNote"));
    note->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(localizedString("Preferences/Publishing/tranName"), tbName);
    auto *scriptHeader = new QHBoxLayout;
    scriptHeader->addWidget(new QLabel(localizedString("Preferences/Publishing/tranScripts"), this));
    scriptHeader->addStretch();
    scriptHeader->addWidget(btnLoadSample);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(scriptHeader);
    layout->addWidget(textScript, 1);
    layout->addWidget(note);
    layout->addLayout(buttons);
    resize(560, 420);

    connect(btnLoadSample, &QPushButton::clicked, this, &QMRNewPublishingScriptWindowController::loadTheSampleAction);
    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingScriptWindowController::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRNewPublishingScriptWindowController::btnCancelAction);
}

void QMRNewPublishingScriptWindowController::showEvent(QShowEvent *event)
{
    // The form fills itself on the first show only; otherwise a later show would overwrite what
    // clearServiceData() or the user put there.
    if (!m_isAwaked) {
        m_isAwaked = true;
        setupData();
    }
    QDialog::showEvent(event);
}

void QMRNewPublishingScriptWindowController::setupData()
{
    // setupData() runs again for each setServiceItem() after the first show, so the menu must not
    // be built a second time.
    if (!sampleMenu) {
        sampleMenu = new QMenu(localizedString("Sample"), this);
        sampleMenu->setObjectName(QStringLiteral("sampleMenu"));
        const std::pair<int, const char *> items[] = {{1, "Convert Markdown to Word(docx) use Pandoc"},
                                                      {2, "Convert Markdown to LaTeX use Pandoc"}};
        for (const auto &[tag, title] : items) {
            QAction *action = sampleMenu->addAction(localizedString(title));
            action->setData(tag);
            // The tag is copied into the closure because the loop's binding is gone when the
            // action is triggered.
            connect(action, &QAction::triggered, this, [this, tag = tag] { loadSampleAction(tag); });
        }
    }
    // Plain text: no quote substitution happens in a QPlainTextEdit.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    textScript->setFont(font);
    textScript->document()->setDocumentMargin(8);
    // Without a record the name field and m_isEdit stay as they were. btnOKAction() still adds in
    // that case, since it needs both the flag and a record to edit.
    if (m_serviceItem) {
        m_isEdit = true;
        tbName->setText(m_serviceItem->name());
        textScript->setPlainText(m_serviceItem->exString1());
    } else {
        textScript->setPlainText(defaultScript());
    }
}

void QMRNewPublishingScriptWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    m_serviceItem = item;
    // Before the first show the record is only kept, and showEvent() fills the form from it.
    if (m_isAwaked)
        setupData();
}

void QMRNewPublishingScriptWindowController::clearServiceData()
{
    // The record itself stays held, so this flag is what turns the next OK into an add instead of
    // an overwrite of the record edited before.
    m_isEdit = false;
    tbName->clear();
    textScript->setPlainText(kEmptyScript);
}

void QMRNewPublishingScriptWindowController::loadTheSampleAction()
{
    // The menu exists only after setupData(), so a call before the first show has to run it here.
    // The first show then fills the form again.
    if (!sampleMenu)
        setupData();
    sampleMenu->popup(btnLoadSample->mapToGlobal(QPoint(0, btnLoadSample->height())));
}

void QMRNewPublishingScriptWindowController::loadSampleAction(int tag)
{
    const QString script = sampleScript(tag);
    // A tag without a sample gives an empty script and leaves the editor's text alone.
    if (!script.isEmpty())
        textScript->setPlainText(script);
}

void QMRNewPublishingScriptWindowController::btnOKAction()
{
    QString name = tbName->text();
    if (name.isEmpty())
        name = localizedString("Run Script...");
    const QString script = textScript->toPlainText();
    velto::platform::Outcome stored;
    if (m_isEdit && m_serviceItem) {
        m_serviceItem->setName(name);
        m_serviceItem->setExString1(script);
        if (m_manager)
            stored = m_manager->saveServices();
    } else {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::RunScript);
        item->setName(name);
        item->setExString1(script);
        // A script has no account, so a fresh id serves as its key; the blog dialog keeps the
        // account name there.
        item->setServiceKey(qmr::string::makeUUIDString());
        if (m_manager)
            stored = m_manager->addServiceItem(item);
    }
    if (!stored)
        XmlRpcCodec::showErrorAlert(this, stored.error());
    done(1);
    velto::platform::NotificationCenter::defaultCenter().post(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr, {});
}

void QMRNewPublishingScriptWindowController::btnCancelAction()
{
    // 0 is QDialog::Rejected, the same result Esc gives. Nothing has to be undone, because the
    // record is touched only by OK.
    done(0);
}
