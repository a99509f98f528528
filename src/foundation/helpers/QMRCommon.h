#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// Class operations shared by every subsystem: library object identifiers, the extension lists of
// documents and images, hex colour text, font derivation, file checks, the TextBundle text file,
// the editor's current-line colour and the application's standard alerts.
class QMRCommon
{
public:
    QMRCommon() = delete;

    // Font trait bits understood by fontWithSymbolicTraits().
    enum FontTrait : unsigned {
        FontTraitItalic = 0x1,
        FontTraitBold = 0x2,
        FontTraitUnbold = 0x4,
        FontTraitUnitalic = 0x01000000,
    };

    // A new library object identifier; each call answers a greater value than the last.
    static qint64 nowDateUUID();

    static QStringList supportedDocumentExt();
    static QStringList externalSupportDocumentsExt();
    // Whether the path's extension, exactly as written (no case folding), is in either list.
    static bool isSupportedDocumentExtWithPath(const QString &path);
    // Whether the lower-cased extension is an image extension.
    static bool checkIsImageFileWithExtension(const QString &extension);
    static bool chekcFileIsTextbundle(const QString &path);
    // The text file of a TextBundle folder: the first entry (by name) whose lower-cased name
    // begins with "text.". Nothing when the path is not a TextBundle, cannot be listed or holds
    // no such entry.
    static std::optional<QUrl> fetchTextbundleTextFileURLWithPath(const QString &path);

    // Six lower-case hex digits rrggbb; "" for an invalid (absent) or fully transparent colour.
    static QString hexColorStringWithColor(const QColor &color);
    // The colour of hex text; nothing for empty text. Text that does not scan as hex is black.
    static std::optional<QColor> colorWithHexColorString(const QString &hex);

    static QFont fontWithNewSize(double pointSize, const QFont &font);
    // The font with the traits of `traitMask` (FontTrait bits) applied; 0 leaves it unchanged.
    static QFont fontWithSymbolicTraits(unsigned traitMask, const QFont &font);

    static bool checkURLIsWritable(const QUrl &url);
    // Whether the file can be read now. Files here are always local, so any file URL can.
    static bool isCanReadFileImmediateWithURL(const QUrl &url);
    static bool isCanReadFileImmediateWithPath(const QString &path);

    // The editor's current-line background: each component (0 read as 0.06) moves by `amount`,
    // towards lighter when red is at most 0.5 and towards darker otherwise.
    static QColor currentLineBackgroundColorByColor(const QColor &color, double amount);

    // Alert types of showAlertWithMessage().
    enum AlertType : qint64 { AlertSuccess = 0, AlertError = 1, AlertInfo = 2 };
    using AlertCompletion = std::function<void(bool okChosen)>;

    // An alert titled for the type ("Error:", "Info:", else "Success!") with the message and an
    // OK button. With a window it is window-modal on it and this returns at once; without one it
    // is application-modal and this returns when it is dismissed.
    static void showAlertWithMessage(const QString &message, qint64 type, QWidget *win);
    // An alert with OK and, when asked, Cancel. The completion (if any) learns whether OK ended
    // it: at once after a window-modal alert ends, or before this returns without a window.
    static void showAlertWithTitle(const QString &title, const QString &message, QWidget *win, bool isCancelBtn,
                                   AlertCompletion completion);
    // The same with a Cancel button exactly when a completion is given.
    static void showAlertWithTitle(const QString &title, const QString &message, QWidget *win,
                                   AlertCompletion completion);
};
