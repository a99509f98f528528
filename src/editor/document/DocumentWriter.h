#pragma once

#include "editor/document/TextBundlePackage.h"
#include "platform/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Puts a document's bytes on disk so that a crash at any moment leaves the old file or the new
// one whole, never a mix. Runs on the document's write queue; touches nothing but the disk.
//
// A plain file is replaced by rename (QSaveFile: a temporary beside the target, flushed, then
// renamed over it; a symbolic link's target is written and the file's permissions are kept).
// A package saved in place gets its new assets first, then its text member by the same rename,
// and only then loses the assets the text no longer links: at every moment the text on disk links
// only members that are there. A package saved to a new place is built whole in a temporary
// folder beside the target and exchanged with it in one rename; a replaced package goes to the
// Trash, from where the user can restore it.
class DocumentWriter
{
public:
    struct Job
    {
        QString path;
        QByteArray fileData; // a plain file's bytes
        bool isPackage = false;
        TextBundlePackage::Ptr package; // with the text member's new bytes
        QString textMemberName;
        bool wholePackage = false;   // build the whole package (save-as, save-to, a first save)
        QString sourcePackagePath;   // the package the document was read from, for folders kept as they are
        QStringList removedAssets;   // assets pruned from memory, removed from disk last
    };

    static velto::platform::Outcome run(const Job &job);

private:
    static velto::platform::Outcome writePackageInPlace(const Job &job);
    static velto::platform::Outcome writeWholePackage(const Job &job);
    static velto::platform::Outcome writePackageMembers(const Job &job, const QString &folder, bool onlyMissing);
};
