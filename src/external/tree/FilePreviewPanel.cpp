/*
 * Picks a preview by the kind of file and shows it on one of three stacked pages. setItems() and
 * the arrow keys lead through showItemAtIndex() to showCurrent(), which reads images and texts at
 * once and hands PDFs to a background thread. Each showCurrent() raises a shared counter; the
 * background work compares its own number with it before reading and again before touching
 * widgets, so only the latest request fills the panel. Hiding the panel during a read raises the
 * counter too, and the next show starts that read again.
 */
#include "external/tree/FilePreviewPanel.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/PdfViewDocument.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/RegularFiles.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QThread>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

constexpr int kPreviewSide = 480;

// The values are used as indexes into m_stack, so their order must match the addWidget() calls in
// the constructor.
enum Page { ImagePage, TextPage, OtherPage };

} // namespace

FilePreviewPanel::FilePreviewPanel(QWidget *parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("filePreviewPanel"));
    // A window of its own takes the application's palette, not its parent's: the panel follows the
    // window it previews for, so it is dark with a dark window (also when the appearance changes).
    setAttribute(Qt::WA_WindowPropagation);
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
    // Neither the text nor the button takes focus, so the arrow keys and Space reach the panel's
    // keyPressEvent() instead of moving the text or pressing the button.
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
    // indexOf() gives -1 for an unlisted file, which becomes 0. In an empty list 0 is out of range
    // too, so m_current stays -1 and nothing new is shown.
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
    // Folders and missing paths stop here, before the MIME lookup.
    if (!info.isFile())
        return Kind::Other;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // Images are tested before text because a type can be both: SVG is an image type that also
    // descends from plain text through XML.
    if (type.name().startsWith(QLatin1String("image/")))
        return Kind::Image;
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::Pdf;
    // inherits() also accepts subtypes, so source code and similar formats count as text.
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
    // The encoding is told by a byte order mark; without one the text is read as UTF-8.
    const auto encoding = QStringConverter::encodingForData(head).value_or(QStringConverter::Utf8);
    // A character cut at the 64 KB mark is left out rather than shown as a replacement mark.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(head);
    // Stateless decoding reports an incomplete sequence at the end instead of holding it back for
    // another call. Only a read that filled the limit can have been cut, so a shorter file keeps a
    // replacement mark at its end.
    if (head.size() == kTextPreviewBytes && text.endsWith(QChar::ReplacementCharacter))
        text.chop(1);
    return text;
}

QImage FilePreviewPanel::firstPageOfPdf(const QString &path)
{
    const std::unique_ptr<QPdfDocument> pdf = openPdfForView(path, QThread::currentThread(), PdfPageSizes::WhenAsked);
    if (!pdf || pdf->pageCount() <= 0)
        return {};
    const QSizeF points = pdf->pagePointSize(0);
    // The longer side is scaled to kPreviewSide: a page of 595 by 842 points gets a scale of about
    // 0.57 and is drawn 339 by 480. An empty page size would divide by zero, hence the 1.0.
    const qreal scale = points.isEmpty() ? 1.0 : kPreviewSide / std::max(points.width(), points.height());
    const QImage drawn = pdf->render(0, (points * scale).toSize());
    if (drawn.isNull())
        return {};
    // A page leaves what it does not paint transparent: it is shown on white paper, as printed,
    // so that its text stays readable on a dark panel.
    QImage page(drawn.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, drawn);
    painter.end();
    return page;
}

void FilePreviewPanel::showCurrent()
{
    // This request's number; raising the counter makes background reads started earlier stale.
    const quint64 shown = ++*m_shownCount;
    m_isPreviewPending = false;
    m_isPreviewDropped = false;
    const QString path = currentPath();
    const QFileInfo info(path);
    m_title->setText(info.fileName());
    setWindowTitle(info.fileName());
    m_kind = kindOfFile(path);
    if (m_kind == Kind::Pdf) {
        // The name shows at once over an empty page; the page comes when it is drawn.
        m_image->clear();
        m_stack->setCurrentIndex(ImagePage);
        m_isPreviewPending = true;
        const QPointer<FilePreviewPanel> panel(this);
        // The worker holds its own reference to the counter because the panel may be deleted
        // meanwhile. It only passes `panel` on; the test is made in the main thread's block, where
        // the widget cannot vanish between test and use. The picture travels as a QImage, since a
        // QPixmap belongs to the GUI thread.
        Dispatch::globalAsync([panel, path, shown, shownCount = m_shownCount] {
            if (*shownCount != shown)
                return; // another file was picked while this read waited for a thread
            QImage picture = firstPageOfPdf(path);
            Dispatch::mainAsync([panel, shown, picture = std::move(picture)] {
                if (!panel || *panel->m_shownCount != shown)
                    return;
                panel->m_isPreviewPending = false;
                if (!picture.isNull())
                    panel->showPicture(picture);
                else
                    panel->showAsOtherFile(); // unreadable: shown like any other file
                Q_EMIT panel->previewShown();
            });
        });
        return;
    }
    if (m_kind == Kind::Image) {
        const QImage picture = qmr::image::decodeImageFile(path);
        // An image that cannot be decoded matches no later case and ends in showAsOtherFile().
        if (!picture.isNull()) {
            showPicture(picture);
            return;
        }
    }
    if (m_kind == Kind::Text) {
        m_text->setPlainText(textPreviewOfFile(path));
        m_stack->setCurrentIndex(TextPage);
        return;
    }
    showAsOtherFile();
}

void FilePreviewPanel::showPicture(const QImage &picture)
{
    // Pictures are shrunk but never enlarged: 300 by 200 stays as it is, 960 by 480 becomes 480 by
    // 240, and 300 by 600, too large in height alone, becomes 240 by 480.
    m_image->setPixmap(QPixmap::fromImage(
        picture.size().boundedTo(QSize(kPreviewSide, kPreviewSide)) == picture.size()
            ? picture
            : picture.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_stack->setCurrentIndex(ImagePage);
}

void FilePreviewPanel::showAsOtherFile()
{
    // Replaces the kind found by name or content, so currentKind() tells what is really shown
    // after a failed read.
    m_kind = Kind::Other;
    static QFileIconProvider icons;
    const QFileInfo info(currentPath());
    m_icon->setPixmap(icons.icon(info).pixmap(128, 128));
    m_name->setText(info.fileName());
    m_stack->setCurrentIndex(OtherPage);
}

void FilePreviewPanel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A finished preview is still in its page and needs no new read.
    if (m_isPreviewDropped)
        showCurrent();
}

void FilePreviewPanel::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (m_isPreviewPending) {
        // Makes the running read stale, so its result is dropped; m_isPreviewDropped then has
        // showEvent() start over.
        ++*m_shownCount;
        m_isPreviewPending = false;
        m_isPreviewDropped = true;
    }
}

void FilePreviewPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // At either end of the list the new index is out of range and the key does nothing.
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
        // QDialog handles the other keys, among them Escape, which closes the panel.
        QDialog::keyPressEvent(event);
    }
}
