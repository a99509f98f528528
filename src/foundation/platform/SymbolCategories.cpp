/*
 * Sorts the icon set's catalogue into the picker's categories by a fixed rule table, working each
 * list out afresh on every call. names() hands out the table's keys; symbolNames() takes one back,
 * finds its rule, prepares the pattern and the two lists once, then tests the catalogue entries
 * against them. Rules may overlap, so one icon can appear in several categories: "pencil" fits the
 * patterns of both sf_objects_tools and sf_editing.
 */
#include "foundation/platform/SymbolCategories.h"

#include "foundation/platform/SymbolIconSet.h"

#include <QRegularExpression>

namespace velto::foundation::SymbolCategories {

namespace {

// One row of the table. An icon needs to meet just one of the three criteria, so a further
// alternative in a field can only add icons. The patterns are tied to the start of the name and
// accept any ending unless closed by "$": sf_shapes takes "circle" by name, but not
// "circle-check".
struct CategoryRule
{
    const char *name;
    // The set's own categories, "|"-separated; empty for none.
    const char *setCategories;
    // A pattern matched against the icon's name; empty for none.
    const char *namePattern;
    // Tags, "|"-separated, of which one is enough; empty for none.
    const char *tags;
};

// "sf_all" has no rule: it takes everything.
constexpr CategoryRule kRules[] = {
    {"sf_all", "", "", ""},
    {"sf_communication", "Communication", "^(message|mail|phone|bubble|send|inbox|at)", "chat|conversation"},
    {"sf_weather", "Weather", "^(sun|moon|cloud|snow|wind|temperature|umbrella|droplet)", "weather"},
    {"sf_objects_tools", "Design|Laundry|Extensions", "^(tool|hammer|scissors|paperclip|ruler|key|bulb|book|briefcase|backpack|bell|gift|flag|pencil|brush)", ""},
    {"sf_devices", "Devices|Computers", "^(device|printer|keyboard|mouse|headphones|speakerphone)", ""},
    {"sf_camera_photos", "Photography", "^(camera|photo|aperture|polaroid|focus)", ""},
    {"sf_gaming", "Games", "^(device-gamepad|chess|cards|dice|puzzle|joystick)", "game"},
    {"sf_connectivity", "", "^(wifi|bluetooth|network|antenna|access-point|router|cast|rss|signal|world|satellite|plug|cloud-data)", "connection|wireless"},
    {"sf_transportation", "Vehicles", "^(car|bus|train|plane|bike|ship|truck|scooter|motorbike|tractor|rocket)", ""},
    {"sf_accessibility", "", "^(accessible|wheelchair|ear|eye|braille|hand|zoom|text-size|contrast)", "accessibility|disability"},
    {"sf_privacy_security", "", "^(lock|shield|key|fingerprint|password|eye-off|spy|scan-eye|alarm-smoke)", "security|privacy|protection"},
    {"sf_human", "Mood|Gender|Gestures", "^(user|man|woman|baby|friends|mood|hand)", ""},
    {"sf_home", "Buildings", "^(home|bed|sofa|lamp|bath|door|armchair|fridge|microwave|toilet|window|garden)", "furniture|house"},
    {"sf_fitness", "Sport", "^(run|swimming|yoga|barbell|stretching|treadmill|walk|trekking)", "fitness|sport|exercise"},
    {"sf_nature", "Nature|Animals", "^(leaf|tree|plant|flower|mountain|seeding|feather|paw)", "nature|animal"},
    {"sf_editing", "", "^(pencil|edit|eraser|scissors|cut|copy|clipboard|brush|pen|crop|wand|highlight|adjustments|marquee|select|undo|redo|arrow-back-up|arrow-forward-up)", "editing"},
    {"sf_text_formatting", "Text", "^(bold|italic|underline|strikethrough|align|indent|text|typography|list|letter-case|superscript|subscript|quote|pilcrow|h-[1-6]|heading)", ""},
    {"sf_media", "Media", "^(player|music|playlist|volume|microphone|movie|video|headphones|disc|vinyl)", ""},
    {"sf_keyboard", "", "^(keyboard|command|option|backspace|arrow-big|space|tab|corner-down-left|capslock|shift|switch)", "keyboard|keys"},
    {"sf_commerce", "E-commerce|Currencies", "^(shopping|basket|cash|credit-card|receipt|wallet|coin|building-store|tag|discount|gift-card|barcode)", ""},
    {"sf_time", "", "^(clock|alarm|calendar|hourglass|history|stopwatch|timeline|sunrise|sunset)", "time|timer"},
    {"sf_health", "Health", "^(heart|stethoscope|pill|vaccine|medical|first-aid|dental|virus|bandage|thermometer|brain|lungs)", ""},
    {"sf_shapes", "Shapes", "^(circle|square|triangle|hexagon|octagon|pentagon|rectangle|oval|diamond|star|cone|cube|cylinder|sphere)$", ""},
    {"sf_arrows", "Arrows", "^(arrow|chevron|caret|corner)", ""},
    {"sf_indices", "Numbers", "^(number|square-number|circle-number|square-letter|circle-letter|hexagon-number|hexagon-letter|letter-[a-z]$)", ""},
    {"sf_math", "Math|Logic", "^(math|plus|minus|divide|equal|percentage|sum|square-root|infinity|function|variable|calculator|x$)", ""},
};

// The first criterion met decides. For sf_time, which names no set categories, "clock-hour-3"
// passes by its prefix, while an icon with an unrelated name passes only through a tag equal to
// "time" or "timer"; "timezone" would not do.
bool matches(const QRegularExpression &pattern, const QStringList &setCategories,
             const QStringList &tags, const SymbolIconSet::Entry &entry)
{
    if (setCategories.contains(entry.category))
        return true;
    // An empty pattern matches every name, so without the isEmpty() test a rule that has none
    // would take the whole set.
    if (pattern.isValid() && !pattern.pattern().isEmpty() && pattern.match(entry.name).hasMatch())
        return true;
    for (const QString &tag : entry.tags) {
        if (tags.contains(tag))
            return true;
    }
    return false;
}

QStringList split(const char *list)
{
    // Skipping empty parts turns "" into an empty list. Otherwise it would hold one empty string,
    // and an icon without a category would match every rule that names none.
    return QString::fromLatin1(list).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

} // namespace

QStringList names()
{
    QStringList result;
    for (const CategoryRule &rule : kRules)
        result << QString::fromLatin1(rule.name);
    return result;
}

std::optional<QStringList> symbolNames(const SymbolIconSet &set, const QString &category)
{
    const CategoryRule *rule = nullptr;
    // The search runs to the end, so of two rows with the same name the later would win; names
    // must stay unique.
    for (const CategoryRule &candidate : kRules) {
        if (category == QLatin1String(candidate.name))
            rule = &candidate;
    }
    // An unknown category returns before isAvailable() can trigger the reading of the catalogue. A
    // known category that fits no icon gives an empty list instead of nullopt.
    if (!rule || !set.isAvailable())
        return std::nullopt;
    // The sf_all row has no criteria, so matches() would reject every entry for it; this flag
    // bypasses the test.
    const bool all = category == QLatin1String("sf_all");
    const QRegularExpression pattern(QString::fromLatin1(rule->namePattern));
    const QStringList setCategories = split(rule->setCategories);
    const QStringList tags = split(rule->tags);
    QStringList result;
    // Each entry is tested once, so an icon that meets several criteria is still listed once.
    for (const SymbolIconSet::Entry &entry : set.entries()) {
        if (all || matches(pattern, setCategories, tags, entry))
            result << entry.name;
    }
    return result;
}

} // namespace velto::foundation::SymbolCategories
