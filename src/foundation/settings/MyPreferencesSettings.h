#pragma once

// The stored settings of MyPreferences, one row each: X(C++ type, key, key with a capital first
// letter, first-install default). The key is the getter's name and the name the value is stored
// under; the setter is "set" + the capitalised key. The default is written once, on the first
// launch on an account; an invalid QVariant means the setting starts empty. Types: bool, qint64,
// double, QString, QVariantList, QVariantMap, QByteArray, QDateTime.
//
// Include this only where the rows are expanded (MyPreferences.h and MyPreferences.cpp).
#define MYPREFERENCES_STORED_SETTINGS(X) \
    X(QString, firstVersionInstalled, FirstVersionInstalled, QVariant()) \
    X(QString, lastVersionInstalled, LastVersionInstalled, QVariant()) \
    X(bool, isFirstLanchV4, IsFirstLanchV4, QVariant()) \
    X(QVariantMap, editorFontInfo, EditorFontInfo, defaultEditorFontInfo()) \
    X(QVariantMap, editorTitleFontInfo, EditorTitleFontInfo, QVariant()) \
    X(QVariantMap, editorCodeFontInfo, EditorCodeFontInfo, QVariant()) \
    X(bool, isEditorUseMutilFont, IsEditorUseMutilFont, QVariant()) \
    X(bool, isMutilFontForUI, IsMutilFontForUI, QVariant()) \
    X(bool, isMutilFontForPreview, IsMutilFontForPreview, QVariant()) \
    X(QVariantList, editorUserMutilFonts, EditorUserMutilFonts, QVariant()) \
    X(QString, editorSelectedMutilFontsKey, EditorSelectedMutilFontsKey, QVariant()) \
    X(QVariantList, editorFontNamesHistory, EditorFontNamesHistory, QVariant()) \
    X(QString, editorV4ThemeName, EditorV4ThemeName, QVariant(QStringLiteral("Yosemite"))) \
    X(QString, editorV4DarkThemeName, EditorV4DarkThemeName, QVariant(QStringLiteral("base16-default-dark"))) \
    X(bool, isDarkThemes, IsDarkThemes, QVariant()) \
    X(bool, isThemeNotMatchMacOSSystem, IsThemeNotMatchMacOSSystem, QVariant()) \
    X(qint64, themePreferenceType, ThemePreferenceType, QVariant(qint64(1))) \
    X(QString, previewCSSName, PreviewCSSName, QVariant()) \
    X(bool, changeCurrentLineBGColor, ChangeCurrentLineBGColor, QVariant(true)) \
    X(qint64, editorTextInsets, EditorTextInsets, QVariant(qint64(20))) \
    X(qint64, editorLineSpacing, EditorLineSpacing, QVariant(qint64(2))) \
    X(qint64, editorContentMaxWidth, EditorContentMaxWidth, QVariant(qint64(3600))) \
    X(bool, isUndoRedoByEveryCharacter, IsUndoRedoByEveryCharacter, QVariant(true)) \
    X(bool, isAutomaticSpellingCorrectionEnabled, IsAutomaticSpellingCorrectionEnabled, QVariant()) \
    X(bool, isGrammarCheckingEnabled, IsGrammarCheckingEnabled, QVariant()) \
    X(bool, isContinuousSpellCheckingEnabled, IsContinuousSpellCheckingEnabled, QVariant()) \
    X(bool, isAutomaticTextReplacement, IsAutomaticTextReplacement, QVariant(false)) \
    X(bool, isAutomaticDashSubstitution, IsAutomaticDashSubstitution, QVariant()) \
    X(bool, isAutomaticQuoteSubstitution, IsAutomaticQuoteSubstitution, QVariant()) \
    X(bool, isDisableAutoCorrectOrderListNumber, IsDisableAutoCorrectOrderListNumber, QVariant()) \
    X(qint64, editorImagesDisplayType, EditorImagesDisplayType, QVariant()) \
    X(bool, isEditorLinkOverHideOpenBtn, IsEditorLinkOverHideOpenBtn, QVariant()) \
    X(qint64, typewriterScrollingState, TypewriterScrollingState, QVariant()) \
    X(qint64, editorAreaViewState, EditorAreaViewState, QVariant()) \
    X(qint64, documentOutlineDisplayType, DocumentOutlineDisplayType, QVariant()) \
    X(qint64, documentExternalOutlineDisplayType, DocumentExternalOutlineDisplayType, QVariant()) \
    X(bool, isDocumentOutlineInDisplay, IsDocumentOutlineInDisplay, QVariant()) \
    X(bool, isDocumentExternalOutlineInDisplay, IsDocumentExternalOutlineInDisplay, QVariant()) \
    X(double, documentOutlineViewWidthVal, DocumentOutlineViewWidthVal, QVariant()) \
    X(bool, isHideToolbarV4, IsHideToolbarV4, QVariant()) \
    X(bool, isHideTabbarV4, IsHideTabbarV4, QVariant()) \
    X(bool, isHideTabbarToolbarOnEditorOnly, IsHideTabbarToolbarOnEditorOnly, QVariant()) \
    X(QString, focusModeSizeString, FocusModeSizeString, QVariant()) \
    X(bool, isEnableAnimation, IsEnableAnimation, QVariant()) \
    X(QVariantMap, libraryToolbarConfigDicData, LibraryToolbarConfigDicData, QVariant()) \
    X(QVariantMap, externalToolbarConfigDicData, ExternalToolbarConfigDicData, QVariant()) \
    X(QVariantList, libraryToolbarItemIdentifiers, LibraryToolbarItemIdentifiers, QVariant()) \
    X(QVariantList, externalToolbarItemIdentifiers, ExternalToolbarItemIdentifiers, QVariant()) \
    X(QString, useShortcutConfig, UseShortcutConfig, QVariant()) \
    X(bool, isTranslateNewlineToBRtags, IsTranslateNewlineToBRtags, QVariant(true)) \
    X(bool, isRenderTOC, IsRenderTOC, QVariant(true)) \
    X(bool, isEnableMath, IsEnableMath, QVariant(true)) \
    X(bool, isMathUseCodeSyntaxOnly, IsMathUseCodeSyntaxOnly, QVariant(true)) \
    X(bool, isMathAutoNumbering, IsMathAutoNumbering, QVariant()) \
    X(bool, isMathPhysicsPackage, IsMathPhysicsPackage, QVariant()) \
    X(bool, isEnableCodeblockLineNumber, IsEnableCodeblockLineNumber, QVariant()) \
    X(bool, isEnableImgTagToFigureTag, IsEnableImgTagToFigureTag, QVariant()) \
    X(bool, isFormatTableOutput, IsFormatTableOutput, QVariant(true)) \
    X(qint64, exportHTMLTOCType, ExportHTMLTOCType, QVariant()) \
    X(qint64, exportPDFStyleType, ExportPDFStyleType, QVariant()) \
    X(QString, exportPDFStyleName, ExportPDFStyleName, QVariant()) \
    X(qint64, exportPDFLayoutType, ExportPDFLayoutType, QVariant()) \
    X(qint64, exportPDFPaperSizeType, ExportPDFPaperSizeType, QVariant()) \
    X(qint64, exportPDFMarginsType, ExportPDFMarginsType, QVariant()) \
    X(qint64, exportPDFFontsSizeVal, ExportPDFFontsSizeVal, QVariant()) \
    X(QString, exportPDFUseFontsKey, ExportPDFUseFontsKey, QVariant()) \
    X(bool, isCreateTableOfContentsForPDF, IsCreateTableOfContentsForPDF, QVariant()) \
    X(bool, isNotAddPageNumInPDF, IsNotAddPageNumInPDF, QVariant()) \
    X(bool, isImageCombineOutpuRetina, IsImageCombineOutpuRetina, QVariant()) \
    X(qint64, imageCombineSettingWidth, ImageCombineSettingWidth, QVariant()) \
    X(qint64, imageCombineSettingSpace, ImageCombineSettingSpace, QVariant()) \
    X(qint64, imageCombineSettingHeight, ImageCombineSettingHeight, QVariant()) \
    X(qint64, isImageCombinesettingNotCut, IsImageCombinesettingNotCut, QVariant()) \
    X(qint64, saveAsImageSizeSettingTag, SaveAsImageSizeSettingTag, QVariant()) \
    X(qint64, saveAsImageBorderSettingTag, SaveAsImageBorderSettingTag, QVariant()) \
    X(QString, epubAuthor, EpubAuthor, QVariant()) \
    X(bool, isExportEpubMaxCompatibility, IsExportEpubMaxCompatibility, QVariant()) \
    X(bool, isNotShowExportDocxAlert, IsNotShowExportDocxAlert, QVariant()) \
    X(bool, isLibraryStoreIniCloud, IsLibraryStoreIniCloud, QVariant()) \
    X(QString, mainLibraryV4Path, MainLibraryV4Path, QVariant()) \
    X(QByteArray, bookmarkForMainLibraryV4SaveURL, BookmarkForMainLibraryV4SaveURL, QVariant()) \
    X(QByteArray, bookmarkForMainLibrarySaveURL, BookmarkForMainLibrarySaveURL, QVariant()) \
    X(QByteArray, bookmarkForMainLibraryBuildSiteURL, BookmarkForMainLibraryBuildSiteURL, QVariant()) \
    X(double, backLinkLastCalDateInt, BackLinkLastCalDateInt, QVariant()) \
    X(qint64, documentListDisplayType, DocumentListDisplayType, QVariant()) \
    X(bool, isGroupLibDocumentsList, IsGroupLibDocumentsList, QVariant()) \
    X(qint64, libraryDefaultSortType, LibraryDefaultSortType, QVariant()) \
    X(QString, documentListDateformat, DocumentListDateformat, QVariant()) \
    X(bool, isNotShowThePublishScriptAlert, IsNotShowThePublishScriptAlert, QVariant()) \
    X(bool, isNotShowTheDocPublishScriptAlert, IsNotShowTheDocPublishScriptAlert, QVariant()) \
    X(bool, isLauchExternalModeFirst, IsLauchExternalModeFirst, QVariant()) \
    X(bool, isExternalTreeContentFixedWidth, IsExternalTreeContentFixedWidth, QVariant()) \
    X(qint64, externalModeSortType, ExternalModeSortType, QVariant()) \
    X(bool, isNotReopenWinTabsOnStart, IsNotReopenWinTabsOnStart, QVariant()) \
    X(bool, isEnableV4DailyQuickNote, IsEnableV4DailyQuickNote, QVariant()) \
    X(qint64, dailyV4QuickNoteStoreCatUUID, DailyV4QuickNoteStoreCatUUID, QVariant()) \
    X(QString, dailyQuickNoteLastSaveFileName, DailyQuickNoteLastSaveFileName, QVariant()) \
    X(qint64, dailyQuickNoteNewNoteType, DailyQuickNoteNewNoteType, QVariant()) \
    X(QDateTime, dailyQuickNoteLastCreateDate, DailyQuickNoteLastCreateDate, QVariant()) \
    X(bool, isDisableDailyQuickNoteAutoAddDate, IsDisableDailyQuickNoteAutoAddDate, QVariant()) \
    X(bool, isQuickNoteShowWinMode, IsQuickNoteShowWinMode, QVariant()) \
    X(QString, lastSelectedPublishImageUploadService, LastSelectedPublishImageUploadService, QVariant()) \
    X(qint64, publishToYuqueLastSelectedRepo, PublishToYuqueLastSelectedRepo, QVariant()) \
    X(bool, isOpenBlogWhenPublished, IsOpenBlogWhenPublished, QVariant()) \
    X(bool, isPublishToEvernoteWithAttachments, IsPublishToEvernoteWithAttachments, QVariant()) \
    X(QString, lastSelectedImageUploadedService, LastSelectedImageUploadedService, QVariant()) \
    X(bool, isInsertToDocAfterImgUpload, IsInsertToDocAfterImgUpload, QVariant()) \
    X(qint64, reviewProcessCountKey, ReviewProcessCountKey, QVariant()) \
    /* Stored and carried by the settings export, read by nothing else. */ \
    X(bool, isMakeLinksClickableInEditor, IsMakeLinksClickableInEditor, QVariant()) \
    X(qint64, typewriterScrollingActivatePercent, TypewriterScrollingActivatePercent, QVariant()) \
    X(QString, openWithLastSelectedAppPath, OpenWithLastSelectedAppPath, QVariant()) \
    X(bool, isFloatingInfoSidebar, IsFloatingInfoSidebar, QVariant()) \
    X(bool, isDebugCSSStyle, IsDebugCSSStyle, QVariant()) \
    X(qint64, editorTextIndentVal, EditorTextIndentVal, QVariant()) \
    X(bool, isUseWKWebView, IsUseWKWebView, QVariant()) \
    /* The update check: the appcast feed it reads (HTTPS) and whether it runs by itself (daily). */ \
    X(QString, updateFeedURL, UpdateFeedURL, QVariant(QStringLiteral("https://velto.app/updates/appcast.xml"))) \
    X(bool, isAutoCheckForUpdates, IsAutoCheckForUpdates, QVariant(false)) \
    /* Stored under their names and never read or written. */ \
    X(bool, updateIncludesPreReleases, UpdateIncludesPreReleases, QVariant()) \
    X(QVariantList, favFolderLists, FavFolderLists, QVariant()) \
    X(qint64, editorSmartDashesType, EditorSmartDashesType, QVariant()) \
    X(qint64, editorSmartQuotesType, EditorSmartQuotesType, QVariant()) \
    X(qint64, editorAutocorrectionType, EditorAutocorrectionType, QVariant()) \
    X(bool, isEditorInPreviewMode, IsEditorInPreviewMode, QVariant()) \
    X(QString, reviewLastVersionPrompted, ReviewLastVersionPrompted, QVariant()) \
    X(double, wkWebViewPageZoom, WkWebViewPageZoom, QVariant()) \
    X(QByteArray, windownStateData, WindownStateData, QVariant()) \
    X(qint64, preferTabsORWinsType, PreferTabsORWinsType, QVariant()) \
    X(bool, isNotShowHelpDocumentOnStart, IsNotShowHelpDocumentOnStart, QVariant()) \
    X(qint64, externalDefaultOrderBy, ExternalDefaultOrderBy, QVariant()) \
    X(bool, isEnableLibrary, IsEnableLibrary, QVariant()) \
    X(qint64, libraryLocationType, LibraryLocationType, QVariant()) \
    X(QString, libraryLocationItemKey, LibraryLocationItemKey, QVariant()) \
    X(QString, libraryLocationPath, LibraryLocationPath, QVariant()) \
    X(QDateTime, libraryLastSyncDate, LibraryLastSyncDate, QVariant()) \
    X(QString, libraryLocationLocalFolderName, LibraryLocationLocalFolderName, QVariant()) \
    X(bool, isDropboxDebugMode, IsDropboxDebugMode, QVariant()) \
    X(bool, isDisableDailyQuickNote, IsDisableDailyQuickNote, QVariant()) \
    X(qint64, dailyQuickNoteStoreType, DailyQuickNoteStoreType, QVariant()) \
    X(QString, dailyQuickNoteStorePath, DailyQuickNoteStorePath, QVariant()) \
    X(QString, evernoteLastSelectNotebookIID, EvernoteLastSelectNotebookIID, QVariant()) \
    X(qint64, exportPDFStyleTagVal, ExportPDFStyleTagVal, QVariant()) \
    X(bool, isIPadOSHideSidebar, IsIPadOSHideSidebar, QVariant()) \
    X(bool, isNotFormatOutputTable, IsNotFormatOutputTable, QVariant()) \
    X(QString, skipedUpdateVersionNumber, SkipedUpdateVersionNumber, QVariant()) \
    X(double, lastCheckForUpdateNumber, LastCheckForUpdateNumber, QVariant())

// Fields of the settings object that live in memory only: they start as false or empty at every
// launch and their setters announce nothing. X(C++ type, name, capitalised name).
#define MYPREFERENCES_MEMORY_ONLY_SETTINGS(X) \
    X(bool, isShowLocalPictrueInEditor, IsShowLocalPictrueInEditor) \
    X(bool, isLocalPictrueAsTumbnail, IsLocalPictrueAsTumbnail) \
    X(QString, previewDarkCSSName, PreviewDarkCSSName) \
    X(bool, isDisableEditorMathJaxPreview, IsDisableEditorMathJaxPreview) \
    X(bool, isSmartypants, IsSmartypants) \
    X(bool, isHideEditorToolbar, IsHideEditorToolbar) \
    X(bool, isDisableAutolink, IsDisableAutolink)
