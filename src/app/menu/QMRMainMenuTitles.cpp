// QMRMainMenu: the title table of the main menu.

#include "app/menu/QMRMainMenu.h"

#include "platform/Localization.h"

#include <utility>

namespace {

// Maps numeric menu tags to the titles shown in the main menu. One constant list pairs each tag
// with a localisation key, and the keys are translated only when the table is asked for.
// mainMenuTitleTable() walks that list and returns a fresh map from tag to translated title, so
// nothing translated is kept here between calls. A new title needs only a new row: the walk
// depends neither on particular tags nor on the order of the rows.
struct TitleKey
{
    // Becomes the map key in mainMenuTitleTable(), so it must be unique in the list. QMap::insert
    // replaces the value of a tag it already holds: with two rows for one tag, the later row would
    // win silently.
    int tag;
    // Text handed to localizedString(), not the title as shown. Every character counts as part of
    // the key: "Menu - Find…" ends in the single ellipsis character, "Open..." in three full
    // stops.
    QString key;
};

// Tag → localisation key. The keys are English titles; 1028 uses the Library and Backup pane's key
// for "Show in Finder". Tags the menu layout does not hold are simply never met.
const QList<TitleKey> &titleKeys()
{
    // Built on the first call and shared afterwards; C++ runs this initialisation once even if
    // several threads arrive together. Tags may share a key, as 3040 and 11028 do with "Insert
    // Current Date" and 3029 and 4011 with "Next Tab", so a title cannot be turned back into one
    // tag. Keys with the "Menu - " prefix, and the path-like key of 1028, need a translation even
    // in English, because the raw key would otherwise appear in the menu.
    static const QList<TitleKey> keys = {
        {5000, QStringLiteral("About Velto")},
        {5001, QStringLiteral("Preferences...")},
        {5002, QStringLiteral("Services")},
        {5003, QStringLiteral("Hide Velto")},
        {5004, QStringLiteral("Hide Others")},
        {5005, QStringLiteral("Show All")},
        {5006, QStringLiteral("Quit Velto")},
        {1031, QStringLiteral("Export Preferences Data...")},
        {1032, QStringLiteral("Import Preferences Data...")},
        {1000, QStringLiteral("New")},
        {1001, QStringLiteral("New Untitled Document")},
        {1002, QStringLiteral("Open...")},
        {1003, QStringLiteral("Open Quick Search")},
        {1020, QStringLiteral("Open Recent")},
        {1004, QStringLiteral("Close")},
        {1005, QStringLiteral("Close Window")},
        {1008, QStringLiteral("Page Setup...")},
        {1009, QStringLiteral("Print...")},
        {1012, QStringLiteral("Rename Document...")},
        {1023, QStringLiteral("Reload the Library")},
        {1024, QStringLiteral("Import Files To Library...")},
        {1026, QStringLiteral("New Window")},
        {1027, QStringLiteral("Reload Current Document")},
        {1028, QStringLiteral("Preferences/Backup/tranShowInFinder")},
        {2002, QStringLiteral("Cut")},
        {2003, QStringLiteral("Copy")},
        {2004, QStringLiteral("Copy as Rich Text")},
        {2005, QStringLiteral("Copy Note Link")},
        {2006, QStringLiteral("Paste")},
        {2007, QStringLiteral("Paste as PNG")},
        {2008, QStringLiteral("Paste as Plain Text")},
        {2009, QStringLiteral("Paste Markdown from HTML")},
        {2071, QStringLiteral("Remote Images Download")},
        {2010, QStringLiteral("Delete")},
        {2011, QStringLiteral("Select All")},
        {2030, QStringLiteral("Insert whitespace between CJK (Chinese, Japanese, Korean)")},
        {2031, QStringLiteral("Insert HTML Entities")},
        {20000, QStringLiteral("Menu - Find")},
        {20001, QStringLiteral("Menu - Find…")},
        {20002, QStringLiteral("Menu - Find and Replace…")},
        {20003, QStringLiteral("Menu - Find Next")},
        {20004, QStringLiteral("Menu - Find Previous")},
        {20005, QStringLiteral("Menu - Use Selection for Find")},
        {20006, QStringLiteral("Menu - Jump to Selection")},
        {20100, QStringLiteral("Menu - Spelling and Grammar")},
        {20101, QStringLiteral("Menu - Show Spelling and Grammar")},
        {20102, QStringLiteral("Menu - Check Document Now")},
        {20103, QStringLiteral("Menu - Check Spelling While Typing")},
        {20104, QStringLiteral("Menu - Check Grammar With Spelling")},
        {20105, QStringLiteral("Menu - Correct Spelling Automatically")},
        {20200, QStringLiteral("Menu - Substitutions")},
        {20201, QStringLiteral("Menu - Show Substitutions")},
        {20202, QStringLiteral("Menu - Smart Copy/Paste")},
        {20203, QStringLiteral("Menu - Smart Quotes")},
        {20204, QStringLiteral("Menu - Smart Dashes")},
        {20205, QStringLiteral("Menu - Smart Links")},
        {20206, QStringLiteral("Menu - Data Detectors")},
        {20207, QStringLiteral("Menu - Text Replacement")},
        {20300, QStringLiteral("Menu - Transformations")},
        {20301, QStringLiteral("Menu - Make Upper Case")},
        {20302, QStringLiteral("Menu - Make Lower Case")},
        {20303, QStringLiteral("Menu - Capitalize")},
        {20400, QStringLiteral("Menu - Speech")},
        {20401, QStringLiteral("Menu - Start Speaking")},
        {20402, QStringLiteral("Menu - Stop Speaking")},
        {3001, QStringLiteral("Generate Github Style TOC")},
        {11008, QStringLiteral("Bold")},
        {11009, QStringLiteral("Italic")},
        {11010, QStringLiteral("Underline")},
        {11011, QStringLiteral("Strikethrough")},
        {11018, QStringLiteral("Inline Code")},
        {11051, QStringLiteral("Inline Math")},
        {11052, QStringLiteral("Block Math")},
        {11019, QStringLiteral("Block Code")},
        {11020, QStringLiteral("HTML Comment")},
        {11015, QStringLiteral("Horizontal Rule")},
        {3010, QStringLiteral("Insert Read More Comment")},
        {3050, QStringLiteral("Heading 1~6")},
        {11001, QStringLiteral("Heading 1")},
        {11002, QStringLiteral("Heading 2")},
        {11003, QStringLiteral("Heading 3")},
        {11004, QStringLiteral("Heading 4")},
        {11005, QStringLiteral("Heading 5")},
        {11006, QStringLiteral("Heading 6")},
        {11007, QStringLiteral("Paragraph")},
        {11022, QStringLiteral("Unordered List")},
        {11023, QStringLiteral("Ordered List")},
        {11024, QStringLiteral("Task List")},
        {11025, QStringLiteral("Block Quote")},
        {11026, QStringLiteral("Indent")},
        {11027, QStringLiteral("Unindent")},
        {11012, QStringLiteral("Link")},
        {11014, QStringLiteral("Table")},
        {11013, QStringLiteral("Insert Image Syntax")},
        {11016, QStringLiteral("Insert Image File...")},
        {11017, QStringLiteral("Mutil Images to One Image...")},
        {11030, QStringLiteral("New Paragraph")},
        {3040, QStringLiteral("Insert Current Date")},
        {11029, QStringLiteral("Insert Current Date Time")},
        {11028, QStringLiteral("Insert Current Date")},
        {12018, QStringLiteral("Insert Current Time")},
        {4025, QStringLiteral("Reveal in Navigator")},
        {3029, QStringLiteral("Next Tab")},
        {11031, QStringLiteral("Toggle Preview / Editor")},
        {11032, QStringLiteral("Toggle Editor and Prview")},
        {11033, QStringLiteral("Outline View")},
        {12015, QStringLiteral("Toggle Focus Mode")},
        {4002, QStringLiteral("Show / Hide Toolbar")},
        {4003, QStringLiteral("Customize Toolbar...")},
        {4045, QStringLiteral("Show / Hide Tab Bar")},
        {12001, QStringLiteral("Editor Only")},
        {12002, QStringLiteral("Two Panes")},
        {12003, QStringLiteral("Three Panes")},
        {4005, QStringLiteral("Always on Top")},
        {12004, QStringLiteral("Document Setting")},
        {12008, QStringLiteral("Images Upload Window")},
        {4010, QStringLiteral("Prev Tab")},
        {4011, QStringLiteral("Next Tab")},
        {4012, QStringLiteral("Change Current Line Background Color")},
        {4014, QStringLiteral("Dark Mode")},
        {4015, QStringLiteral("Show Local Pictrue in Editor")},
        {4016, QStringLiteral("LaTeX Live Preview in Editor")},
        {4018, QStringLiteral("Open Library")},
        {4019, QStringLiteral("Open External")},
        {4022, QStringLiteral("Increase Font Size")},
        {4023, QStringLiteral("Decrease Font Size")},
        {4024, QStringLiteral("Reset Font Size")},
        {4031, QStringLiteral("Outline View on Left")},
        {4032, QStringLiteral("Outline View on Right")},
        {4033, QStringLiteral("Outline View Overlay")},
        {6000, QStringLiteral("Minimize")},
        {6001, QStringLiteral("Zoom")},
        {6002, QStringLiteral("Bring All to Front")},
        {7000, QStringLiteral("Usage Documentation")},
        {7001, QStringLiteral("Markdown Syntax...")},
        {7002, QStringLiteral("Github Issues...")},
        {7003, QStringLiteral("Send Feedback...")},
        {10000, QStringLiteral("File")},
        {10001, QStringLiteral("Edit")},
        {10002, QStringLiteral("Actions")},
        {10003, QStringLiteral("View")},
        {10004, QStringLiteral("Window")},
        {10005, QStringLiteral("Help")},
    };
    // The reference outlives the call because the list is a function-local static. It is const, so
    // callers cannot alter the rows at run time.
    return keys;
}

} // namespace

// Builds the whole table whichever titles the caller needs, at the cost of one lookup per row. The
// result is a snapshot: a map returned earlier does not follow a later change in the translations,
// so the caller has to ask again.
QMap<int, QString> QMRMainMenu::mainMenuTitleTable()
{
    // Looked up afresh on every call: a key without a translation shows as itself.
    QMap<int, QString> table;
    // The list is const and its rows are taken by reference, so the loop neither detaches nor
    // copies it. The row with 5006 puts the translation of "Quit Velto" under key 5006.
    for (const TitleKey &entry : titleKeys())
        table.insert(entry.tag, velto::platform::localizedString(entry.key));
    // QMap sorts by key, so the order of the list is lost: the list starts with 5000, but
    // iterating the table starts with 1000 ("New"). Menu order cannot be taken from here. A tag
    // without a row is absent, and QMap::value() gives an empty string for it.
    return table;
}
