/*
 * Passes messages from a page's script to C++ handlers registered by name. The generated script
 * gives the page one postMessage function per name; it turns the body into JSON and sends it over
 * the web channel to the bridge's postMessage, which finds the handler, parses the text, checks
 * its shape for objcAPI and calSize, and calls the handler with a QVariant. One name list feeds
 * both registration and the script, so the two agree. The script looks the bridge up on the
 * channel as veltoScriptMessages, so it must be published under that name.
 */
#include "foundation/web/ScriptMessageBridge.h"

#include "foundation/helpers/StringHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList &messageNames()
{
    static const QStringList names{QString::fromLatin1(ScriptMessageBridge::kObjcAPI),
                                   QString::fromLatin1(ScriptMessageBridge::kLinePos),
                                   QString::fromLatin1(ScriptMessageBridge::kCalSize)};
    return names;
}

// The load-state report of the preview's user script (exactly a number "bodyHeight" and a text
// "state"), or one of the page's own reports: {"linePos": number}, {"log": text}, {"state": text}.
bool isObjcAPIMessage(const QJsonValue &body)
{
    if (!body.isObject())
        return false;
    const QJsonObject object = body.toObject();
    // A missing key reads as undefined, so two keys pass only if they are exactly these:
    // {"bodyHeight": 812, "state": "complete"} is accepted, {"bodyHeight": 812, "log": "x"} is
    // not.
    if (object.size() == 2)
        return object.value(QStringLiteral("bodyHeight")).isDouble() && object.value(QStringLiteral("state")).isString();
    if (object.size() != 1)
        return false;
    if (object.contains(QStringLiteral("linePos")))
        return object.value(QStringLiteral("linePos")).isDouble();
    if (object.contains(QStringLiteral("log")))
        return object.value(QStringLiteral("log")).isString();
    // Also refuses an unknown single key, since the absent "state" is not a string.
    return object.value(QStringLiteral("state")).isString();
}

// The overlay page's size report: {"w": number, "h": number, "t": text} or {"s": text}, each key
// optional, no other key.
bool isCalSizeMessage(const QJsonValue &body)
{
    if (!body.isObject())
        return false;
    const QJsonObject object = body.toObject();
    // An empty object passes, so the handler must cope with every key being absent.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("w") || it.key() == QLatin1String("h")) {
            if (!it.value().isDouble())
                return false;
        } else if (it.key() == QLatin1String("t") || it.key() == QLatin1String("s")) {
            if (!it.value().isString())
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

ScriptMessageBridge::ScriptMessageBridge(QObject *parent)
    : QObject(parent)
{
}

void ScriptMessageBridge::addScriptMessageHandler(const QString &name, QObject *context, Handler handler)
{
    // A refused call changes nothing: a handler already registered under the name stays.
    if (!messageNames().contains(name) || !context || !handler)
        return;
    m_handlers.insert(name, Entry{context, std::move(handler)});
}

void ScriptMessageBridge::removeScriptMessageHandlerForName(const QString &name)
{
    m_handlers.remove(name);
}

bool ScriptMessageBridge::hasScriptMessageHandler(const QString &name) const
{
    const auto entry = m_handlers.constFind(name);
    // The entry outlives its context, but the guarded pointer is then null and the name counts as
    // having no handler.
    return entry != m_handlers.constEnd() && entry->context;
}

void ScriptMessageBridge::postMessage(const QString &name, const QString &bodyJSON)
{
    const auto entry = m_handlers.constFind(name);
    if (entry == m_handlers.constEnd() || !entry->context)
        return;
    // Wrapped in an array so that a bare number or text parses too.
    QJsonParseError error;
    // The text 5 becomes [5] and gives one value; empty text gives [] and 1,2 gives [1,2], which
    // the size check drops.
    const QJsonDocument document = QJsonDocument::fromJson("[" + bodyJSON.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return;
    const QJsonValue body = document.array().first();
    if (name == QLatin1String(kObjcAPI) && !isObjcAPIMessage(body))
        return;
    if (name == QLatin1String(kCalSize) && !isCalSizeMessage(body))
        return;
    const Handler handler = entry->handler; // the handler may remove itself
    handler(body.toVariant());
}

QString ScriptMessageBridge::messageHandlersScriptSource()
{
    const QString channel = qmr::string::readUtf8File(QStringLiteral(":/qtwebchannel/qwebchannel.js")).value_or(QString());
    // Becomes the members of the messageHandlers object, as in objcAPI: handler('objcAPI'), with a
    // trailing comma that JavaScript allows. The names are filled into the literal alone, before
    // it is joined to the channel library, so a %1 in the library's text would stay untouched.
    QString names;
    for (const QString &name : messageNames())
        names += QStringLiteral("%1: handler('%1'),").arg(name);
    // Messages posted before the channel is connected wait in a queue and follow in order.
    return channel + QStringLiteral(R"JS(
;(function () {
  if (window.webkit && window.webkit.messageHandlers) { return; }
  var queue = [];
  var bridge = null;
  function handler(name) {
    return { postMessage: function (body) {
      var json = JSON.stringify(body === undefined ? null : body);
      if (bridge) { bridge.postMessage(name, json); } else { queue.push([name, json]); }
    } };
  }
  window.webkit = { messageHandlers: { %1 } };
  if (typeof qt === 'undefined' || !qt.webChannelTransport) { return; }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.veltoScriptMessages;
    queue.forEach(function (m) { bridge.postMessage(m[0], m[1]); });
    queue = [];
  });
})();
)JS").arg(names);
}
