#pragma once

#include "markdown/front/QMRMarkNodeDataLink.h"
#include "platform/IcuRegex.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class EditorInlineImages;
class EditorMediaFiles;
class MyPreferences;
class QMenu;
class QMRImageAttachmentCell;
#include "editor/media/QMRMouseOverLinkButton.h"
class QPlainTextEdit;

// Posted with the window as sender and {"tag": 12010}: the window runs its download of the
// document's remote pictures.
inline const QString kQMRToolbarButtonNeedClickNotification = QStringLiteral("kQMRToolbarButtonNeedClickNotification");

// Links and pictures under the pointer in one editor text view: the open button over the link
// under the pointer, clicks on links and task boxes, and the image menu of a picture (open,
// reveal, copy, download, delete the syntax, move the file to the Trash).
//
// Link clicks walk the rules in order and stop at the first that handles the link: library
// links ("veltolib://", "zovazezi://") and supported documents go to the application
// (EditorHooks::openInnerClickURL), a relative link is revealed only when its target exists, an
// absolute path only when it is a file; files are opened only when they are not programs
// (executables and .desktop launchers are revealed instead).
//
// Main thread only.
class EditorPointerLinks : public QObject
{
    Q_OBJECT

public:
    // The link value at a position and the run of the text it covers.
    struct LinkHit
    {
        std::shared_ptr<QMRMarkNodeDataLink> link;
        velto::platform::TextRange range;
    };
    using LinkLookup = std::function<std::optional<LinkHit>(qsizetype position)>;
    // The clickable address at a position ("[ ]"/"[x]" of a task box, or a clickable link's
    // address) and its run.
    struct ClickableHit
    {
        QString url;
        velto::platform::TextRange range;
    };
    using ClickableLookup = std::function<std::optional<ClickableHit>(qsizetype position)>;

    // Image menu tags.
    enum ImageMenuTag : int {
        TagDeleteSyntax = 1,
        TagOpenImage = 11,
        TagShowInFinder = 12,
        TagCopyImage = 13,
        TagDownloadImage = 14,
        TagMoveToTrash = 21,
        TagInformation = -1,
    };

    EditorPointerLinks(QPlainTextEdit &textView, EditorMediaFiles &files, EditorInlineImages &images,
                       MyPreferences &prfs, QObject *parent = nullptr);

    void setLinkLookup(LinkLookup lookup) { m_linkAt = std::move(lookup); }
    void setClickableLookup(ClickableLookup lookup) { m_clickableAt = std::move(lookup); }

    // ---- the open button ----
    // A pointer move (viewport coordinates), throttled by the text view's 0.2 s flag.
    void mouseMoved(const QPoint &viewportPoint);
    void mouseExited() { hideLinkMouseOverOpenButton(); }
    void handleMouseMovedWithPoint(const QPoint &viewportPoint);
    void hideLinkMouseOverOpenButton();
    void linkMouseOverButtonClickedAction();
    QMRMouseOverLinkButton *linkMouseOverShowButton() const { return m_button; }
    std::shared_ptr<QMRMarkNodeDataLink> mouseOverLinkData() const { return m_mouseOverLinkData; }

    // ---- clicks ----
    // A click at a character position: handled when a clickable link or task box lies there.
    bool clickAtIndex(qsizetype index);
    void clickedOnLink(const QString &link, qsizetype index);
    bool linkClickedHandleNotHttpAddress(const QString &link, bool isOpen);

    // ---- the image menu ----
    void attachmentImageClickAction(const QVariantMap &info);
    QMenu *imageContextMenuWithAttachment(const std::shared_ptr<QMRImageAttachmentCell> &cell, qsizetype index,
                                          QWidget *parent = nullptr);
    QVariantList imageContextArrayWithAttachment(const std::shared_ptr<QMRImageAttachmentCell> &cell, qsizetype index);
    void imageRightClickedWithActionTag(int tag);
    std::shared_ptr<QMRImageAttachmentCell> clickedAttachment() const { return m_clickedAttachment; }

Q_SIGNALS:
    // The image menu is about to pop up (tests close it).
    void imageMenuAboutToShow(QMenu *menu);

private:
    void openFileOrReveal(const QString &path, bool open);
    static bool isProgram(const QString &path);

    QPointer<QPlainTextEdit> m_textView;
    QPointer<EditorMediaFiles> m_files;
    QPointer<EditorInlineImages> m_images;
    MyPreferences &m_prfs;
    LinkLookup m_linkAt;
    ClickableLookup m_clickableAt;
    QPointer<QMRMouseOverLinkButton> m_button;
    std::shared_ptr<QMRMarkNodeDataLink> m_mouseOverLinkData;
    std::shared_ptr<QMRImageAttachmentCell> m_clickedAttachment;
};
