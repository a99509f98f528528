#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyleItem.h"

#include <QWidget>

class QColorDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// One row of the theme editor: a colour (a swatch that opens a colour dialog, and its six hex
// digits in a text field) and, for a Markdown element, four toggles: bold, italic, underline,
// strikethrough. A colour-only row hides the toggles and takes half the width. Changes go into
// the item at once.
class QMREditThemeItemViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 70;
    static constexpr int kColorOnlyLineWidth = 224;
    static constexpr int kLineWidth = 449;

    explicit QMREditThemeItemViewController(QWidget *parent = nullptr);

    QMRMarkdownHighlightStyleItemPtr styleItem();
    void setStyleItem(const QMRMarkdownHighlightStyleItemPtr &item);
    bool isColorOnly() const { return m_isColorOnly; }
    void setIsColorOnly(bool colorOnly);

    // The well's colour; setting it writes the colour into the item and the hex field (unless the
    // hex field itself is updating it).
    QColor wellColor() const { return m_wellColor; }
    void setWellColor(const QColor &color);
    // The segments' action: the item's four flags from the toggles.
    void styleSelectionDidChangedAction();
    // The hex field's text changed by the user.
    void controlTextDidChange(const QString &text);

    QLabel *lbTitle() const { return m_lbTitle; }
    QLineEdit *tbColor() const { return m_tbColor; }
    QToolButton *swatch() const { return m_swatch; }
    QToolButton *styleButton(int segment) const { return m_styleButtons[segment]; }
    QFrame *lineSp() const { return m_lineSp; }
    // Opens the live colour dialog (no alpha).
    void showColorPanel();

private:
    void paintSwatch();

    QMRMarkdownHighlightStyleItemPtr m_styleItem;
    bool m_isColorOnly = false;
    bool m_isDoNotSetColor = false;
    QColor m_wellColor;
    QLabel *m_lbTitle = nullptr;
    QLabel *m_lbStyle = nullptr;
    QLineEdit *m_tbColor = nullptr;
    QToolButton *m_swatch = nullptr;
    QToolButton *m_styleButtons[4] = {};
    QFrame *m_lineSp = nullptr;
    QColorDialog *m_colorPanel = nullptr;
};
