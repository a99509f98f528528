#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QMREditorTableEditVCInfo;

// One cell of the table editor: a small plain-text field in the system font of 14 points that
// wraps by words (a line edit cannot wrap). It measures the room its text needs, reports typing to
// its controller and turns the table editor's Ctrl shortcuts and Escape into the controller's
// commands before its own key bindings or any window shortcut see them.
class QMREditorTableCellInput : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr double Padding_LeftRight = 4.0;
    static constexpr double Padding_TopBottom = 3.0;
    static constexpr double kFontSize = 14.0;

    explicit QMREditorTableCellInput(QWidget *parent = nullptr);

    QString stringValue() const { return toPlainText(); }
    void setStringValue(const QString &text);

    // From the moment the field takes the focus until its editing ends (the focus leaves it for
    // another widget of the window; switching windows does not end editing).
    bool isCurrentFocus() const { return m_isCurrentFocus; }
    void setIsCurrentFocus(bool focus) { m_isCurrentFocus = focus; }

    QMREditorTableEditVCInfo *vc() const { return m_vc; }
    void setVc(QMREditorTableEditVCInfo *vc) { m_vc = vc; }

    // The field after this one in row order (the last leads back to the first); set by the layout.
    QMREditorTableCellInput *nextKeyView() const { return m_nextKeyView; }
    void setNextKeyView(QMREditorTableCellInput *next) { m_nextKeyView = next; }

    // Alignment code: 0 left, 1 right, 2 centre, anything else natural.
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    // The width the text needs on one line (within 99 999 by 22 points), at least 40, plus 12.
    double contentActureWidth() const;
    // The height the text needs wrapped within a width of 146 points.
    double contentActureHeightByMaxWidth() const;

    // The command of a key press, or nothing: Ctrl+Return/Enter, Ctrl+[ and ], Ctrl+I, U, J, K, L
    // when Ctrl is the one modifier held.
    static void (QMREditorTableEditVCInfo::*commandForKey(const QKeyEvent &event))();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Tab and Shift+Tab follow the key-view loop of the grid. Qt would ask the parents, and the
    // editor's text view that holds the table editor keeps Tab for itself.
    bool focusNextPrevChild(bool next) override;

private:
    QMREditorTableEditVCInfo *m_vc = nullptr;
    QPointer<QMREditorTableCellInput> m_nextKeyView;
    bool m_isCurrentFocus = false;
    int m_alignment = 4;
};
