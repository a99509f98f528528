#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// The find bar shown at the top of the editor text view: a search field, next and previous
// (both wrap around the text), a case switch, and Escape to close it. The text view places it
// and keeps the text clear of it.
class EditorFindBar : public QWidget
{
    Q_OBJECT

public:
    EditorFindBar(QPlainTextEdit &edit, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QCheckBox *caseSensitive() const { return m_case; }

    // Shows the bar with the field focused and its text selected.
    void activate();
    // Select the next or previous match after or before the selection; false when there is none.
    bool findNext();
    bool findPrevious();

Q_SIGNALS:
    void visibilityChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool find(bool backward);

    QPlainTextEdit &m_edit;
    QLineEdit *m_field = nullptr;
    QCheckBox *m_case = nullptr;
};
