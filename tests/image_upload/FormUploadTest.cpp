// The token and form schemes (custom form, S.EE, Imgur, Google Photos, Qiniu, UPYun) in real
// exchanges with the loopback peer.

#include "UploadTestSupport.h"

#include "platform/Keychain.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

namespace {

// The bytes contain a line break and a line starting with two dashes, so the tests notice a body
// that is altered or cut at something that looks like a boundary.
const QByteArray kImage("image-bytes\r\n--not-a-boundary");

// Builds one route for the peer. A JSON string is sent as a plain body, which serves for HTML
// replies; another defined value goes out as JSON, and an undefined one adds neither key.
// Expectations are added when given, and mismatches are read back through failures().
QJsonObject route(const char *method, const char *path, int status, const QJsonValue &json,
                  const QJsonObject &expect = {})
{
    QJsonObject object{{"method", method}, {"path", path}, {"status", status}};
    if (json.isString())
        object.insert("body", json);
    else if (!json.isUndefined())
        object.insert("json", json);
    if (!expect.isEmpty())
        object.insert("expect", expect);
    return object;
}

// The peer hands requests over as JSON, so the body travels as Base64; decoding it gives the raw
// bytes for an exact comparison.
QByteArray bodyOf(const QJsonObject &request)
{
    return QByteArray::fromBase64(request.value("bodyBase64").toString().toLatin1());
}

// Describes an upload to the peer's /upload path with the file in a field named "image". The key
// path says where the reply holds the address, and the prefix is put in front of what is found
// there.
QMRImagesUploadServiceItemPtr customItem(const UploadHarness &harness, const QString &keyPath, const QString &prefix)
{
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::Custom);
    item->setName(QStringLiteral("mine"));
    item->setApiURL(harness.peer.url(QStringLiteral("/upload")).toString());
    item->setFileDataName(QStringLiteral("image"));
    item->setResponseURLPath(keyPath);
    item->setResponsePrefix(prefix);
    return item;
}

} // namespace

TEST(FormUpload, CustomFormBodyIsByteExact)
{
    UploadHarness harness;
    harness.peer.addRoute(route("POST", "^/upload$", 200, QJsonObject{{"data", QJsonObject{{"url", "x"}}}}));
    auto item = customItem(harness, QStringLiteral("data/url"), QStringLiteral("p/"));
    // The entry with an empty name must not be sent, and the text/plain entry must not replace the
    // multipart type, because without the boundary in that header the receiver could not split the
    // body.
    item->setHeaderData({{QStringLiteral("X-Api-Key"), QStringLiteral("k1")},
                         {QString(), QStringLiteral("skipped")},
                         {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}});
    // The accented value is checked as UTF-8, where each é takes two bytes. The pair without a
    // name must leave no part in the body.
    item->setFormData({{QStringLiteral("album"), QStringLiteral("été")}, {QString(), QStringLiteral("skipped")}});
    const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.xyz"));
    // The key path walks from "data" to "url" and finds "x", so the result is "p/" + "x".
    EXPECT_EQ(result.url, QStringLiteral("p/x"));

    const QJsonObject request = harness.requestsTo("/upload").first().toObject();
    const QJsonObject headers = request.value("headers").toObject();
    EXPECT_EQ(headers.value("Content-Type").toString(), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
    EXPECT_EQ(headers.value("X-Api-Key").toString(), "k1");
    // The form fields come before the file, and their parts have no content type. The final
    // boundary ends in two more dashes, which is how multipart marks the end of the body.
    const QByteArray expected = "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"album\"\r\n\r\n"
                                + QStringLiteral("été").toUtf8() + "\r\n"
                                "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"image\"; filename=\"a.xyz\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n"
                                + kImage + "\r\n--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(bodyOf(request), expected);
}

TEST(FormUpload, CustomFormReplies)
{
    UploadHarness harness;
    // The patterns are anchored at both ends, so each path has exactly one reply and the cases
    // below can use them in any order.
    harness.peer.addRoutes(QJsonArray{
        route("POST", "^/upload/object$", 200, QJsonObject{{"data", QJsonObject{{"url", "x"}}}}),
        route("POST", "^/upload/number$", 200, QJsonObject{{"data", 5}, {"url", "y"}}),
        route("POST", "^/upload/none$", 200, QJsonObject{{"data", QJsonObject{}}}),
        route("POST", "^/upload/refused$", 401, QJsonObject{{"message", "bad key"}}),
        route("POST", "^/upload/html$", 500, QJsonValue(QStringLiteral("<html>error</html>"))),
    });
    struct Case
    {
        const char *path;
        QString keyPath;
        QString prefix;
        // No address and no error are separate outcomes: the case with neither a key path nor a
        // prefix has an empty address but does not fail.
        std::optional<QString> url;
        bool error;
    };
    // In the number case "data" is 5 and cannot be entered, so "url" is looked up at the top
    // level, where "y" is found, giving "p/y". With no key path nothing is looked up and the
    // prefix alone is the address; without a prefix as well there is none.
    const QList<Case> cases{
        {"/upload/object", "data/url", "p/", QStringLiteral("p/x"), false},
        // The walk passes over a member that is no object and looks the next segment up where it is.
        {"/upload/number", "data/url", "p/", QStringLiteral("p/y"), false},
        {"/upload/object", QString(), "p/", QStringLiteral("p/"), false},
        {"/upload/object", QString(), QString(), std::nullopt, false},
        // A path that finds no text is a failure, not the bare prefix.
        {"/upload/none", "data/url", "p/", std::nullopt, true},
        {"/upload/refused", "data/url", "p/", std::nullopt, true},
        {"/upload/html", "data/url", "p/", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.keyPath.toStdString());
        auto item = customItem(harness, c.keyPath, c.prefix);
        item->setApiURL(harness.peer.url(QString::fromLatin1(c.path)).toString());
        const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
        // The completion must run exactly once, also when the reply is refused or is not JSON.
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.url, c.url);
        EXPECT_EQ(bool(result.error), c.error);
    }
    const UploadResult refused = harness.upload(
        [&] { auto i = customItem(harness, "u", "p/"); i->setApiURL(harness.peer.url("/upload/refused").toString()); return i; }(),
        kImage, QStringLiteral("a.png"));
    EXPECT_EQ(refused.error->description, QStringLiteral("bad key"));
}

TEST(FormUpload, SmmsBodyAndReplies)
{
    UploadHarness harness;
    // The sequence gives one reply per request in this order: a success, a failure without a
    // message, one with the message "quota", and a page that is not JSON. The expected header
    // holds the bare token with no scheme word before it.
    harness.peer.addRoute(QJsonObject{
        {"method", "POST"}, {"path", "^/api/v1/file/upload$"},
        {"sequence", QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{{"success", true}, {"data", QJsonObject{{"url", "https://s.ee/a.png"}}}}}},
                                QJsonObject{{"status", 200}, {"json", QJsonObject{{"success", false}}}},
                                QJsonObject{{"status", 200}, {"json", QJsonObject{{"success", false}, {"message", "quota"}}}},
                                QJsonObject{{"status", 500}, {"body", "<html></html>"}}}},
        {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "tok"}}}}}});
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::SMMS);
    item->setServiceValue(QStringLiteral("tok"));
    UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
    EXPECT_EQ(result.url, QStringLiteral("https://s.ee/a.png"));
    // The file is the sole part of this body, and its field is named "smfile".
    const QByteArray expected = "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"smfile\"; filename=\"a.png\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n"
                                + kImage + "\r\n--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(bodyOf(harness.peer.requests().first().toObject()), expected);

    // The three messages match the second, third and fourth reply of the sequence, so the number
    // and order of uploads up to here must stay as they are.
    for (const QString &message : {QString(), QStringLiteral("quota"), QString()}) {
        result = harness.upload(item, kImage, QStringLiteral("a.png"));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, QStringLiteral("S.EE"));
        // The code is 500 in the three cases, although two of the replies came with status 200: a
        // reply whose success is false counts as a failure by its content.
        EXPECT_EQ(result.error->code, 500);
        EXPECT_EQ(result.error->description, message);
    }
    // Asks the peer whether a request missed the expected header; without this check a wrong token
    // would go unnoticed, since the replies do not depend on the outcomes above.
    EXPECT_TRUE(harness.peer.failures().isEmpty());

    // No token: nothing is sent.
    item->setServiceValue(QString());
    // The count is taken just before the upload, so that an unchanged number afterwards proves
    // that no request went out. The error also has to arrive before upload() returns.
    const int before = harness.peer.requests().size();
    result = harness.upload(item, kImage, QStringLiteral("a.png"));
    EXPECT_TRUE(result.error && result.completedBeforeReturn);
    EXPECT_EQ(harness.peer.requests().size(), before);
}

TEST(FormUpload, ImgurSendsTheStoredToken)
{
    UploadHarness harness;
    // The item holds just an account name; the token itself lies in the keychain under that name.
    // The password must be stored before the upload, which looks it up.
    velto::platform::Keychain::setPassword(Item::kKeychainService, QStringLiteral("acct-uuid"), QStringLiteral("imgur-token"));
    // The expected body is the bare image, not a multipart form: the file name goes into the Slug
    // header and the type is image/png.
    harness.peer.addRoute(route("POST", "^/3/image$", 200, QJsonObject{{"data", QJsonObject{{"link", "https://i.imgur/x.png"}}}},
                                QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer imgur-token"},
                                                                    {"Slug", "a.png"}, {"Content-Type", "image/png"}}},
                                            {"body", QString::fromUtf8(kImage)}}));
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::Imgur);
    item->setServiceValue(QStringLiteral("acct-uuid"));
    const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
    EXPECT_EQ(result.url, QStringLiteral("https://i.imgur/x.png"));
    EXPECT_TRUE(harness.peer.failures().isEmpty()) << harness.peer.failures().join("\n").toStdString();

    auto signedOut = std::make_shared<Item>();
    signedOut->setServiceType(Item::Imgur);
    signedOut->setServiceValue(QStringLiteral("other"));
    // Nothing is stored under this account name, so the upload ends in an error instead of going
    // out without a token.
    EXPECT_TRUE(harness.upload(signedOut, kImage, QStringLiteral("a.png")).error);
}

TEST(FormUpload, QiniuInsertOnlyTokenAndUrl)
{
    UploadHarness harness;
    auto item = UploadHarness::item(Item::Qiniu);
    item->setApiURL(harness.peer.url(QStringLiteral("/qiniu/up")).toString());
    item->setExtValue(Item::kImgSuffix, QStringLiteral("-s"));
    UploadResult result = harness.upload(item, kImage, QStringLiteral("a b.png"));
    // The space is percent-encoded in the address while the stored key keeps it, and the suffix is
    // added after the encoded name.
    EXPECT_EQ(result.url, QStringLiteral("https://cdn.example/a%20b.png-s"));
    EXPECT_EQ(harness.stored(QStringLiteral("/qiniu/a b.png")), kImage);
    // The same name again: the store refuses to overwrite (614), which is an error.
    result = harness.upload(item, "other", QStringLiteral("a b.png"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(harness.stored(QStringLiteral("/qiniu/a b.png")), kImage);

    // Older records date their keys; a wrong secret is refused; no domain sends nothing.
    item->setExtValue(Item::kNoDatePrefix, true);
    result = harness.upload(item, kImage, QStringLiteral("c.png"));
    EXPECT_EQ(result.url, QStringLiteral("https://cdn.example/2024-03-05-c.png-s"));
    item->setServiceValue(QStringLiteral("wrong"));
    EXPECT_TRUE(harness.upload(item, kImage, QStringLiteral("d.png")).error);
    // The count is taken after the refused upload, so the check concerns just the one without a
    // domain, which has no address to build and ends before upload() returns.
    const int before = harness.peer.requests().size();
    item->setResponsePrefix(QString());
    EXPECT_TRUE(harness.upload(item, kImage, QStringLiteral("d.png")).completedBeforeReturn);
    EXPECT_EQ(harness.peer.requests().size(), before);

    QString key;
    // The key comes back through the pointer, and the clock is passed in so that the deadline can
    // be computed exactly. This is a fresh item without the date flag, so the key is the plain
    // file name.
    const QString token = QMRImagesUploadManager::generateQiniuTokenWithServiceItem(*UploadHarness::item(Item::Qiniu),
                                                                                    QStringLiteral("e.png"), &key, harness.clock);
    EXPECT_EQ(key, QStringLiteral("e.png"));
    // The token has three parts joined by colons; the last is the upload policy, JSON in URL-safe
    // Base64.
    const QStringList parts = token.split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject policy = QJsonDocument::fromJson(QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    // The scope names the bucket alone. In Qiniu's policy a scope of bucket and key would allow
    // that key to be overwritten, so adding the key here would change what a repeated upload does.
    EXPECT_EQ(policy.value("scope").toString(), QStringLiteral("bucket"));
    // The token runs out 43200 seconds, or 12 hours, after the time of the clock.
    EXPECT_EQ(policy.value("deadline").toInteger(), harness.clock.time.toSecsSinceEpoch() + 43200);
}

TEST(FormUpload, UpYunFormUpload)
{
    UploadHarness harness;
    auto item = UploadHarness::item(Item::UPYun);
    item->setResponsePrefix(QStringLiteral("https://img.example/"));
    UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
    // UPYun expands its own save key; the domain's one trailing "/" goes before the path.
    EXPECT_EQ(result.url, QStringLiteral("https://img.example/2024/03/05/a.png"));
    EXPECT_EQ(harness.stored(QStringLiteral("/upyun/2024/03/05/a.png")), kImage);

    // Unlike Qiniu, an empty domain does not stop the upload: the address falls back to a
    // upcdn.net host. The suffix follows the path unchanged, so "b.png" ends in "b.png!t".
    item->setResponsePrefix(QString());
    item->setExtValue(Item::kImgSuffix, QStringLiteral("!t"));
    result = harness.upload(item, kImage, QStringLiteral("b.png"));
    EXPECT_EQ(result.url, QStringLiteral("https://pics.test.upcdn.net/2024/03/05/b.png!t"));

    item->setServiceValue(QStringLiteral("wrong"));
    result = harness.upload(item, kImage, QStringLiteral("c.png"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, QStringLiteral("UPYun"));
    // The error carries a longer service code rather than a three-digit HTTP status, so callers
    // must not compare it with status values.
    EXPECT_EQ(result.error->code, 40100005);
    EXPECT_EQ(result.error->description, QStringLiteral("signature error"));
}
