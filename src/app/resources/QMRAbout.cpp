/*
 * Builds the window from one static credit table that serves twice: buildInterface() turns each
 * row into a button carrying the row's tag, and creditURLs() turns the same rows into a
 * tag-to-page map. The constructor lays out the widgets first and then calls windowDidLoad(),
 * which fills the labels and connects the buttons. A click goes to gotoTheURLAction(), which reads
 * the button's tag, looks it up in the map and passes the page to the injected opener or, without
 * one, to the desktop.
 */
#include "app/resources/QMRAbout.h"

#include "app/resources/AppVersion.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

struct Credit
{
    // Key shared by the button's property and the map. Tags must be unique: QMap::insert()
    // overwrites, so a repeated tag would replace the earlier row's page.
    int tag;
    const char *name;
    const char *url;
};

// Tag 1 is the product's site; 500 onwards the works the application is built with.
const Credit kCredits[] = {
    {1, "velto.app", "https://velto.app/"},
    {500, "Qt", "https://www.qt.io/"},
    {501, "SQLite", "https://www.sqlite.org/"},
    {502, "libyaml", "https://pyyaml.org/wiki/LibYAML"},
    {503, "ICU", "https://icu.unicode.org/"},
    {504, "minizip", "https://github.com/madler/zlib/tree/master/contrib/minizip"},
    {505, "libwebp", "https://chromium.googlesource.com/webm/libwebp"},
    {506, "libheif", "https://github.com/strukturag/libheif"},
    {507, "OpenSSL", "https://www.openssl.org/"},
    {508, "qpdf", "https://qpdf.sourceforge.io/"},
    {509, "QtKeychain", "https://github.com/frankosterfeld/qtkeychain"},
    {510, "MathJax", "https://www.mathjax.org/"},
    {511, "Prism", "https://prismjs.com/"},
    {512, "mermaid", "https://mermaid.js.org/"},
    {513, "ECharts", "https://echarts.apache.org/"},
    {514, "Viz.js", "https://github.com/mdaines/viz.js"},
    {515, "Tabler Icons", "https://tabler.io/icons"},
};

} // namespace

const QMap<int, QUrl> &QMRAbout::creditURLs()
{
    // Built on the first call and shared afterwards, so iterators from separate calls belong to
    // the same map.
    static const QMap<int, QUrl> table = [] {
        QMap<int, QUrl> map;
        for (const Credit &credit : kCredits)
            map.insert(credit.tag, QUrl(QString::fromLatin1(credit.url)));
        return map;
    }();
    return table;
}

QMRAbout::QMRAbout(QString version, QString build, QWidget *parent)
    : QWidget(parent, Qt::Window), m_version(version.isEmpty() ? appShortVersionString() : std::move(version)),
      m_build(build.isEmpty() ? appBuildVersionString() : std::move(build))
{
    // The labels and buttons must exist before windowDidLoad() fills and connects them.
    buildInterface();
    windowDidLoad();
}

void QMRAbout::buildInterface()
{
    setWindowTitle(localizedString("About Velto"));
    auto *layout = new QVBoxLayout(this);
    m_iconImgView = new QLabel(this);
    m_iconImgView->setAlignment(Qt::AlignCenter);
    m_lbName = new QLabel(this);
    m_lbName->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_lbName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    m_lbName->setFont(nameFont);
    m_lbVersion = new QLabel(this);
    m_lbVersion->setAlignment(Qt::AlignCenter);
    m_lbVersion->setTextFormat(Qt::PlainText);
    layout->addWidget(m_iconImgView);
    layout->addWidget(m_lbName);
    layout->addWidget(m_lbVersion);

    auto *credits = new QGridLayout;
    int index = 0;
    for (const Credit &credit : kCredits) {
        // Buttons stay direct children of the window: that is what makes them credit buttons.
        auto *button = new QPushButton(QString::fromLatin1(credit.name), this);
        button->setFlat(true);
        button->setProperty(kTagProperty, credit.tag);
        if (credit.tag == 1) {
            layout->addWidget(button);
        } else {
            // Four to a row, counting from 0: tag 505 has index 5 and lands in row 1, column 1.
            credits->addWidget(button, index / 4, index % 4);
            ++index;
        }
    }
    layout->addLayout(credits);
}

void QMRAbout::windowDidLoad()
{
    m_lbName->setText(QStringLiteral("Velto"));
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        m_iconImgView->setPixmap(icon.pixmap(128, 128));
    // Both values go in through one arg() call, so a "%2" inside the version text is not taken for
    // a placeholder.
    m_lbVersion->setText(localizedString("Version %1 (%2)").arg(m_version, m_build));
    for (QAbstractButton *button : findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        // Drops the connection of an earlier call; otherwise a second windowDidLoad() would make
        // one click open the page twice.
        disconnect(button, &QAbstractButton::clicked, this, nullptr);
        connect(button, &QAbstractButton::clicked, this, [this, button] { gotoTheURLAction(button); });
    }
}

void QMRAbout::gotoTheURLAction(QAbstractButton *sender)
{
    if (!sender)
        return;
    // A button without a numeric tag reads as 0, which has no row, so its click does nothing.
    const auto found = creditURLs().constFind(sender->property(kTagProperty).toInt());
    if (found == creditURLs().constEnd())
        return;
    if (m_opener)
        m_opener(*found);
    else
        velto::platform::Desktop::openUrl(*found);
}
