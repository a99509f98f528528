#include "markdown/front/QMRYAMLHelper.h"

#include "foundation/helpers/TextEncoding.h"
#include "platform/DateFormatter.h"
#include "platform/IcuRegex.h"

#include <yaml.h>

#include <memory>
#include <variant>

using velto::platform::IcuRegex;

namespace {

// A YAML value with every scalar as a string; mappings are not needed below the top level.
using YamlValue = std::variant<std::monostate, QString, QStringList>;
using YamlMapping = QList<std::pair<QString, YamlValue>>;

struct DocumentDeleter {
    void operator()(yaml_document_t *document) const
    {
        yaml_document_delete(document);
        delete document;
    }
};
using DocumentHolder = std::unique_ptr<yaml_document_t, DocumentDeleter>;

QString scalarText(const yaml_node_t *node)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(node->data.scalar.value),
                             qsizetype(node->data.scalar.length));
}

YamlValue valueOf(yaml_document_t *document, yaml_node_t *node)
{
    if (!node)
        return std::monostate();
    if (node->type == YAML_SCALAR_NODE)
        return scalarText(node);
    if (node->type == YAML_SEQUENCE_NODE) {
        QStringList items;
        for (yaml_node_item_t *item = node->data.sequence.items.start; item < node->data.sequence.items.top; ++item) {
            const yaml_node_t *child = yaml_document_get_node(document, *item);
            if (child && child->type == YAML_SCALAR_NODE)
                items.append(scalarText(child));
        }
        return items;
    }
    return std::monostate();
}

// The first YAML document of the text when it is a mapping; nothing when the text holds no
// document, has a syntax error, or its first document is not a mapping.
std::optional<YamlMapping> loadMapping(const QByteArray &yaml)
{
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser))
        return std::nullopt;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(yaml.constData()),
                                 size_t(yaml.size()));
    DocumentHolder document(new yaml_document_t);
    const bool loaded = yaml_parser_load(&parser, document.get());
    yaml_parser_delete(&parser);
    if (!loaded) {
        // yaml_parser_load leaves nothing to delete when it fails.
        delete document.release();
        return std::nullopt;
    }
    yaml_node_t *root = yaml_document_get_root_node(document.get());
    if (!root || root->type != YAML_MAPPING_NODE)
        return std::nullopt;
    YamlMapping mapping;
    for (yaml_node_pair_t *pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
        yaml_node_t *key = yaml_document_get_node(document.get(), pair->key);
        if (!key || key->type != YAML_SCALAR_NODE)
            continue;
        mapping.append({scalarText(key), valueOf(document.get(), yaml_document_get_node(document.get(), pair->value))});
    }
    return mapping;
}

std::optional<YamlValue> lookup(const YamlMapping &mapping, QStringView key)
{
    for (const auto &[name, value] : mapping) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

// The string value of the key; "" when the key is absent or its value is not a string.
QString stringValue(const YamlMapping &mapping, QStringView key)
{
    const std::optional<YamlValue> value = lookup(mapping, key);
    if (value && std::holds_alternative<QString>(*value))
        return qmr_string_or_empty(std::get<QString>(*value));
    return QString(QLatin1String(""));
}

// A list is taken as it is; a string is split at every "," without trimming the pieces.
std::optional<QStringList> listValue(const YamlMapping &mapping, QStringView key)
{
    const std::optional<YamlValue> value = lookup(mapping, key);
    if (!value)
        return std::nullopt;
    if (const auto *list = std::get_if<QStringList>(&*value))
        return *list;
    if (const auto *text = std::get_if<QString>(&*value))
        return text->split(u',');
    return std::nullopt;
}

// Dates are written "2021/03/04 05:06:07" or "2021-03-04 05:06:07", with or without the time of
// day, and read in the default time zone.
std::optional<QDateTime> parseDate(const QString &text)
{
    if (text.isEmpty() || (!text.contains(u'/') && !text.contains(u'-')))
        return std::nullopt;
    QString slashed = text;
    slashed.replace(u'-', u'/');
    static const velto::platform::DateFormatter withTime(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    static const velto::platform::DateFormatter dayOnly(QStringLiteral("yyyy/MM/dd"));
    if (std::optional<QDateTime> date = withTime.parse(slashed))
        return date;
    return dayOnly.parse(slashed);
}

} // namespace

std::optional<QMRYAMLFrontMatter> QMRYAMLHelper::fetchFrontMatter(quint64 *length, const QString &text)
{
    if (length)
        *length = 0;
    if (!text.startsWith(u"---"))
        return std::nullopt;

    // The closing fence ("---" or "...") must stand alone on its line (trailing blanks allowed),
    // so a text that opens with a thematic break and later has a line such as "--- more" is not
    // taken as front matter. The block ends right after the fence's three characters.
    static const IcuRegex block(QStringLiteral(R"(^-{3}[\r\n]+(.*?[\r\n]+)((?:-{3})|(?:\.{3}))(?=[ \t]*(?:\r?\n|$)))"),
                                IcuRegex::DotMatchesLineSeparators);
    const std::optional<velto::platform::IcuRegexMatch> match = block.firstMatch(text);
    if (!match)
        return std::nullopt;
    const std::optional<YamlMapping> mapping = loadMapping(match->captured(text, 1).toUtf8());
    if (!mapping)
        return std::nullopt;
    if (length)
        *length = quint64(match->range().length);

    QMRYAMLFrontMatter frontMatter;
    frontMatter.title = stringValue(*mapping, u"title");
    frontMatter.yamlSlug = stringValue(*mapping, u"slug");
    frontMatter.yamlImageLink = stringValue(*mapping, u"image");
    frontMatter.yamlDescription = stringValue(*mapping, u"description");
    if (frontMatter.yamlDescription.isEmpty() && lookup(*mapping, u"excerpt"))
        frontMatter.yamlDescription = stringValue(*mapping, u"excerpt");
    frontMatter.date = parseDate(stringValue(*mapping, u"date"));
    frontMatter.categories = listValue(*mapping, u"categories");
    frontMatter.tags = listValue(*mapping, u"tags");
    return frontMatter;
}

std::optional<QMap<QString, QString>> QMRYAMLHelper::loadScalarMapping(const QByteArray &yaml)
{
    const std::optional<YamlMapping> mapping = loadMapping(yaml);
    if (!mapping)
        return std::nullopt;
    QMap<QString, QString> scalars;
    for (const auto &[name, value] : *mapping) {
        if (const auto *text = std::get_if<QString>(&value))
            scalars.insert(name, *text);
    }
    return scalars;
}
