#include "foundation/settings/MyPreferences.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontDatabase>

#include <cmath>

using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;

namespace {

constexpr double kDefaultEditorFontSize = 16;
constexpr qint64 kDefaultEditorContentMaxWidth = 3600;
constexpr qint64 kDefaultEditorTextInsets = 20;
constexpr qint64 kDefaultExportPDFFontsSize = 12;
constexpr qint64 kMinExportPDFFontsSize = 5;
constexpr qint64 kMaxExportPDFFontsSize = 32;
constexpr double kMinOutlineViewWidth = 200;
constexpr double kDefaultOutlineViewWidth = 270;
constexpr double kMaxOutlineViewWidth = 520;

const QString kFontNameKey = QStringLiteral("name");
const QString kFontSizeKey = QStringLiteral("size");

// The editor starts in the desktop's fixed-width font: Markdown reads best with aligned columns,
// and the font is one every Linux desktop has.
QVariantMap defaultEditorFontInfo()
{
    return {{kFontNameKey, QFontDatabase::systemFont(QFontDatabase::FixedFont).family()},
            {kFontSizeKey, kDefaultEditorFontSize}};
}

bool fontFamilyExists(const QString &family)
{
    return !family.isEmpty() && QFontDatabase::hasFamily(family);
}

QVariantMap fontInfo(const std::optional<QFont> &font)
{
    if (!font)
        return {};
    return {{kFontNameKey, font->family()}, {kFontSizeKey, font->pointSizeF()}};
}

template <typename T>
struct SettingKind;

#define VELTO_SETTING_KIND(Type, kindValue, getter, setter)                                              \
    template <>                                                                                         \
    struct SettingKind<Type>                                                                            \
    {                                                                                                   \
        static constexpr MyPreferences::Kind kind = MyPreferences::Kind::kindValue;                     \
        static Type read(const UserDefaults &store, const QString &key) { return store.getter(key); }   \
        static void write(UserDefaults &store, const QString &key, const Type &value) { store.setter(key, value); } \
    };
VELTO_SETTING_KIND(bool, Bool, boolValue, setBool)
VELTO_SETTING_KIND(qint64, Int, intValue, setInt)
VELTO_SETTING_KIND(double, Double, doubleValue, setDouble)
VELTO_SETTING_KIND(QString, String, stringValue, setString)
VELTO_SETTING_KIND(QVariantList, Array, listValue, setList)
VELTO_SETTING_KIND(QVariantMap, Dict, mapValue, setMap)
VELTO_SETTING_KIND(QByteArray, Data, bytesValue, setBytes)
VELTO_SETTING_KIND(QDateTime, Date, dateValue, setDate)
#undef VELTO_SETTING_KIND

} // namespace

MyPreferences::MyPreferences(UserDefaults &store, const QString &version, NotificationCenter &center)
    : m_store(store)
    , m_center(center)
{
    // What the constructor writes is saved once, when it is done: each save writes and syncs the
    // whole file, and this runs before the application's first window.
    const SavedOnce batch(*this);
    // A first launch on this account is marked by the missing first version; an empty one counts
    // as present, so the defaults are never written over a user's settings twice.
    if (m_store.value(MyPreferencesKey::firstVersionInstalled).typeId() != QMetaType::QString) {
        setFirstVersionInstalled(version);
        loadDefaultPreferences();
    }
    if (m_store.value(MyPreferencesKey::lastVersionInstalled).typeId() != QMetaType::QString
        || lastVersionInstalled() != version)
        setLastVersionInstalled(version);
    setupDataWhenFailInit();
}

MyPreferences::SavedOnce::SavedOnce(MyPreferences &preferences)
    : m_preferences(preferences)
    , m_autoFlush(preferences.m_autoFlush.exchange(false))
    , m_autoSave(preferences.m_store.autoSave())
{
    preferences.m_store.setAutoSave(false);
}

MyPreferences::SavedOnce::~SavedOnce()
{
    m_preferences.m_store.setAutoSave(m_autoSave);
    m_preferences.m_autoFlush = m_autoFlush;
    // Saves only when a write came meanwhile (the store keeps track).
    if (m_autoFlush || m_autoSave) {
        if (const auto outcome = m_preferences.m_store.save(); !outcome)
            qWarning() << "MyPreferences: could not save the settings:" << outcome.error();
    }
}

MyPreferences::MyPreferences(UserDefaults &store, const QString &version)
    : MyPreferences(store, version, NotificationCenter::defaultCenter())
{
}

MyPreferences &MyPreferences::sharedInstance()
{
    static MyPreferences preferences(UserDefaults::standard(), QCoreApplication::applicationVersion());
    return preferences;
}

const QList<MyPreferences::StoredSetting> &MyPreferences::storedSettings()
{
    static const QList<StoredSetting> settings = {
#define VELTO_SETTING_ROW(Type, name, Name, firstInstall) \
    StoredSetting{MyPreferencesKey::name, SettingKind<Type>::kind, firstInstall},
        MYPREFERENCES_STORED_SETTINGS(VELTO_SETTING_ROW)
#undef VELTO_SETTING_ROW
    };
    return settings;
}

#define VELTO_DEFINE_STORED(Type, name, Name, firstInstall)                                \
    Type MyPreferences::name() const { return read<Type>(MyPreferencesKey::name); }        \
    void MyPreferences::set##Name(const Type &value) { write<Type>(MyPreferencesKey::name, value); }
MYPREFERENCES_STORED_SETTINGS(VELTO_DEFINE_STORED)
#undef VELTO_DEFINE_STORED

template <typename T>
T MyPreferences::read(QLatin1String key) const
{
    return SettingKind<T>::read(m_store, key);
}

template <typename T>
void MyPreferences::write(QLatin1String key, const T &value)
{
    SettingKind<T>::write(m_store, key, value);
    written(key);
}

void MyPreferences::written(QLatin1String key)
{
    if (m_autoFlush) {
        if (const auto outcome = m_store.save(); !outcome)
            qWarning() << "MyPreferences: could not save the settings:" << outcome.error();
    }
    m_center.post(kQMRPreferencesDidChangeNotification, this,
                  {{kQMRPreferencesChangedPropertyKey, QString(key)}});
}

void MyPreferences::loadDefaultPreferences()
{
    // The settings file is written once with every default, not twice for each (every save
    // writes and syncs the whole file: on a first start that was most of the time before the
    // first window). Each setting's change is still announced in order.
    const SavedOnce batch(*this);
    for (const StoredSetting &setting : storedSettings()) {
        if (!setting.firstInstall.isValid())
            continue;
        m_store.setValue(setting.key, setting.firstInstall);
        written(setting.key);
    }
}

void MyPreferences::setupDataWhenFailInit()
{
    const auto isStoredAs = [this](QLatin1String key, QMetaType::Type type) {
        return m_store.value(key).typeId() == type;
    };
    if (!isStoredAs(MyPreferencesKey::editorV4ThemeName, QMetaType::QString))
        setEditorV4ThemeName(QStringLiteral("Yosemite"));
    if (!isStoredAs(MyPreferencesKey::editorFontInfo, QMetaType::QVariantMap))
        setEditorFontInfo(defaultEditorFontInfo());
    // Only a zero width is repaired; a negative one is left as the user's.
    if (editorContentMaxWidth() == 0)
        setEditorContentMaxWidth(kDefaultEditorContentMaxWidth);
    if (editorTextInsets() <= 0)
        setEditorTextInsets(kDefaultEditorTextInsets);
    if (!isStoredAs(MyPreferencesKey::editorV4DarkThemeName, QMetaType::QString))
        setEditorV4DarkThemeName(QStringLiteral("base16-default-dark"));
}

QFont MyPreferences::editorFont() const
{
    const QVariantMap info = editorFontInfo();
    const QString name = info.value(kFontNameKey).toString();
    double size = info.value(kFontSizeKey).toDouble();
    if (size <= 1)
        size = kDefaultEditorFontSize;
    // The default is the desktop's fixed-width font, whose family can be a font-matching alias
    // ("monospace") that no installed family carries: it is taken as that font, not replaced.
    QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (name == fixedFont.family()) {
        fixedFont.setPointSizeF(size);
        return fixedFont;
    }
    QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    systemFont.setPointSizeF(size);
    if (name == systemFont.family() || !fontFamilyExists(name))
        return systemFont;
    QFont font(name);
    font.setPointSizeF(size);
    return font;
}

QFont MyPreferences::fontNamedLikeEditorFont(const QVariantMap &info) const
{
    const QFont base = editorFont();
    const QString name = info.value(kFontNameKey).toString();
    if (name == base.family() || !fontFamilyExists(name))
        return base;
    QFont font(name);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

QFont MyPreferences::editorTitleFont() const
{
    return fontNamedLikeEditorFont(editorTitleFontInfo());
}

QFont MyPreferences::editorCodeFont() const
{
    return fontNamedLikeEditorFont(editorCodeFontInfo());
}

void MyPreferences::setEditorFont(const std::optional<QFont> &font)
{
    setEditorFontInfo(fontInfo(font));
}

void MyPreferences::setEditorTitleFont(const std::optional<QFont> &font)
{
    setEditorTitleFontInfo(fontInfo(font));
}

void MyPreferences::setEditorCodeFont(const std::optional<QFont> &font)
{
    setEditorCodeFontInfo(fontInfo(font));
}

qint64 MyPreferences::exportPDFFontsSize()
{
    const qint64 size = exportPDFFontsSizeVal();
    if (size >= kMinExportPDFFontsSize && size <= kMaxExportPDFFontsSize)
        return size;
    setExportPDFFontsSizeVal(kDefaultExportPDFFontsSize);
    return kDefaultExportPDFFontsSize;
}

void MyPreferences::setExportPDFFontsSize(qint64 size)
{
    setExportPDFFontsSizeVal(size);
}

double MyPreferences::documentOutlineViewWidth()
{
    const double width = documentOutlineViewWidthVal();
    if (width < kMinOutlineViewWidth)
        setDocumentOutlineViewWidthVal(kDefaultOutlineViewWidth);
    else if (width > kMaxOutlineViewWidth)
        setDocumentOutlineViewWidthVal(kMaxOutlineViewWidth);
    return documentOutlineViewWidthVal();
}

void MyPreferences::setDocumentOutlineViewWidth(double width)
{
    // The panel width comes from a view frame; it is kept in whole points, as single precision.
    setDocumentOutlineViewWidthVal(std::floor(static_cast<float>(width)));
}

void MyPreferences::reviewAddUserOpenAppCount(MyPreferences &preferences)
{
    const qint64 count = preferences.reviewProcessCountKey();
    preferences.setReviewProcessCountKey(count < 0 ? 2 : count + 1);
}
