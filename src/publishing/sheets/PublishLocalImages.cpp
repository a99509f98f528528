/*
 * Replaces the local image references in publishHTML with remote addresses before a document is
 * published. Both upload paths ask the sheet for the images in the HTML, reuse known addresses on
 * an update, and start an upload for the rest; they differ in whether a chosen image service or a
 * function from the caller does the uploading. Each finished upload rewrites its reference, and a
 * dispatch group reports once when all are through. Callbacks hold a weak pointer to m_alive, so
 * those that arrive after this object is destroyed leave it untouched.
 */
#include "publishing/sheets/PublishLocalImages.h"

#include "foundation/settings/MyPreferences.h"
#include "platform/DispatchGroup.h"
#include "platform/Localization.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>

PublishLocalImages::PublishLocalImages(QMRBasePublishingWindowController &sheet) : m_sheet(sheet) {}

PublishLocalImages::~PublishLocalImages()
{
    *m_alive = false;
}

// Judges by content, not by extension, so a PNG named photo.jpg passes. canRead does not decode
// the whole picture, so true is no promise that it decodes fully.
bool PublishLocalImages::isImageFile(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

void PublishLocalImages::setupUploadPopup(QComboBox *popup)
{
    // Popup rows and this list share their indexes, and selectedUploadService relies on that; the
    // list is refreshed even when there is no popup to fill.
    m_uploadServices.clear();
    auto services = ImageUploadServices::shared();
    if (services)
        m_uploadServices = services->services();
    if (!popup)
        return;
    popup->clear();
    popup->setIconSize(QSize(14, 14));
    QString remembered;
    // An existing record takes precedence even if it names no service; the remembered value is
    // then empty and the first entry is selected, without a look at the preference.
    if (auto record = m_sheet.publishUpdateData())
        remembered = record->othersValueByKey(QStringLiteral("imgUploadService")).toString();
    else
        remembered = m_sheet.prfs().lastSelectedPublishImageUploadService();
    int selected = 0;
    for (int i = 0; i < m_uploadServices.size(); ++i) {
        const auto &item = m_uploadServices.at(i);
        const QImage image = services->displayImageOfServiceItem(item);
        const QIcon icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image.scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        popup->addItem(icon, services->titleOfServiceItem(item));
        if (!remembered.isEmpty() && services->imagesUploadServiceHashWithServiceItem(item) == remembered)
            selected = i;
    }
    if (!m_uploadServices.isEmpty())
        popup->setCurrentIndex(selected);
    popup->setEnabled(!m_uploadServices.isEmpty());
}

velto::platform::ArchivableRecordPtr PublishLocalImages::selectedUploadService(const QComboBox *popup) const
{
    if (!popup)
        return nullptr;
    const int index = popup->currentIndex();
    if (index < 0 || index >= m_uploadServices.size())
        return nullptr;
    return m_uploadServices.at(index);
}

// Matches only a whole double-quoted attribute value, with case respected: for a.png, src="a.png"
// changes but src="img/a.png" and plain text do not. An address x?a=1&b=2 is written as
// x?a=1&amp;b=2.
void PublishLocalImages::replaceLocalMediaToRemote(const QString &local, const QString &remote)
{
    if (!documentAllPublishedMedia.contains(local))
        documentAllPublishedMedia.insert(local, remote);
    // The address comes from the upload service: as an attribute value its quotes, ampersands and
    // angle brackets are written as entities, so it cannot end the attribute or add markup.
    publishHTML.replace(QStringLiteral("=\"%1\"").arg(local), QStringLiteral("=\"%1\"").arg(remote.toHtmlEscaped()),
                        Qt::CaseSensitive);
    // The hook receives the address as the service gave it, not the entity form that went into the
    // HTML.
    if (referenceReplaced)
        referenceReplaced(local, remote);
}

void PublishLocalImages::doPublishTheDocument(bool isUpdate, const velto::platform::ArchivableRecordPtr &uploadService,
                                              Finished finished)
{
    QList<QVariantMap> toUpload;
    // The list is taken once before the loop, so rewriting publishHTML inside it does not disturb
    // the iteration.
    for (const QVariantMap &item : m_sheet.allMediasWithHtml(publishHTML, false)) {
        const QString reference = item.value(QStringLiteral("filenameEncoded")).toString();
        if (isUpdate && documentAllPublishedMedia.contains(reference))
            replaceLocalMediaToRemote(reference, documentAllPublishedMedia.value(reference).toString());
        else
            toUpload.append(item);
    }

    velto::platform::DispatchGroup group;
    auto errorText = std::make_shared<QString>();
    std::shared_ptr<ImageUploader> uploader;
    if (uploadService) {
        if (auto services = ImageUploadServices::shared())
            uploader = services->uploaderForServiceItem(uploadService);
    }
    // Without an uploader nothing enters the group, so the completion below still runs, with an
    // empty error text and the remaining references left local.
    if (uploader) {
        for (const QVariantMap &item : std::as_const(toUpload)) {
            const QString path = item.value(QStringLiteral("path")).toString();
            const QString reference = item.value(QStringLiteral("filenameEncoded")).toString();
            QFile file(path);
            // A file that is missing, is not an image or cannot be opened is passed over without
            // adding to the error text; its reference stays local.
            if (!QFileInfo(path).isFile() || !isImageFile(path) || !file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                continue;
            // Entered before the upload starts, so a callback that runs immediately cannot leave
            // the group first.
            group.enter();
            // The part after the last slash names the upload: pics/cat.png gives cat.png, and a
            // reference without a slash is used whole.
            const QString fileName = reference.section(QLatin1Char('/'), -1);
            std::weak_ptr<bool> alive = m_alive;
            uploader->uploadImage(bytes, fileName,
                                  [this, alive, group, errorText, reference](const std::optional<QString> &url,
                                                                            const std::optional<QString> &error) mutable {
                                      if (!alive.expired()) {
                                          // An error outranks an address. Both arguments are
                                          // filled in by one arg call, so a percent sequence such
                                          // as %2 inside the reference is not taken for a
                                          // placeholder.
                                          if (error) {
                                              *errorText += velto::platform::localizedString("Upload image %1 error: %2 \n")
                                                                .arg(reference, *error);
                                          } else if (url && !url->isEmpty()) {
                                              replaceLocalMediaToRemote(reference, *url);
                                          }
                                      }
                                      // Runs even when this object is gone, to balance the enter
                                      // above.
                                      group.leave();
                                  });
        }
    }
    std::weak_ptr<bool> alive = m_alive;
    group.notifyMain([this, alive, errorText, finished = std::move(finished)] {
        if (alive.expired())
            return;
        // The record is saved only when no upload reported an error, and before finished is
        // called, so the caller can already find the new pairs in it.
        if (errorText->isEmpty() && !documentAllPublishedMedia.isEmpty()) {
            auto record = m_sheet.publishUpdateData();
            if (!record)
                record = std::make_shared<QMRPublishUpdateData>();
            record->setMedias(documentAllPublishedMedia);
            m_sheet.savePublishUpdateData(record);
        }
        if (finished)
            finished(*errorText);
    });
}

// The upload function must call its callback exactly once per image, since each call balances one
// enter. Unlike doPublishTheDocument, this does not check the files or save the record; both are
// left to the caller.
void PublishLocalImages::uploadWithService(bool isUpdate, const UploadOne &upload, UploadsFinished finished)
{
    struct Outcomes
    {
        QStringList failed;
        QString errorText;
    };
    // Shared, because the callbacks can run after this method has returned.
    auto outcomes = std::make_shared<Outcomes>();
    velto::platform::DispatchGroup group;
    std::weak_ptr<bool> alive = m_alive;
    for (const QVariantMap &item : m_sheet.allMediasWithHtml(publishHTML, false)) {
        const QString reference = item.value(QStringLiteral("filenameEncoded")).toString();
        if (isUpdate && documentAllPublishedMedia.contains(reference)) {
            replaceLocalMediaToRemote(reference, documentAllPublishedMedia.value(reference).toString());
            continue;
        }
        group.enter();
        upload(item.value(QStringLiteral("path")).toString(), reference,
               [this, alive, group, outcomes, reference](const QString &url, const QString &error) mutable {
                   if (!alive.expired()) {
                       if (!error.isEmpty())
                           outcomes->errorText += error + QLatin1Char(' ');
                       // The address alone decides failure. If a.png returns no address and the
                       // error "timeout" while b.png gets an address, finished receives the list
                       // a.png and the text "timeout " with its trailing space.
                       if (url.isEmpty()) {
                           if (!outcomes->failed.contains(reference))
                               outcomes->failed.append(reference);
                       } else {
                           replaceLocalMediaToRemote(reference, url);
                       }
                   }
                   group.leave();
               });
    }
    // finished is not called at all once this object has been destroyed.
    group.notifyMain([alive, outcomes, finished = std::move(finished)] {
        if (!alive.expired() && finished)
            finished(outcomes->failed, outcomes->errorText);
    });
}

bool PublishLocalImages::confirmPublishAnyway(QWidget *parent, const QStringList &references)
{
    QMessageBox box(QMessageBox::Question, velto::platform::localizedString("Publish anyway?"),
                    velto::platform::localizedString("These images were not uploaded and keep their local links: %1")
                        .arg(references.join(QStringLiteral(", "))),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(velto::platform::localizedString("Publish anyway?"));
    // Blocks until the user answers; closing the box without choosing Yes counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}
