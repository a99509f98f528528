#pragma once

#include <QByteArray>
#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QPointer>

#include <functional>

class MyPreferences;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMREditorVC;
class QMRImagesCombineContainerView;
class QMRImagesCombineStyleButton;
class QPushButton;

// The image-combining sheet: the user pastes or drops pictures on the canvas, picks one of ten
// layouts, the output width, spacing and (layouts 7 to 10) height in pixels, whether images are
// cropped to their cells and whether the output is made at double size, and then inserts the
// combined JPEG into the document at the caret or saves it as a JPEG file.
//
// The dialog is made once per opener and reused, so its images, layout and fields survive between
// openings (Cancel keeps the images). Typed numbers are corrected and stored in the settings; the
// fields keep what was typed. Save and Insert are enabled only while there is a combined picture;
// Insert also needs a place to insert into (an editor). Main thread only.
class QMRImagesCombineWindowController : public QDialog
{
    Q_OBJECT

public:
    // Receives the combined picture as JPEG data to insert into a document.
    using InsertHandler = std::function<void(const QByteArray &jpegData)>;

    explicit QMRImagesCombineWindowController(MyPreferences &prfs, QWidget *parent = nullptr);
    ~QMRImagesCombineWindowController() override;

    // The editor that receives Insert: the picture goes into its text view at the selection as a
    // new JPEG picture (which asks for write access itself). None disables Insert.
    void setEditorVC(QMREditorVC *editor);
    QMREditorVC *editorVC() const;
    // Another receiver of Insert (replaces the editor's).
    void setInsertHandler(InsertHandler handler);

    QMRImagesCombineContainerView *containerView() const { return m_containerView; }
    quint64 currentChooseStyle() const { return m_currentChooseStyle; }

    // Reads the changed field, corrects its number against the others in effect and stores it, then
    // gives the canvas the numbers in output pixels (doubled with the double-size box on), the crop
    // choice and the style.
    void buildImageWithChangeObject(QLineEdit *changed);
    void chooseStyleAction(QMRImagesCombineStyleButton *button);
    // Adds pictures from the clipboard: up to four local picture files that load, else its picture.
    void paste();
    // Whether the clipboard holds something Paste takes.
    static bool canPaste();
    // Pops the clear menu up at the cursor.
    void clearTheInputImages();
    // Removes images from the end: tag 0 all, 1 all but one, 2 all but two, 3 all but three.
    void clearInputImagesAction(int tag);
    void insertToDocumentAction();
    // Opens the save panel; the picture is written when a file is chosen (the sheet stays).
    void saveAsJPEGAction();
    // Writes the combined picture as JPEG (quality 0.9) to the path, atomically; an error alert on
    // the sheet otherwise. Answers whether it was written.
    bool writeJPEGToPath(const QString &path);
    void closeWindowController();

    // Rebuilds the clear menu's enabling for the number of images held.
    QMenu *clearMenu() const { return m_clearMenu; }
    void updateClearMenu();

    // Controls (tests).
    QLineEdit *tbWidth() const { return m_tbWidth; }
    QLineEdit *tbSpace() const { return m_tbSpace; }
    QLineEdit *tbHeight() const { return m_tbHeight; }
    QCheckBox *cbIsRetina() const { return m_cbIsRetina; }
    QCheckBox *cbIsCutImg() const { return m_cbIsCutImg; }
    QPushButton *btnSaveAs() const { return m_btnSaveAs; }
    QPushButton *btnInsert() const { return m_btnInsert; }
    QPushButton *btnPaste() const { return m_btnPaste; }
    QLabel *dragImagesNote() const { return m_dragImagesNote; }
    QLabel *tranTBHeight() const { return m_tranTBHeight; }
    const QList<QMRImagesCombineStyleButton *> &styleButtons() const { return m_styleButtons; }
    // The save panel opened last, while it is open.
    QFileDialog *savePanel() const { return m_savePanel; }

private:
    void buildUI();
    void windowDidLoad();
    void translateUI();
    void updateHeightFieldVisibility();
    void updateOutputButtons();
    void updatePasteButton();
    QByteArray combinedJPEGData() const;

    MyPreferences &m_prfs;
    // The editor (a QMREditorVC), watched so that a closed editor is not used.
    QPointer<QWidget> m_editorVC;
    InsertHandler m_insertHandler;
    // Insert goes to the editor (and ends with it).
    bool m_insertsIntoEditor = false;

    QMRImagesCombineContainerView *m_containerView = nullptr;
    QLineEdit *m_tbWidth = nullptr;
    QLineEdit *m_tbSpace = nullptr;
    QLineEdit *m_tbHeight = nullptr;
    QLabel *m_tranTBHeight = nullptr;
    QCheckBox *m_cbIsRetina = nullptr;
    QCheckBox *m_cbIsCutImg = nullptr;
    QPushButton *m_btnSaveAs = nullptr;
    QPushButton *m_btnInsert = nullptr;
    QPushButton *m_btnPaste = nullptr;
    QPushButton *m_btnClear = nullptr;
    QPushButton *m_btnClose = nullptr;
    QLabel *m_dragImagesNote = nullptr;
    QLabel *m_tranListStyle = nullptr;
    QLabel *m_tranListStyleNote = nullptr;
    QLabel *m_tranOutputSetting = nullptr;
    QLabel *m_tranWidth = nullptr;
    QLabel *m_tranSpace = nullptr;
    QList<QMRImagesCombineStyleButton *> m_styleButtons;
    QMenu *m_clearMenu = nullptr;
    QPointer<QFileDialog> m_savePanel;

    // The numbers in effect (stored pixels at single size): each field's last accepted value.
    qint64 m_width = 800;
    qint64 m_space = 8;
    qint64 m_height = 800;
    quint64 m_currentChooseStyle = 1;
    bool m_isCutImg = true;
};
