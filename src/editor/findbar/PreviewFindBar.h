#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace velto::platform {
class UserDefaults;
}

// The find bar over the preview pane: a search field with its recent searches, previous and next
// buttons and "Done", 32 points high with a line along its bottom. The editor runs the searches;
// the bar reports what the user does through the callbacks.
class PreviewFindBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    static constexpr int kPrevNextTag = 2057;
    static constexpr int kIgnoreCaseTag = 12022;
    static constexpr int kWrapAroundTag = 12023;
    static constexpr int kMaxRecents = 10;
    static inline const QString kRecentsKey = QStringLiteral("PreviewWKWebViewSearchStrings");

    PreviewFindBar(velto::platform::UserDefaults &defaults, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_field; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QPushButton *doneButton() const { return m_done; }

    // Called on every change of the text, with previous (0) or next (1), on "Done", and with the
    // tag of an option item the user toggled.
    std::function<void()> onSearch;
    std::function<void(int segment)> onPrevNext;
    std::function<void()> onDone;
    std::function<void(int tag)> onToggleOption;

    // Enables the previous and next buttons.
    void setPrevNextEnabled(bool previous, bool next);
    // The field's "Search Options" menu with the current option states; rebuilt on each call.
    QMenu *createWebViewFindBarMenu(bool ignoreCase, bool wrapAround);
    QMenu *searchMenu() const { return m_menu; }

    QStringList recentSearches() const;
    void addRecentSearch(const QString &text);
    void clearRecentSearches();

    // The background (alpha 0.75) and the bottom line's colour.
    void setColors(const QColor &background, const QColor &line);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    velto::platform::UserDefaults &m_defaults;
    QLineEdit *m_field = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QPushButton *m_done = nullptr;
    QMenu *m_menu = nullptr;
    QColor m_background;
    QColor m_line;
};
