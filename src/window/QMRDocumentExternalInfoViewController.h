#pragma once

#include "platform/IcuRegex.h"
#include "platform/ScopedObserver.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class MyPreferences;
class QLabel;
class QListView;
class QMRLibraryBackLinkHelper;
#include <QProgressBar>
#include <QToolButton>
class DocumentOutlineListModel;

// Posted (object: the list) after every reload; the panel lays its column out again.
inline const QString kQMRDocOutlineHeightDidChangedNotification = QStringLiteral("kQMRDocOutlineHeightDidChangedNotification");
// Posted (object: the list; "data" = the chosen row, "row" = its index) when the user chooses a row.
inline const QString kQMRDocumentExternalInfoViewControllerTitleDidClicked =
    QStringLiteral("kQMRDocumentExternalInfoViewControllerTitleDidClicked");

// The first section of the document info panel: the rows the panel hands it (headings, and for a
// library document a "Links & Backlinks" group with link and back-link rows), the word and
// character counts, the outline display-type button and, on the group row, the button that
// rebuilds the back-link index. The selection follows the editor without reporting back; rows the
// user chooses are posted for the panel to act on.
//
// The rows sit in a table 68 px below the section's top; the table never scrolls by itself (the
// panel scrolls), so the section is 68 + the rows' heights high.
//
// Main thread only.
class QMRDocumentExternalInfoViewController : public QWidget
{
    Q_OBJECT

public:
    // How a row of a given level is drawn.
    struct TitleStyle
    {
        double pointSize = 0;
        bool bold = false;
        double indent = 0;
        QColor color;
    };
    static constexpr double kTableTop = 68;
    static constexpr double kRowHeight = 22;
    static constexpr double kGroupRowHeight = 48;

    QMRDocumentExternalInfoViewController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                          QMRLibraryBackLinkHelper *backLinks = nullptr, QWidget *parent = nullptr);
    ~QMRDocumentExternalInfoViewController() override;

    // Kind of a row, from its keys.
    enum class RowKind { Heading, Link, BackLink, Group };
    static RowKind rowKind(const QVariantMap &row);
    // The level style: size s + (5 − L)(b − s)/4 (s from level 5 on), bold up to level 2, indent
    // (L − 1)·b, grey 0.92 (dark) or 0.24 (light) moved 0.07 per level toward the middle.
    static TitleStyle titleStyleForLevel(qint64 level, bool isDark, double smallSize, double bigSize);
    // The grey selected rows and level-1 titles use.
    static QColor baseTitleColor(bool isDark);

    const QVariantList &listContent() const { return m_listContent; }
    void setListContent(const QVariantList &rows);
    double groupExtHeight() const { return m_groupExtHeight; }
    void setGroupExtHeight(double height) { m_groupExtHeight = height; }
    // Reloads the rows and posts kQMRDocOutlineHeightDidChangedNotification.
    void reloadListData();
    // 68 + 22 per row + the group's extra height.
    double viewContentHeight() const;

    void updateWords(quint64 words, quint64 characters);
    QString wordsAndCharactersText() const;
    // Selects the row of the editor's visible range without reporting it.
    void selectedTitleByVisibleRange(velto::platform::TextRange range);
    void updateUIWithDarkMode(bool isDark);
    bool isDarkThemes() const { return m_isDarkThemes; }

    // The outline display type (0 popover, 1 fixed left, 2 fixed right) goes into the setting of
    // the window kind the panel serves.
    void setIsLibraryMode(bool on) { m_isLibraryMode = on; }
    void changeDocumentOutlineDisplayTypeAction(int tag);
    // Deletes and rebuilds the back-link index; the refresh button stays disabled until it ends.
    void refrechBacklinkAction();

    // The font sizes the level styles scale between (application size + 1, small size − 1).
    double titleSmallFontSize() const { return m_titleSmallFontSize; }
    double titleBigFontSize() const { return m_titleBigFontSize; }
    void setTitleFontSizes(double smallSize, double bigSize);

    QListView *tableView() const { return m_tableView; }
    QLabel *wordsCharactersLabel() const { return m_lbWordsCharacters; }
    QToolButton *displayTypeButton() const { return m_btnDisplayType; }
    QToolButton *refreshBacklinkButton() const { return m_btnRefrechBacklink; }
    QProgressBar *refreshBacklinkSpinner() const { return m_aivRefrechBacklinkView; }
    // The selected row, or -1.
    int selectedRow() const;
    // The rectangle of a row in the section's coordinates (its table position + 68 from the top).
    QRect rowRectInSection(int row) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void setupGroupRowWidget();
    void layoutTable();
    void tableViewSelectionDidChange();
    void tableViewDidClicked(const QModelIndex &index);
    void postChoice(int row);
    void selectOnly(int row);
    void preferencesChangeBaseNotification(const QString &key);

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    QMRLibraryBackLinkHelper *m_backLinks;
    QVariantList m_listContent;
    double m_groupExtHeight = 0;
    DocumentOutlineListModel *m_model = nullptr;
    QListView *m_tableView = nullptr;
    QLabel *m_lbWordsCharacters = nullptr;
    QToolButton *m_btnDisplayType = nullptr;
    QPointer<QToolButton> m_btnRefrechBacklink;
    QPointer<QProgressBar> m_aivRefrechBacklinkView;
    bool m_isSelectedTitleByScrolling = false;
    bool m_isSelectedTitleByClick = false;
    bool m_prfsIsDarkMode = false;
    bool m_isDarkThemes = false;
    bool m_isLibraryMode = true;
    double m_titleSmallFontSize = 10;
    double m_titleBigFontSize = 14;
    velto::platform::ScopedObserver m_prefsObserver;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
