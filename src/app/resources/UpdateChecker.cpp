/*
 * Fetches an appcast, picks its highest release, compares that with the running version and
 * reports a single Outcome. checkForUpdatesNow stores the stamped address and calls
 * checkForUpdates, whose reply passes through parseAppcast and isNewer before showOutcome presents
 * it. isNewer is used twice, to rank the feed's items against each other and to judge the winner
 * against the running version, so a change to it affects both. The feed address has to be set
 * before checkForUpdates, since an empty one is refused.
 */
#include "app/resources/UpdateChecker.h"

#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

using velto::platform::localizedString;

namespace {

// Compared as an identifier only; nothing is loaded from it.
const QString kAppcastNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// An appcast value: the namespaced attribute or element, or the same name with any prefix.
bool isAppcastName(QStringView qualifiedName, QStringView localName, QStringView namespaceUri, const QString &name)
{
    // An unprefixed name outside the namespace does not match, so a plain "version" element is
    // ignored while "x:version" is accepted.
    return localName == name && (namespaceUri == kAppcastNamespace || qualifiedName.endsWith(QLatin1Char(':') + name));
}

// The first match wins, and an absent attribute looks the same as an empty one.
QString appcastAttribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (isAppcastName(attribute.qualifiedName(), attribute.name(), attribute.namespaceUri(), name))
            return attribute.value().toString().trimmed();
    }
    return {};
}

} // namespace

UpdateChecker::UpdateChecker(QString currentShortVersion, QString currentBuild, QObject *parent)
    : QObject(parent), m_currentShortVersion(std::move(currentShortVersion)), m_currentBuild(std::move(currentBuild)),
      m_network(new QNetworkAccessManager(this))
{
}

UpdateChecker::~UpdateChecker() = default;

// The host test refuses addresses without a host. The exception for plain HTTP compares the host
// as text, so "localhost" does not qualify.
bool UpdateChecker::isAllowedFeedURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

// Keeps links with a file or custom scheme in a feed from getting a button in showOutcome.
bool UpdateChecker::isOpenablePage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QUrl UpdateChecker::feedURLWithStamp(const QUrl &base, qint64 stamp)
{
    QUrl url(base);
    QUrlQuery query(url);
    // addQueryItem appends, so an earlier stamp has to go first: "a=1&t=5" with stamp 9 becomes
    // "a=1&t=9" and not a query with two "t" items.
    query.removeAllQueryItems(QStringLiteral("t"));
    query.addQueryItem(QStringLiteral("t"), QString::number(stamp));
    url.setQuery(query);
    return url;
}

// Numeric comparison puts "1.10" above "1.9", and "2" equals "2.0". A part that is not purely a
// number converts to 0, so "1.2b" compares like "1.0"; an empty string compares like "0".
int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qulonglong l = i < left.size() ? left.at(i).toULongLong() : 0;
        const qulonglong r = i < right.size() ? right.at(i).toULongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool UpdateChecker::isNewer(const Release &release, const QString &currentShortVersion, const QString &currentBuild)
{
    if (!release.shortVersion.isEmpty()) {
        const int order = compareVersions(release.shortVersion, currentShortVersion);
        if (order != 0)
            return order > 0;
    }
    return compareVersions(release.version, currentBuild) > 0;
}

std::optional<UpdateChecker::Release> UpdateChecker::parseAppcast(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    std::optional<Release> newest;
    // Set only between the start and end of an item, which keeps the channel's own title and link
    // out of the result.
    std::optional<Release> current;
    bool sawRss = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("rss"))
                sawRss = true;
            if (name == QLatin1String("item")) {
                current = Release{};
            } else if (current && name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                // The attributes fill only what is still empty, whereas the elements handled below
                // overwrite. An element therefore wins over the enclosure's attribute, whichever
                // comes first in the item.
                if (current->version.isEmpty())
                    current->version = appcastAttribute(attributes, QStringLiteral("version"));
                if (current->shortVersion.isEmpty())
                    current->shortVersion = appcastAttribute(attributes, QStringLiteral("shortVersionString"));
            } else if (current && isAppcastName(reader.qualifiedName(), name, reader.namespaceUri(), QStringLiteral("version"))) {
                // readElementText moves the reader to the end tag. A nested element inside the
                // text raises a reader error, which rejects the feed after the loop.
                current->version = reader.readElementText().trimmed();
            } else if (current && isAppcastName(reader.qualifiedName(), name, reader.namespaceUri(),
                                                QStringLiteral("shortVersionString"))) {
                current->shortVersion = reader.readElementText().trimmed();
            } else if (current && isAppcastName(reader.qualifiedName(), name, reader.namespaceUri(),
                                                QStringLiteral("releaseNotesLink"))) {
                const QUrl link(reader.readElementText().trimmed());
                // The release notes are only a fallback: the item's plain link replaces them
                // whatever the order. The text is read before this test so that the element is
                // consumed either way.
                if (current->link.isEmpty())
                    current->link = link;
            } else if (current && name == QLatin1String("link") && reader.namespaceUri().isEmpty()) {
                current->link = QUrl(reader.readElementText().trimmed());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && current) {
            if (!current->version.isEmpty() || !current->shortVersion.isEmpty()) {
                // Only a strictly newer item replaces the best one, so the feed's order does not
                // matter and the first of two equal releases is kept.
                if (!newest || isNewer(*current, newest->shortVersion, newest->version))
                    newest = current;
            }
            current.reset();
        }
    }
    // Malformed or truncated XML discards the releases already found, since a later part could
    // have held a newer one.
    if (reader.hasError()) {
        if (error)
            *error = localizedString("The update feed could not be read: %1").arg(reader.errorString());
        return std::nullopt;
    }
    if (!sawRss || !newest) {
        if (error)
            *error = localizedString("The update feed lists no version.");
        return std::nullopt;
    }
    return newest;
}

// A refused address is answered before this method returns; otherwise the answer comes from the
// event loop. The connection is tied to this object, so a checker destroyed while the request runs
// gives no answer.
void UpdateChecker::checkForUpdates(Completion completion)
{
    auto finish = [completion](const Outcome &outcome) {
        if (completion)
            completion(outcome);
    };
    if (!isAllowedFeedURL(m_feedURL)) {
        finish(Outcome{Result::Failed, {}, localizedString("The update feed address must use HTTPS.")});
        return;
    }
    QNetworkRequest request(m_feedURL);
    // Redirects are followed, but not from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velto/%1").arg(m_currentShortVersion));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, finish] {
        // The reply is still emitting its signal here, so it may only be deleted later; its data
        // stays readable until then.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A status of 0 means the reply carries no HTTP status. Success codes other than 200 count
        // as failures because they promise no complete feed.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
            const QString reason = status >= 400 ? localizedString("The server answered %1.").arg(status) : reply->errorString();
            finish(Outcome{Result::Failed, {}, reason});
            return;
        }
        QString error;
        const std::optional<Release> release = parseAppcast(reply->readAll(), &error);
        if (!release) {
            finish(Outcome{Result::Failed, {}, error});
            return;
        }
        const bool newer = isNewer(*release, m_currentShortVersion, m_currentBuild);
        finish(Outcome{newer ? Result::NewerVersion : Result::UpToDate, *release, {}});
    });
}

void UpdateChecker::checkForUpdatesNow(const QUrl &baseFeedURL, qint64 stamp, QWidget *parent)
{
    // The stamped address stays stored, so feedURL() returns it afterwards.
    setFeedURL(feedURLWithStamp(baseFeedURL, stamp));
    // The parent may be closed while the request runs; the pointer is then null and the box opens
    // without a parent.
    QPointer<QWidget> weakParent(parent);
    checkForUpdates([weakParent](const Outcome &outcome) { showOutcome(outcome, weakParent.data()); });
}

void UpdateChecker::showOutcome(const Outcome &outcome, QWidget *parent, std::function<void(const QUrl &)> openPage)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Version strings and error texts come from outside the program; the default format would
    // render them as rich text if they looked like HTML.
    box->setTextFormat(Qt::PlainText);
    QPushButton *openButton = nullptr;
    switch (outcome.result) {
    case Result::NewerVersion: {
        box->setIcon(QMessageBox::Information);
        box->setText(localizedString("A newer version of Velto is available."));
        const QString shown = outcome.release.shortVersion.isEmpty() ? outcome.release.version : outcome.release.shortVersion;
        box->setInformativeText(localizedString("Velto %1 is available. Update it with your package manager.").arg(shown));
        if (isOpenablePage(outcome.release.link))
            openButton = box->addButton(localizedString("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(localizedString("Later"), QMessageBox::RejectRole);
        break;
    }
    case Result::UpToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(localizedString("You're up to date!"));
        box->addButton(localizedString("OK"), QMessageBox::AcceptRole);
        break;
    case Result::Failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(localizedString("Update Error!"));
        box->setInformativeText(outcome.error);
        box->addButton(localizedString("OK"), QMessageBox::AcceptRole);
        break;
    }
    // The box's own text format does not cover the informative text, which has its own label. That
    // label exists only once the text is set, so this loop has to come after the switch.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // Copied because the handler runs after this method has returned, when the outcome may be
    // gone.
    const QUrl link = outcome.release.link;
    connect(box, &QDialog::finished, box, [box, openButton, link, openPage](int) {
        // Later, OK and closing the box all end here; only the download button opens the page.
        if (!openButton || box->clickedButton() != openButton)
            return;
        if (openPage)
            openPage(link);
        else
            velto::platform::Desktop::openUrl(link);
    });
    // Shows the box and returns at once; it deletes itself when closed.
    box->open();
}
