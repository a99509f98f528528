#pragma once

#include "platform/ArchivableRecord.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QComboBox;
class QWidget;
class QMRBasePublishingWindowController;

// The local images of one publish sheet: before the sheet sends its HTML, the images it refers to
// are uploaded to the image-upload service chosen in the sheet's pop-up (unless the publication
// record already maps them and the sheet updates its post), every reference is rewritten to its
// remote URL, and the map of uploads is kept in the record so a later update reuses it.
//
// Only files that are images by their content and lie inside the document's media folder are
// sent. A reference is rewritten where it stands as an attribute value in double quotes,
// compared exactly (file names on Linux differ by case). Main thread only.
class PublishLocalImages
{
public:
    // Called once all uploads ended: an empty error text means go on with the post.
    using Finished = std::function<void(const QString &errorText)>;

    explicit PublishLocalImages(QMRBasePublishingWindowController &sheet);
    ~PublishLocalImages();

    QString publishHTML;
    // Local reference as written in the HTML → remote URL.
    QVariantMap documentAllPublishedMedia;
    // Told of every reference rewritten in publishHTML, so a sheet that also sends another text
    // (Markdown) can rewrite it there.
    std::function<void(const QString &local, const QString &remote)> referenceReplaced;

    // Fills the upload pop-up from the configured services and selects the remembered one (the
    // record's "imgUploadService", else the last chosen service of the settings).
    void setupUploadPopup(QComboBox *popup);
    // The service at the pop-up's selected index; null when none.
    velto::platform::ArchivableRecordPtr selectedUploadService(const QComboBox *popup) const;

    // Uploads what is missing and rewrites the references in publishHTML; `finished` runs once,
    // on the main thread, after every upload completed.
    void doPublishTheDocument(bool isUpdate, const velto::platform::ArchivableRecordPtr &uploadService, Finished finished);
    // Records the pair (the first URL of a reference wins) and rewrites ="L" to ="R" in publishHTML.
    void replaceLocalMediaToRemote(const QString &local, const QString &remote);

    // Whether the file is an image by its content.
    static bool isImageFile(const QString &path);

    // A sheet's own upload of one image: `done` gets the remote URL (empty when the answer had
    // none) or an error text.
    using UploadDone = std::function<void(const QString &url, const QString &error)>;
    using UploadOne = std::function<void(const QString &path, const QString &reference, UploadDone done)>;
    // The references that got no URL, and the errors, each followed by one space.
    using UploadsFinished = std::function<void(const QStringList &failedReferences, const QString &errorText)>;
    // Uploads the local images of publishHTML through the sheet's own service, all at once
    // (recorded ones are reused when updating), rewrites every reference that got a URL, and runs
    // `finished` on the main thread after the last upload ended (queued, also when none ran).
    void uploadWithService(bool isUpdate, const UploadOne &upload, UploadsFinished finished);

    // Asks whether to publish while the images keep their local references.
    static bool confirmPublishAnyway(QWidget *parent, const QStringList &references);

private:
    struct Batch;
    QMRBasePublishingWindowController &m_sheet;
    QList<velto::platform::ArchivableRecordPtr> m_uploadServices;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
