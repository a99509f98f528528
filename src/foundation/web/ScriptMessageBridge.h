#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

// The page side of a pooled web view's script messages: pages post with
// window.webkit.messageHandlers.<name>.postMessage(body) (a script injected into every page
// defines it over a QWebChannel), and the message reaches the handler added under that name.
//
// Only the names of kMessageNames exist, and a message must have the shape its name allows:
// "objcAPI" carries an object with the number "bodyHeight" and the text "state", or one of
// {"linePos": number}, {"log": text}, {"state": text}; "linePos"
// carries any JSON value, which its handler checks; "calSize" (the editor's overlay page) carries
// an object of the numbers "w" and "h", the text "t" (for a picture, "img") and the text "s"
// ("y": show without resizing), each optional. Anything else is dropped.
class ScriptMessageBridge : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QVariant &body)>;

    static constexpr const char *kObjcAPI = "objcAPI";
    static constexpr const char *kLinePos = "linePos";
    static constexpr const char *kCalSize = "calSize";

    explicit ScriptMessageBridge(QObject *parent = nullptr);

    // Adds the handler for `name`, replacing one there; it is called while `context` lives.
    void addScriptMessageHandler(const QString &name, QObject *context, Handler handler);
    void removeScriptMessageHandlerForName(const QString &name);
    bool hasScriptMessageHandler(const QString &name) const;

    // The script that defines window.webkit.messageHandlers over the channel transport; run in
    // the main world at document creation, before the page's own scripts.
    static QString messageHandlersScriptSource();

    // Called by the page through the channel with the handler's name and the body as JSON text.
    Q_INVOKABLE void postMessage(const QString &name, const QString &bodyJSON);

private:
    struct Entry
    {
        QPointer<QObject> context;
        Handler handler;
    };
    QHash<QString, Entry> m_handlers;
};
