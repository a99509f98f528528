#pragma once

#include "foundation/settings/MyPreferencesSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace velto::platform {
class NotificationCenter;
class UserDefaults;
} // namespace velto::platform

// Posted on the default notification centre after every write of a stored setting, also when the
// value did not change, synchronously on the writing thread. The sender is the settings object;
// the user info holds the written key under kQMRPreferencesChangedPropertyKey.
inline constexpr QLatin1String kQMRPreferencesDidChangeNotification("QMRPreferencesDidChangeNotification");
inline constexpr QLatin1String kQMRPreferencesChangedPropertyKey("QMRPreferencesChangedPropertyKey");

// The keys of the stored settings, for observers that compare the key of a change notification
// with the settings they mirror (MyPreferencesKey::isEnableMath == "isEnableMath").
namespace MyPreferencesKey {
#define VELTO_SETTING_KEY(Type, name, Name, firstInstall) inline constexpr QLatin1String name(#name);
MYPREFERENCES_STORED_SETTINGS(VELTO_SETTING_KEY)
#undef VELTO_SETTING_KEY
} // namespace MyPreferencesKey

// The application's settings. Every stored setting lives in the user defaults under its own name
// and is read from there on every call, so the store is the one truth; every write posts
// kQMRPreferencesDidChangeNotification. A few fields live in memory only. The object also seeds
// the first-install defaults, repairs a few settings at every launch and derives the editor fonts
// from their stored descriptions.
//
// Threading: no lock of its own; the store may be read and written from any thread, and the change
// notification is delivered on the writing thread before the setter returns. The clamped getters
// (exportPDFFontsSize, documentOutlineViewWidth) write, and so notify, when they repair a value.
class MyPreferences
{
public:
    enum class Kind { Bool, Int, Double, String, Array, Dict, Data, Date };

    struct StoredSetting
    {
        QLatin1String key;
        Kind kind;
        QVariant firstInstall; // invalid: starts empty
    };

    // Creates the object over `store`: seeds the first-install defaults when the store has never
    // seen this application (no firstVersionInstalled), records `version` as the last version
    // run, and applies the launch repairs. Notifications go to `center`.
    MyPreferences(velto::platform::UserDefaults &store, const QString &version,
                  velto::platform::NotificationCenter &center);
    MyPreferences(velto::platform::UserDefaults &store, const QString &version);
    MyPreferences(const MyPreferences &) = delete;
    MyPreferences &operator=(const MyPreferences &) = delete;

    // The application's settings object over the standard user defaults, made on first use
    // (once, also when several threads ask at the same moment) and kept until the process ends.
    static MyPreferences &sharedInstance();

    // Every stored setting in table order.
    static const QList<StoredSetting> &storedSettings();

    // The user defaults these settings live in (other keys of the same store, such as a search
    // field's recent searches, are kept there too).
    velto::platform::UserDefaults &store() const { return m_store; }

#define VELTO_DECLARE_STORED(Type, name, Name, firstInstall) \
    Type name() const;                                       \
    void set##Name(const Type &value);
    MYPREFERENCES_STORED_SETTINGS(VELTO_DECLARE_STORED)
#undef VELTO_DECLARE_STORED

#define VELTO_DECLARE_MEMORY_ONLY(Type, name, Name)         \
    Type name() const { return m_##name; }                  \
    void set##Name(const Type &value) { m_##name = value; }
    MYPREFERENCES_MEMORY_ONLY_SETTINGS(VELTO_DECLARE_MEMORY_ONLY)
#undef VELTO_DECLARE_MEMORY_ONLY

    // The editor font from editorFontInfo: the named font at the stored size (a size of 1 or less
    // means 16 points), or the system font at that size when no installed font has the name.
    QFont editorFont() const;
    // Heading and code fonts of the font set: the named font at the editor font's size, or the
    // editor font itself when the name is the editor font's or no installed font has it.
    QFont editorTitleFont() const;
    QFont editorCodeFont() const;
    // Store the font's family and point size; no font stores an empty description.
    void setEditorFont(const std::optional<QFont> &font);
    void setEditorTitleFont(const std::optional<QFont> &font);
    void setEditorCodeFont(const std::optional<QFont> &font);

    // exportPDFFontsSizeVal, repaired to 12 (and stored) when outside 5...32.
    qint64 exportPDFFontsSize();
    void setExportPDFFontsSize(qint64 size);
    // documentOutlineViewWidthVal, repaired (and stored) to 270 below 200 and to 520 above 520.
    double documentOutlineViewWidth();
    // Stores the width rounded down to a whole number.
    void setDocumentOutlineViewWidth(double width);

    // Counts a launch in reviewProcessCountKey; the application calls it once per launch.
    static void reviewAddUserOpenAppCount(MyPreferences &preferences = sharedInstance());

    // With automatic flushing on, every write saves the store before the setter returns. It is on
    // when the object is made; the application turns it off once launching has finished, and from
    // then on the store saves on its own schedule.
    bool isAutoFlush() const { return m_autoFlush; }
    void setAutoFlush(bool on) { m_autoFlush = on; }

    // Writes the first-install defaults (done by the constructor on a first launch).
    void loadDefaultPreferences();
    // Brings back the theme names, the editor font description, the text column width and the
    // text insets when they are missing or out of range (done by the constructor at every launch).
    void setupDataWhenFailInit();

private:
    // While it lives, writes are kept in memory; when it goes, the store is saved once if
    // automatic flushing or saving was on.
    class SavedOnce
    {
    public:
        explicit SavedOnce(MyPreferences &preferences);
        ~SavedOnce();
        SavedOnce(const SavedOnce &) = delete;
        SavedOnce &operator=(const SavedOnce &) = delete;

    private:
        MyPreferences &m_preferences;
        bool m_autoFlush;
        bool m_autoSave;
    };

    template <typename T>
    T read(QLatin1String key) const;
    template <typename T>
    void write(QLatin1String key, const T &value);
    void written(QLatin1String key);
    QFont fontNamedLikeEditorFont(const QVariantMap &info) const;

    velto::platform::UserDefaults &m_store;
    velto::platform::NotificationCenter &m_center;
    std::atomic<bool> m_autoFlush = true;

#define VELTO_MEMORY_ONLY_FIELD(Type, name, Name) Type m_##name{};
    MYPREFERENCES_MEMORY_ONLY_SETTINGS(VELTO_MEMORY_ONLY_FIELD)
#undef VELTO_MEMORY_ONLY_FIELD
};
