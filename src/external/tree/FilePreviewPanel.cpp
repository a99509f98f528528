#include "external/tree/FilePreviewPanel.h"

#include "foundation/helpers/ImageHelpers.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"
#include "platform/RegularFiles.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

constexpr int kPreviewSide = 480;

enum Page { ImagePage, TextPage, OtherPage };

} // namespace

FilePreviewPanel::FilePreviewPanel(QWidget *parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("filePreviewPanel"));
    resize(kPreviewSide + 40, kPreviewSide + 80);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_image = new QLabel(m_stack);
    m_image->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_image);

    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_stack->addWidget(m_text);

    auto *other = new QWidget(m_stack);
    auto *otherLayout = new QVBoxLayout(other);
    otherLayout->addStretch();
    m_icon = new QLabel(other);
    m_icon->setAlignment(Qt::AlignCenter);
    otherLayout->addWidget(m_icon);
    m_name = new QLabel(other);
    m_name->setAlignment(Qt::AlignCenter);
    otherLayout->addWidget(m_name);
    m_openButton = new QPushButton(localizedString("Open With Default Application"), other);
    m_openButton->setFocusPolicy(Qt::NoFocus);
    otherLayout->addWidget(m_openButton, 0, Qt::AlignCenter);
    otherLayout->addStretch();
    m_stack->addWidget(other);
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        if (!currentPath().isEmpty())
            velto::platform::Desktop::openUrl(QUrl::fromLocalFile(currentPath()));
    });
}

FilePreviewPanel::~FilePreviewPanel() = default;

void FilePreviewPanel::setItems(const QStringList &paths, const QString &current)
{
    m_items = paths;
    m_current = -1;
    showItemAtIndex(std::max(0, int(m_items.indexOf(current))));
}

QString FilePreviewPanel::currentPath() const
{
    return m_current >= 0 && m_current < m_items.size() ? m_items.at(m_current) : QString();
}

void FilePreviewPanel::showItemAtIndex(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_current = index;
    showCurrent();
}

FilePreviewPanel::Kind FilePreviewPanel::kindOfFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Kind::Other;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.name().startsWith(QLatin1String("image/")))
        return Kind::Image;
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::Pdf;
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::Text;
    return Kind::Other;
}

QString FilePreviewPanel::textPreviewOfFile(const QString &path)
{
    // Opening a pipe would wait for a writer on the GUI thread.
    if (!velto::platform::RegularFiles::check(path, -1))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(kTextPreviewBytes);
    const auto encoding = QStringConverter::encodingForData(head).value_or(QStringConverter::Utf8);
    // A character cut at the 64 KB mark is left out rather than shown as a replacement mark.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(head);
    if (head.size() == kTextPreviewBytes && text.endsWith(QChar::ReplacementCharacter))
        text.chop(1);
    return text;
}

void FilePreviewPanel::showCurrent()
{
    const QString path = currentPath();
    const QFileInfo info(path);
    m_title->setText(info.fileName());
    setWindowTitle(info.fileName());
    m_kind = kindOfFile(path);
    QImage picture;
    if (m_kind == Kind::Image) {
        picture = qmr::image::decodeImageFile(path);
    } else if (m_kind == Kind::Pdf) {
        QPdfDocument pdf;
        if (pdf.load(path) == QPdfDocument::Error::None && pdf.pageCount() > 0) {
            const QSizeF points = pdf.pagePointSize(0);
            const qreal scale = points.isEmpty() ? 1.0 : kPreviewSide / std::max(points.width(), points.height());
            picture = pdf.render(0, (points * scale).toSize());
        }
    }
    if (m_kind == Kind::Image || m_kind == Kind::Pdf) {
        if (!picture.isNull()) {
            m_image->setPixmap(QPixmap::fromImage(
                picture.size().boundedTo(QSize(kPreviewSide, kPreviewSide)) == picture.size()
                    ? picture
                    : picture.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            m_stack->setCurrentIndex(ImagePage);
            return;
        }
        m_kind = Kind::Other; // unreadable: shown like any other file
    }
    if (m_kind == Kind::Text) {
        m_text->setPlainText(textPreviewOfFile(path));
        m_stack->setCurrentIndex(TextPage);
        return;
    }
    static QFileIconProvider icons;
    m_icon->setPixmap(icons.icon(info).pixmap(128, 128));
    m_name->setText(info.fileName());
    m_stack->setCurrentIndex(OtherPage);
}

void FilePreviewPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        showPrevious();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        showNext();
        return;
    case Qt::Key_Space:
        close();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
