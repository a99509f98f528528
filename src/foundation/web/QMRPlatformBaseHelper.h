#pragma once

#include "platform/ScopedObserver.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class MyPreferences;

// The editor's fonts (one font, or a font set of heading, body and code fonts: two built-in sets
// and the user's own), the fonts of the document lists derived from them, the style sheets that
// carry fonts and sizes into the preview, the PDF export and the HTML export, the PDF paper sizes
// and the highlight style of a PDF export.
//
// Threading: main thread only.
class QMRPlatformBaseHelper
{
public:
    // What a font-set lookup finds; a font that is not installed is absent.
    struct MutilFonts
    {
        std::optional<QFont> titleFont;
        std::optional<QFont> bodyFont;
        std::optional<QFont> codeFont;
        bool isUI = false;
        bool isPreview = false;
    };

    static constexpr qreal kListFontSize = 13;

    explicit QMRPlatformBaseHelper(MyPreferences &prfs);
    virtual ~QMRPlatformBaseHelper();
    QMRPlatformBaseHelper(const QMRPlatformBaseHelper &) = delete;
    QMRPlatformBaseHelper &operator=(const QMRPlatformBaseHelper &) = delete;

    // The application's instance: the one installed at launch (of the application's subclass),
    // or one of this class made over the shared settings on first use.
    static QMRPlatformBaseHelper &shared();
    static void setShared(std::unique_ptr<QMRPlatformBaseHelper> instance);

    MyPreferences &prfs() const { return m_prfs; }

    // Starts following the settings; the subclass's version calls this first.
    virtual void setupInitData();
    virtual void preferencesDidChangeNotification(const QString &changedKey);

    // --- Font sets ---
    const QVariantList &editorMutilFonts() const { return m_editorMutilFonts; }
    QVariantList userMutilFonts() const;
    static QVariantMap addMutilFontWithKey(const QString &key, const QString &titleFontName, const QString &bodyFontName,
                                           const QString &codeFontName, bool isUI, bool isPreview);
    std::optional<MutilFonts> editorMutilFontWithKey(const QString &key) const;
    static QString editorMutilFontMenuTitleWithDic(const QVariantMap &fontSet);

    void updateEditorSingleFont(const QFont &font);
    void updateEditorMutilFontsWithKey(const QString &key, const QFont &titleFont, const QFont &ctFont,
                                       const QFont &codeFont, bool isUI, bool isP);
    void updateUserMutilFontsWithDicData(const QVariantMap &fontSet, bool isAddNew);

    void addSingleFontNameToHistory(const QString &fontName);
    void clearFontNameHistoryNumber();

    // --- Fonts of the document lists (kept until the editor font changes) ---
    QFont listFontTitle();
    QFont listFontBody();
    QFont listFontSmall();
    void setListFontTitle(const std::optional<QFont> &font) { m_listFontTitle = font; }
    void setListFontBody(const std::optional<QFont> &font) { m_listFontBody = font; }
    void setListFontSmall(const std::optional<QFont> &font) { m_listFontSmall = font; }

    // --- Style sheets ---
    static QString mutilFontsCSStyleWithTitle(const std::optional<QFont> &title, const std::optional<QFont> &body,
                                              const std::optional<QFont> &code);
    QString mutilFontsPreviewStyleString() const;
    QString pdfMutilFontsPreviewStyleString() const;
    QString pdfExportFontSizeStyleString() const;
    QString editorFontSizeHTMLStyleString() const;
    QString htmlExportWithTOCStyleJSStringWithQColor(const QColor &markerColor, const QColor &bgColor) const;

    // --- PDF export ---
    // Each entry: the paper's name, its size "{w, h}" and its margins "{{left, top}, {right, bottom}}" in
    // points.
    static QList<QStringList> printPaperSizeDataArr();
    // The name the PDF export's theme goes by: exportPDFStyleName when set, else
    // kCurrentPreviewStyleName for style type 2 (the current editor theme), else "Writer". The
    // style itself is made by the highlighting layer (fetchPdfExportStyle there).
    static constexpr const char *kCurrentPreviewStyleName = "_CurrentPreviewStyle";
    QString fetchPdfExportStypeName() const;

private:
    MyPreferences &m_prfs;
    QVariantList m_editorMutilFonts;
    std::optional<QFont> m_listFontTitle;
    std::optional<QFont> m_listFontBody;
    std::optional<QFont> m_listFontSmall;
    velto::platform::ScopedObserver m_preferencesObserver;
};
