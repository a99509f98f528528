/*
 * Handles what the pointer does over links and pictures in one text view: hovering, clicking and
 * the picture menu. Two lookups set from outside map a character position to a link or a clickable
 * run; while one is unset, its features find nothing. Hovering keeps the current link in shared
 * state, which the floating button's click reads back, and building the picture menu likewise
 * stores the cell that its actions later work on. Opening and revealing go through the
 * application's hooks when they are set and the desktop otherwise.
 */
#include "editor/media/EditorPointerLinks.h"

#include <QLabel>

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/QMRClickImageView.h"
#include "editor/media/QMRImageAttachmentCell.h"
#include "editor/media/QMRMouseOverLinkButton.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace primitives = velto::editor::EditingPrimitives;
using velto::platform::Desktop;
using velto::platform::localizedString;
using velto::platform::TextRange;

namespace {

// An installed hook replaces the desktop call completely, here and in the two helpers below. The
// link and file hooks take a QUrl, the reveal hook a plain path.
void openURLWithSystem(const QUrl &url)
{
    if (EditorHooks::shared().openURL)
        EditorHooks::shared().openURL(url);
    else
        Desktop::openUrl(url);
}

void openFileWithSystem(const QString &path)
{
    if (EditorHooks::shared().openFile)
        EditorHooks::shared().openFile(QUrl::fromLocalFile(path));
    else
        Desktop::openUrl(QUrl::fromLocalFile(path));
}

void revealWithSystem(const QString &path)
{
    if (EditorHooks::shared().revealFile)
        EditorHooks::shared().revealFile(path);
    else
        Desktop::revealInFileManager(path);
}

// The comparison is case-sensitive and needs the full prefix, so a relative name such as
// "http-notes.md" is not taken for a web address.
bool isWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"));
}

// The character under a point: the cursor there, or the one before when the point lies left of
// the cursor's place (cursorForPosition rounds at half a glyph).
qsizetype characterUnderPoint(const QPlainTextEdit &view, const QPoint &point)
{
    const QTextCursor cursor = view.cursorForPosition(point);
    qsizetype index = cursor.position();
    const QRect caret = view.cursorRect(cursor);
    // The position is stepped back only inside a block. At the start of a line the character
    // before is the previous line's separator, and a hit there would belong to the wrong line.
    // With the cursor at 8, its caret at x 50 and the pointer at x 47, the result is 7.
    if (point.x() < caret.left() && index > 0 && cursor.positionInBlock() > 0)
        --index;
    return index;
}

} // namespace

// The view, files and images are held as QPointers and may go away first, hence the null checks in
// the methods. The preferences are a plain reference and must outlive this object.
EditorPointerLinks::EditorPointerLinks(QPlainTextEdit &textView, EditorMediaFiles &files, EditorInlineImages &images,
                                       MyPreferences &prfs, QObject *parent)
    : QObject(parent ? parent : &textView)
    , m_textView(&textView)
    , m_files(&files)
    , m_images(&images)
    , m_prfs(prfs)
{
}

// ---- the open button ----------------------------------------------------------------------------------

void EditorPointerLinks::mouseMoved(const QPoint &viewportPoint)
{
    auto *editor = qobject_cast<QMREditorTextView *>(m_textView.data());
    if (m_prfs.isEditorLinkOverHideOpenBtn())
        return;
    if (editor) {
        // The flag is used up by the first move that gets through; further moves are dropped until
        // the text view sets it again. A view that is not a QMREditorTextView has no flag and
        // handles each move.
        if (!editor->isTriggerMouseMovedEvent())
            return;
        editor->setTriggerMouseMovedEvent(false);
    }
    handleMouseMovedWithPoint(viewportPoint);
}

void EditorPointerLinks::handleMouseMovedWithPoint(const QPoint &point)
{
    if (!m_textView || point.x() < 0 || point.y() < 0 || m_textView->document()->isEmpty())
        return;
    const qsizetype index = characterUnderPoint(*m_textView, point);
    std::optional<LinkHit> hit = m_linkAt ? m_linkAt(index) : std::nullopt;
    std::shared_ptr<QMRMarkNodeDataLink> candidate;
    QPoint origin;
    // Both the button's geometry and the point are in viewport coordinates, because the button is
    // a child of the viewport. This test comes before the link hit, otherwise moving onto the
    // button could switch it to the link beneath or hide it.
    if (m_button && m_button->isVisible() && m_mouseOverLinkData && m_button->geometry().contains(point)) {
        // Onto the button: it stays for its link, also where it covers another link's text.
        candidate = m_mouseOverLinkData;
    } else if (hit && hit->link && !hit->link->isImage) {
        candidate = hit->link;
        // Links are told apart by object identity, not by address text: the button stays put as
        // long as the lookup returns the same shared object.
        if (candidate != m_mouseOverLinkData) {
            // Over the end of the link, slightly above its line.
            QTextCursor last(m_textView->document());
            const qsizetype end = hit->range.location + hit->range.length;
            // The range end is exclusive, so the last character sits at end - 1: a link at 10 with
            // length 5 gives 14. The qMax keeps an empty range from pointing before its own start.
            last.setPosition(int(qMax<qsizetype>(hit->range.location, end - 1)));
            const QRect glyph = m_textView->cursorRect(last);
            last.setPosition(int(end));
            const QRect after = m_textView->cursorRect(last);
            // The width of the last character is the distance between the carets before and after
            // it. When the caret after it falls on another line the distance means nothing, and 0
            // is used.
            const int glyphWidth = after.top() == glyph.top() ? qMax(0, after.left() - glyph.left()) : 0;
            // With the last glyph at left 40, top 100, width 10 and height 20, the button goes to
            // x 42 and y 89.
            origin = QPoint(int(glyph.left() + 0.2 * glyphWidth), int(glyph.top() - glyph.height() / 1.9));
        }
    }
    if (!candidate) {
        // Forgetting the link along with hiding the button leaves linkMouseOverButtonClickedAction
        // nothing to act on.
        m_mouseOverLinkData.reset();
        hideLinkMouseOverOpenButton();
        return;
    }
    if (!m_button) {
        m_button = new QMRMouseOverLinkButton(m_textView->viewport());
        connect(m_button, &QAbstractButton::clicked, this, [this] { linkMouseOverButtonClickedAction(); });
    }
    // A text view can be given a new viewport; the button must follow it for its coordinates to
    // stay right. setParent hides a widget, which the show() below undoes.
    if (m_button->parentWidget() != m_textView->viewport())
        m_button->setParent(m_textView->viewport());
    // Origin is computed only for a new link, so the button is moved under the same condition;
    // moving it otherwise would send it to the corner.
    if (candidate != m_mouseOverLinkData) {
        m_button->move(origin);
        m_mouseOverLinkData = candidate;
    }
    m_button->show();
    m_button->raise();
}

void EditorPointerLinks::hideLinkMouseOverOpenButton()
{
    if (m_button && m_button->isVisible())
        m_button->hide();
}

void EditorPointerLinks::linkMouseOverButtonClickedAction()
{
    if (!m_mouseOverLinkData)
        return;
    const QString url = m_mouseOverLinkData->url;
    if (isWebAddress(url))
        openURLWithSystem(QUrl(url));
    else
        linkClickedHandleNotHttpAddress(url, false);
}

// ---- clicks -------------------------------------------------------------------------------------------

bool EditorPointerLinks::clickAtIndex(qsizetype index)
{
    // False tells the caller that nothing clickable lies here, which is also the answer while no
    // lookup is set.
    if (!m_clickableAt)
        return false;
    const auto hit = m_clickableAt(index);
    if (!hit)
        return false;
    clickedOnLink(hit->url, index);
    return true;
}

void EditorPointerLinks::clickedOnLink(const QString &link, qsizetype index)
{
    if (!m_textView)
        return;
    // All comparisons below work on the decoded text; a link that cannot be decoded is ignored.
    const auto decoded = qmr::string::stringByURLDecodedString(link);
    if (!decoded)
        return;
    if (*decoded == QLatin1String("[ ]") || *decoded == QLatin1String("[x]")) {
        // The run is looked up again because the link text alone does not say where the box
        // stands. A run that is not exactly three characters long is no task box and is left
        // untouched.
        const auto hit = m_clickableAt ? m_clickableAt(index) : std::nullopt;
        if (!hit || hit->range.length != 3)
            return;
        // The new state comes from the character in the document, not from the link passed in. For
        // a box at 20, only position 21 is swapped between a space and "x", so the text keeps its
        // length and later positions stay valid.
        const QChar middle = primitives::characterAt(*m_textView, hit->range.location + 1);
        const QString replacement = middle == QLatin1Char(' ') ? QStringLiteral("x") : QStringLiteral(" ");
        primitives::replaceText(*m_textView, replacement, {hit->range.location + 1, 1});
        return;
    }
    // Addresses starting with "http" skip the local rules altogether; others reach the system only
    // after linkClickedHandleNotHttpAddress has declined them.
    if (decoded->startsWith(QLatin1String("http")) || !linkClickedHandleNotHttpAddress(*decoded, false)) {
        // The system opens what is left; a title after the address is dropped.
        const QString address = decoded->section(QLatin1Char(' '), 0, 0);
        const QUrl url(address);
        // Text without a scheme, such as a relative path whose target was not found, and file URLs
        // stop here; a scheme like mailto is passed on.
        if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("file"))
            openURLWithSystem(url);
    }
}

bool EditorPointerLinks::isProgram(const QString &path)
{
    // The suffix is checked besides the execute permission because a .desktop launcher can start a
    // program without being executable itself. Case is ignored, so "Tool.DESKTOP" counts too.
    const QFileInfo info(path);
    return info.isExecutable() || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
}

// A request to open is only a wish: a program is revealed even when open is true.
void EditorPointerLinks::openFileOrReveal(const QString &path, bool open)
{
    if (open && !isProgram(path))
        openFileWithSystem(path);
    else
        revealWithSystem(path);
}

// True means the link was dealt with and the search ends; false lets clickedOnLink try the system.
// The isOpen argument matters only for files found in the asset folder.
bool EditorPointerLinks::linkClickedHandleNotHttpAddress(const QString &link, bool isOpen)
{
    if (!m_textView)
        return false;
    const auto doc = m_files ? m_files->document() : nullptr;
    QWidget *window = m_textView->window();
    const auto &openInner = EditorHooks::shared().openInnerClickURL;
    // If the application declines such a link, or no hook is set, the rules below still get their
    // turn.
    if (link.startsWith(QLatin1String("zovazezi://")) || link.startsWith(QLatin1String("veltolib://"))) {
        if (openInner && openInner(QUrl(qmr::string::stringByFullURLEncodeString(link)), window))
            return true;
    }
    if (doc) {
        const QUrl base = doc->mediaSaveURL(nullptr, nullptr);
        if (!base.isEmpty()) {
            const QUrl full = QMRPlatform::fetchFullURLWithBaseURL(base, link);
            // The application sees the resolved address before the file system is looked at, so it
            // can take over a link to a document it supports.
            if (!full.isEmpty() && openInner && openInner(full, window))
                return true;
        }
        const QUrl assets = doc->assetSaveToURL();
        if (!assets.isEmpty()) {
            const QUrl full = QMRPlatform::fetchFullURLWithBaseURL(assets, link);
            // A missing target is not an error here; the link goes on to the absolute path rule.
            if (!full.isEmpty() && QFileInfo::exists(full.toLocalFile())) {
                openFileOrReveal(full.toLocalFile(), isOpen);
                return true;
            }
        }
    }
    // Only regular files pass, so an absolute path to a folder is not handled.
    if (QFileInfo(link).isAbsolute() && QFileInfo(link).isFile()) {
        openFileOrReveal(link, true);
        return true;
    }
    return false;
}

// ---- the image menu -----------------------------------------------------------------------------------

void EditorPointerLinks::attachmentImageClickAction(const QVariantMap &info)
{
    // "index" and "event" are required, the latter being the global point at which the menu pops
    // up; "sender" is optional and only picks the menu's parent.
    if (!info.contains(QStringLiteral("index")) || !info.contains(QStringLiteral("event")) || !m_images)
        return;
    const qsizetype index = info.value(QStringLiteral("index")).toLongLong();
    const auto cell = m_images->attachmentCellAtIndex(index);
    if (!cell)
        return;
    auto *sender = qobject_cast<QWidget *>(info.value(QStringLiteral("sender")).value<QObject *>());
    QMenu *menu = imageContextMenuWithAttachment(cell, index, sender ? sender : m_textView.data());
    // popup() returns at once, so the menu cannot be deleted here and has to free itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT imageMenuAboutToShow(menu);
    menu->popup(info.value(QStringLiteral("event")).toPoint());
}

// Builds the menu as data: a map with name and tag is an entry, an empty map a separator. It also
// records the cell as the clicked one, so it must run before imageRightClickedWithActionTag.
QVariantList EditorPointerLinks::imageContextArrayWithAttachment(const std::shared_ptr<QMRImageAttachmentCell> &cell,
                                                                 qsizetype index)
{
    Q_UNUSED(index);
    QVariantList entries;
    if (!cell)
        return entries;
    m_clickedAttachment = cell;
    const auto doc = m_files ? m_files->document() : nullptr;
    const bool isTextBundle = doc && doc->isTextBundleDocument();
    QString information;
    QMRClickImageView *view = cell->imgViewByTextView(m_textView);
    // The size is offered only for a picture that really loaded; without it the information text
    // stays empty and its entry is left out.
    if (view && view->hasImage() && !cell->isLoadImageError && (!cell->isLocalImage() || cell->isLocalFileExist)) {
        const QSize pixels = qmr::image::qmr_sizeOfImageRealSize(view->image());
        information = localizedString("Width: %1 Height: %2 ").arg(pixels.width()).arg(pixels.height());
    }
    if (cell->isLocalImage() && cell->attachmentAssetURL().isLocalFile()) {
        const QFileInfo file(cell->attachmentAssetURL().toLocalFile());
        // The traditional format counts in steps of 1024, so a file of 1536 bytes shows as 1.5 kB
        // in an English locale.
        if (file.isFile() && !information.isEmpty())
            information = localizedString("%1 Size: %2")
                              .arg(information, QLocale().formattedDataSize(file.size(), 1, QLocale::DataSizeTraditionalFormat));
    }
    const auto entry = [](const QString &title, int tag) {
        return QVariantMap{{QStringLiteral("name"), title}, {QStringLiteral("tag"), tag}};
    };
    entries.append(entry(isTextBundle ? localizedString("Delete Image") : localizedString("Delete Image Syntax"),
                         TagDeleteSyntax));
    // A picture that failed to load offers nothing but the removal of its syntax.
    if (cell->isLoadImageError)
        return entries;
    entries.append(QVariantMap());
    if (isTextBundle) {
        entries.append(entry(localizedString("Copy Image"), TagCopyImage));
    } else {
        entries.append(entry(localizedString("Open Image..."), TagOpenImage));
        if (!cell->isLocalImage()) {
            entries.append(entry(localizedString("Download Image to Local..."), TagDownloadImage));
            entries.append(entry(localizedString("Copy Image"), TagCopyImage));
        } else {
            entries.append(entry(localizedString("Show in Finder..."), TagShowInFinder));
            entries.append(entry(localizedString("Copy Image"), TagCopyImage));
            entries.append(QVariantMap());
            entries.append(entry(localizedString("Move the Image File to the Trash"), TagMoveToTrash));
        }
    }
    if (!information.isEmpty()) {
        entries.append(QVariantMap());
        entries.append(entry(information, TagInformation));
    }
    return entries;
}

QMenu *EditorPointerLinks::imageContextMenuWithAttachment(const std::shared_ptr<QMRImageAttachmentCell> &cell,
                                                          qsizetype index, QWidget *parent)
{
    auto *menu = new QMenu(localizedString("Image Menu"), parent ? parent : m_textView.data());
    for (const QVariant &value : imageContextArrayWithAttachment(cell, index)) {
        const QVariantMap entry = value.toMap();
        // Real entries hold exactly two keys, name and tag; anything else becomes a separator.
        if (entry.size() != 2) {
            menu->addSeparator();
            continue;
        }
        const int tag = entry.value(QStringLiteral("tag")).toInt();
        QAction *action = menu->addAction(entry.value(QStringLiteral("name")).toString());
        action->setData(tag);
        // The size line is for reading only: disabled and without a connection.
        if (tag == TagInformation) {
            action->setEnabled(false);
            continue;
        }
        connect(action, &QAction::triggered, this, [this, tag] { imageRightClickedWithActionTag(tag); });
    }
    return menu;
}

void EditorPointerLinks::imageRightClickedWithActionTag(int tag)
{
    const auto cell = m_clickedAttachment;
    if (!cell || !m_textView)
        return;
    // Kept as a copy, since the source is still needed after the picture's views and text are
    // removed.
    const QUrl source = cell->attachmentAssetURL();
    const auto doc = m_files ? m_files->document() : nullptr;
    switch (tag) {
    case TagOpenImage:
        if (!source.isEmpty()) {
            if (source.isLocalFile())
                openFileOrReveal(source.toLocalFile(), true);
            else
                openURLWithSystem(source);
        }
        return;
    case TagShowInFinder:
        if (cell->isLocalImage() && source.isLocalFile())
            revealWithSystem(source.toLocalFile());
        return;
    case TagCopyImage:
        if (QMRClickImageView *view = cell->imgViewByTextView(m_textView); view && view->hasImage())
            qmr::pasteboard::qmr_setImage(view->image());
        return;
    case TagDownloadImage:
        if (doc)
            doc->environment().notifications().post(kQMRToolbarButtonNeedClickNotification, m_textView->window(),
                                                    {{QStringLiteral("tag"), 12010}});
        return;
    // Both deletions share the steps after the switch; the trash command then goes on to the file.
    case TagDeleteSyntax:
    case TagMoveToTrash:
        break;
    default:
        return;
    }
    // The image's whole Markdown ends right before the picture's position.
    const qsizetype position = qsizetype(cell->attachmentCharIndex);
    // With the picture at 30, the lookup asks for 29, and an eleven-character image syntax gives
    // the range 19 to 29. A picture at 0 has no text before it.
    const auto hit = m_linkAt && position > 0 ? m_linkAt(position - 1) : std::nullopt;
    if (!hit || hit->range.length <= 0)
        return;
    cell->removeUIViewByTextView(m_textView);
    primitives::replaceText(*m_textView, QString(), hit->range);
    // Removing the syntax ends here. The file is touched only for the trash command, on a local
    // picture with a live document.
    if (tag != TagMoveToTrash || !cell->isLocalImage() || !source.isLocalFile() || !doc)
        return;
    auto &center = doc->environment().notifications();
    // The library is told the file name before the file is moved; the sync notification is posted
    // only when the library is stored in iCloud.
    if (doc->isLibraryDocument()) {
        if (doc->environment().preferences().isLibraryStoreIniCloud())
            center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                        {{QStringLiteral("op"), QStringLiteral("del")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("aid"), qint64(doc->libraryDocumentUUID())},
                                                              {QStringLiteral("url"), source}}},
                         {QStringLiteral("type"), QStringLiteral("media")}});
        doc->environment().library().prepareDelDocMediaFilesWithDocUUID(doc->libraryDocumentUUID(),
                                                                        {QFileInfo(source.toLocalFile()).fileName()});
    }
    const auto trashed = velto::platform::Files::moveToTrash(source.toLocalFile());
    // A failed move is reported and ends the command, so no deletion is announced for a file that
    // is still there.
    if (!trashed.ok() && m_files) {
        m_files->reportFailure(localizedString("The picture could not be moved to the Trash: %1").arg(trashed.error()));
        return;
    }
    // The delURL key is what the observer in EditorTextViewMedia reads to find the pictures to
    // reload.
    if (m_files)
        m_files->postAddAttachmentNotificationWithUserInfo(QVariantMap{{QStringLiteral("delURL"), source}});
}
