#pragma once

#include <QWidget>

class WindowEditor;

// The document info panel (outline, links, media, counts) as the editor area places it, in a
// popover or as a fixed side panel. Until the panel's contents land this is an empty shell that
// keeps the editor it follows and the width it is given.
class QMRDocumentInfoViewController : public QWidget
{
    Q_OBJECT

public:
    explicit QMRDocumentInfoViewController(QWidget *parent = nullptr);

    WindowEditor *editor() const { return m_editor; }
    void setEditor(WindowEditor *editor) { m_editor = editor; }
    double viewWidth() const { return m_viewWidth; }
    void updateViewWidth(double width);
    void updateOutlinePositionAndState() {}

private:
    WindowEditor *m_editor = nullptr;
    double m_viewWidth = 270;
};
