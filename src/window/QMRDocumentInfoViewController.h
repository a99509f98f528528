#pragma once

#include "platform/IcuRegex.h"
#include "platform/ScopedObserver.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MyPreferences;
class QMRDocumentExternalInfoViewController;
class QMRDocumentMediaInfoViewController;
class QMRFlippedView;
class QMRLibraryBackLinkHelper;
class QMRLibraryHelper;
class QScrollArea;
class WindowEditor;

// The site extension fields of a library document (the export subsystem registers them): the
// third section of the info panel. It posts kQMRLibraryInfoPanelHeightDidChangedNotification with
// notificationSender() when its height changes.
class DocumentExtensionInfoSection
{
public:
    virtual ~DocumentExtensionInfoSection() = default;
    virtual QWidget *view() = 0;
    virtual void setupDataWithDocUUID(qint64 uuid) = 0;
    // Whether the document lies in a category of a site (the section shows only then).
    virtual bool hasTopCat() const = 0;
    virtual double viewContentHeight() const = 0;
    virtual const void *notificationSender() const = 0;
};

// The document info panel of an editor area: one scrolling column with the outline-and-links
// list (headings, links, back links, counts), for a library document its media list and, when it
// lies in a site category, its site extension fields. It follows the area's current editor
// through the editor's notifications; notifications about other editors are ignored, as are
// counts that come back for an editor that is no longer current.
//
// Main thread only; the word count runs on a background thread over a copy of the text. Delayed
// steps (100 ms, 150 ms) are timers bound to the panel, so they do nothing once it is gone.
class QMRDocumentInfoViewController : public QWidget
{
    Q_OBJECT

public:
    using ExtensionFactory = std::function<std::unique_ptr<DocumentExtensionInfoSection>()>;
    static constexpr double kSectionGap = 20;

    // A panel over the settings and the centre of its editor area, with the library's stores
    // (the shared ones when null).
    QMRDocumentInfoViewController(MyPreferences &prfs, velto::platform::NotificationCenter &center, QWidget *parent,
                                  QMRLibraryBackLinkHelper *backLinks = nullptr, QMRLibraryHelper *library = nullptr);
    ~QMRDocumentInfoViewController() override;

    // The site extension fields; without a factory that section stays hidden.
    static void setExtensionInfoFactory(ExtensionFactory factory);

    WindowEditor *editor() const { return m_editor; }
    // Stores the editor; the area posts the current-document notification right after.
    void setEditor(WindowEditor *editor) { m_editor = editor; }
    // Which setting the display-type menu writes: the library window's or the external one's.
    void setIsLibraryMode(bool on);
    double viewWidth() const { return m_viewWidth; }
    // Sets the width of the panel, its column and the three sections.
    void updateViewWidth(double width);
    // 150 ms later: selects the row of the editor's position and scrolls it into view.
    void updateOutlinePositionAndState();

    // The scroll target for a selected row whose top is at `rowTop` in the column, with the
    // visible part starting at `visibleTop` and `visibleHeight` high, the scroll view
    // `frameHeight` high and the column `columnHeight` high; nothing when no scroll is needed.
    static std::optional<double> scrollTargetForRow(double rowTop, double visibleTop, double visibleHeight,
                                                    double frameHeight, double columnHeight);
    // The list content: headings by start, then (only with links or back links) the group row,
    // the links by start and one row per back link. `groupExtHeight` gets 26 with the group.
    static QVariantList buildListContent(const QVariantList &titles, const QVariantList &links,
                                         const QVariantList &backLinkRows, double *groupExtHeight = nullptr);
    // Rows sorted by their "start" as signed integers (stable).
    static QVariantList sortOutlineOrLinkData(const QVariantList &rows);
    // The rows of an outline notification's "data" or "linkDataArr": entries (OutlineEntries) made
    // into dictionaries here, where the list needs them; a list of dictionaries as it is.
    static QVariantList outlineRows(const QVariant &value);

    // Sections and state (tests and the area).
    QMRDocumentExternalInfoViewController *docExtInfoVC() const { return m_docExtInfoVC; }
    QMRDocumentMediaInfoViewController *docMediaInfoVC() const { return m_docMediaInfoVC; }
    DocumentExtensionInfoSection *docExtensionInfoVC() const { return m_docExtensionInfoVC.get(); }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *columnView() const;
    QWidget *libraryDocOutlineViewContainer() const { return m_outlineContainer; }
    QWidget *libraryMediaViewContainer() const { return m_mediaContainer; }
    QWidget *libraryExtensionViewContainer() const { return m_extensionContainer; }
    const QVariantList &titlesDataArr() const { return m_titlesDataArr; }
    const QVariantList &linksDataArr() const { return m_linksDataArr; }
    const QVariantList &backLinkDataArr() const { return m_backLinkDataArr; }
    bool isNeedToScrollTop() const { return m_isNeedToScrollTop; }
    // The target of the last scroll animation that was started (tests).
    std::optional<double> lastScrollTarget() const { return m_lastScrollTarget; }

    // Steps of the panel (called by its notification handlers).
    void reloadExtInfoTableViewData();
    void updateWordsAndCharacters();
    void setupLibraryVCData();
    void libraryAllExtViewHeightDidChangedNotification();
    void scrollOutlineViewRowToVisiblePosition();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupAllUI();
    bool isCurrentEditor(const QVariant &vc) const;
    bool isCurrentEditorSender(const void *sender) const;
    bool isLibraryDocument() const;
    QList<QVariant> backLinkRows() const;
    void fetchBackLinks();
    void documentOutlineDidChangeNotification(const QVariantMap &info);
    void documentWordCountDidChangeNotification(const QVariantMap &info);
    void currentDocumentDidChangeNotification(const QVariantMap &info);
    void txtViewDidScrollNotification(const velto::platform::Notification &n);
    void documentOutlineTitleItemDidClickedNotification(const QVariantMap &info);
    void textViewDidAddAttachmentNotification(const QVariantMap &info);
    void observe(velto::platform::NotificationCenter &center, const QString &name, const void *sender,
                 std::function<void(const velto::platform::Notification &)> handler);
    QMRLibraryBackLinkHelper &backLinks() const;

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    QMRLibraryBackLinkHelper *m_backLinks = nullptr;
    QMRLibraryHelper *m_library = nullptr;
    WindowEditor *m_editor = nullptr;
    double m_viewWidth = 270;
    QMRDocumentExternalInfoViewController *m_docExtInfoVC = nullptr;
    QMRDocumentMediaInfoViewController *m_docMediaInfoVC = nullptr;
    std::unique_ptr<DocumentExtensionInfoSection> m_docExtensionInfoVC;
    QVariantList m_titlesDataArr;
    QVariantList m_linksDataArr;
    QVariantList m_backLinkDataArr; // back-link rows already made from the store's items
    QScrollArea *m_scrollView = nullptr;
    QMRFlippedView *m_column = nullptr;
    QWidget *m_outlineContainer = nullptr;
    QWidget *m_mediaContainer = nullptr;
    QWidget *m_extensionContainer = nullptr;
    double m_v1InfoHeight = 0;
    double m_v2InfoHeight = 0;
    double m_v3InfoHeight = 0;
    bool m_isViewReady = false;
    bool m_isNeedToScrollTop = false;
    std::optional<double> m_lastScrollTarget;
    std::vector<velto::platform::ScopedObserver> m_observers;
};
