#pragma once

#include "editor/extras/EditorExtrasHooks.h"
#include "export/images/QMRImagesCombineWindowController.h"
#include "window/export/WindowExportServices.h"

#include <QPointer>

#include <memory>

class MyPreferences;
class QMRSaveToImageWindowController;

namespace velto::platform {
class NotificationCenter;
}

// The image-combining sheet as the editor opens it: made once per editor, shown window-modal on
// the editor's window with the editor as the receiver of Insert.
class ImagesCombineEditorSheet : public EditorExportSheet
{
public:
    explicit ImagesCombineEditorSheet(MyPreferences &prfs);
    ~ImagesCombineEditorSheet() override;

    void setEditorVC(QMREditorVC *editor) override;
    void setupUIData() override {}
    void updateContentData() override {}
    void show(QWidget *window) override;

    // The dialog once shown (tests).
    QMRImagesCombineWindowController *controller() const { return m_controller; }

private:
    MyPreferences &m_prfs;
    QPointer<QWidget> m_editor;
    QPointer<QMRImagesCombineWindowController> m_controller;
};

// The save-as-image sheet as the editor opens it: made once per editor.
class SaveToImageEditorSheet : public EditorExportSheet
{
public:
    SaveToImageEditorSheet(MyPreferences &prfs, velto::platform::NotificationCenter &center);
    ~SaveToImageEditorSheet() override;

    void setEditorVC(QMREditorVC *editor) override;
    void setupUIData() override;
    void updateContentData() override;
    void show(QWidget *window) override;

    QMRSaveToImageWindowController *controller() const { return m_controller.get(); }

private:
    std::unique_ptr<QMRSaveToImageWindowController> m_controller;
};

// The image-combining sheet of a document window, without an editor (Insert stays disabled).
class ImagesCombineWindowSheet : public WindowExportSheet
{
public:
    ImagesCombineWindowSheet(MyPreferences &prfs, QWidget *window);
    ~ImagesCombineWindowSheet() override;

    QDialog *dialog() override;

private:
    QPointer<QMRImagesCombineWindowController> m_controller;
};

// Registers the image sheets with the editor's export hook (kinds "combine" and "image"; other
// kinds go to whatever was registered before) and the document window's combine sheet.
void registerImageExportSheets(MyPreferences &prfs, velto::platform::NotificationCenter &center);
