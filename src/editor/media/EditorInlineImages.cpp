/*
 * Keeps a list of picture cells sorted by text position and lays their views out under the text
 * they belong to. updateImagesInRange takes the pictures of one stretch of text, reuses cells
 * whose position is unchanged, makes new ones and drops those that are gone, while contentsChange
 * shifts the stored positions as text is inserted or removed. Changes that affect size end in
 * cellLayoutChanged, which queues one pass that asks for a new layout and then calls placeViews.
 * pictureHeightBelow and placeViews must add up heights and gaps in the same way, or the reserved
 * room and the pictures drift apart.
 */
#include "editor/media/EditorInlineImages.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/media/QMRClickImageView.h"
#include "editor/media/QMRImageAttachmentCell.h"
#include "editor/textview/QMREditorTextView.h"
#include "highlight/paint/HighlightSideIndex.h"
#include "platform/Dispatch.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

using velto::platform::TextRange;

namespace {

// Whole picture rows get a little air below them.
constexpr double kPictureGap = 4;

// The text view's geometry questions, which QPlainTextEdit keeps to its subclasses.
class TextViewGeometry : public QPlainTextEdit
{
public:
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
};

} // namespace

EditorInlineImages::EditorInlineImages(QPlainTextEdit &textView, const std::weak_ptr<QMRZNDocument> &document,
                                       QObject *parent)
    : QObject(parent ? parent : &textView)
    , m_textView(&textView)
    , m_document(document)
{
    // The editor text view's description; other views are keyed by their address.
    if (auto *editor = qobject_cast<QMREditorTextView *>(&textView))
        m_key = editor->description();
    else
        m_key = QStringLiteral("%1-QPlainTextEdit").arg(quintptr(&textView));
    // Connected to the document the view holds at this moment, so that document has to stay set
    // for the positions to follow edits.
    connect(textView.document(), &QTextDocument::contentsChange, this, &EditorInlineImages::contentsChange);
    // QPlainTextEdit emits this on scrolling as well as on repainting, so the views follow the
    // text without a scroll handler of their own.
    connect(&textView, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int) { placeViews(); });
    // setUpCell passes this same key to the cells, so it has to be settled before registering.
    // m_clickAction is read at the time of the click, which lets setClickAction come later.
    QMRImageAttachmentCell::registerTextView(key(), &textView, [this](const QVariantMap &info) {
        if (m_clickAction)
            m_clickAction(info);
    });
}

EditorInlineImages::~EditorInlineImages()
{
    *m_alive = false;
    // Cells are shared and can outlive this object, since attachmentCellAtIndex hands them out.
    // Their callback captures this, so it is taken away here.
    for (const Entry &entry : std::as_const(m_entries))
        entry.cell->layoutChanged = nullptr;
    // Uses the stored key because m_textView is already null when the text view deletes this
    // object as its child.
    QMRImageAttachmentCell::unregisterTextView(m_key);
}

QString EditorInlineImages::key() const
{
    return m_key;
}

void EditorInlineImages::setClickAction(std::function<void(const QVariantMap &)> action)
{
    m_clickAction = std::move(action);
}

double EditorInlineImages::padding() const
{
    return m_textView ? m_textView->document()->documentMargin() : 0.0;
}

// ---- the highlighter's requests ----------------------------------------------------------------------

void EditorInlineImages::setUpCell(QMRImageAttachmentCell &cell, const InlineImage &image)
{
    // Runs for new and reused cells alike, so a changed address or indent also reaches a cell that
    // stays in place.
    cell.headIndent = image.headIndent;
    cell.isInICloudDrive = image.isInICloudDrive;
    if (image.isTextBundle) {
        // The document is held weakly. When it is gone the cell gets no file wrapper, but still
        // the name and the base address.
        const auto doc = m_document.lock();
        const auto member = doc ? doc->textBundleFileWrapperByFileName(image.url) : std::nullopt;
        cell.setupMediaWithFileWrapper(member, image.url, image.baseURL, key());
    } else {
        cell.setupMediaWithURL(image.baseURL, image.url, key());
    }
}

// firstCalImageSize is handed over only here; a cell reused by updateImagesInRange does not get it
// again.
std::shared_ptr<QMRImageAttachmentCell> EditorInlineImages::makeCell(const InlineImage &image)
{
    auto cell = std::make_shared<QMRImageAttachmentCell>();
    cell->isInICloudDrive = image.isInICloudDrive;
    cell->headIndent = image.headIndent;
    cell->imageSetingWidth = qint64(image.imageSetingWidth);
    if (image.firstCalImageSize)
        cell->firstCalImageSize = *image.firstCalImageSize;
    // The weak pointer expires together with this object, so a late call finds nothing to lock and
    // does not touch this.
    cell->layoutChanged = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            cellLayoutChanged();
    };
    return cell;
}

void EditorInlineImages::dropCell(const std::shared_ptr<QMRImageAttachmentCell> &cell)
{
    // Cleared before the views go, so that removing them cannot queue another layout pass.
    cell->layoutChanged = nullptr;
    cell->removeAllViews();
}

void EditorInlineImages::updateImagesInRange(qsizetype from, qsizetype length, const QList<InlineImage> &images)
{
    // The end counts as inside, because a picture's position is the index right after its
    // Markdown: with from 10 and length 20, a picture whose text closes the range sits at 30.
    const qsizetype to = from + length;
    // Most passes paint text without pictures: nothing to do.
    if (images.isEmpty() && std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
            return e.position >= from && e.position <= to;
        }))
        return;
    QList<Entry> kept;
    QList<Entry> inside;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.position >= from && entry.position <= to)
            inside.append(entry);
        else
            kept.append(entry);
    }
    for (const InlineImage &image : images) {
        std::shared_ptr<QMRImageAttachmentCell> cell;
        const auto same = std::find_if(inside.begin(), inside.end(),
                                       [&](const Entry &e) { return e.position == image.position; });
        if (same != inside.end()) {
            cell = same->cell;
            // Taken out so that what is left in inside after the loop is what has to be dropped,
            // and so that a second picture with the same position cannot take the same cell.
            inside.erase(same);
            cell->imageSetingWidth = qint64(image.imageSetingWidth);
        } else {
            cell = makeCell(image);
        }
        setUpCell(*cell, image);
        kept.append({image.position, cell});
    }
    for (const Entry &gone : std::as_const(inside))
        dropCell(gone.cell);
    // pictureHeightBelow does a binary search and placeViews expects the pictures of one block
    // next to each other, so the order is restored before the list is stored. Entries with equal
    // positions keep their order.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry &a, const Entry &b) { return a.position < b.position; });
    m_entries = kept;
    cellLayoutChanged();
}

void EditorInlineImages::reCalAttachmentSize(double imageSetingWidth)
{
    for (const Entry &entry : std::as_const(m_entries)) {
        // The fraction is cut off: 320.7 becomes 320.
        entry.cell->imageSetingWidth = qint64(imageSetingWidth);
        entry.cell->reCalImageSize();
    }
    cellLayoutChanged();
}

void EditorInlineImages::removeAllAttachmentImageView()
{
    // Only the views in this text view go. The cells and their positions stay in m_entries, so the
    // next placeViews lays them out again.
    for (const Entry &entry : std::as_const(m_entries))
        entry.cell->removeUIViewByTextView(m_textView);
}

void EditorInlineImages::reloadAllAttachmentImageView()
{
    for (const Entry &entry : std::as_const(m_entries))
        entry.cell->reloadMedia();
    cellLayoutChanged();
}

void EditorInlineImages::removeAllAttachment()
{
    for (const Entry &entry : std::as_const(m_entries))
        dropCell(entry.cell);
    m_entries.clear();
    cellLayoutChanged();
}

// ---- the side index ------------------------------------------------------------------------------------

std::shared_ptr<QMRImageAttachmentCell> EditorInlineImages::attachmentCellAtIndex(qsizetype position) const
{
    for (const Entry &entry : m_entries)
        if (entry.position == position)
            return entry.cell;
    return nullptr;
}

QList<EditorInlineImages::Entry> EditorInlineImages::entriesInRange(TextRange range) const
{
    // Both ends are inclusive: location 10 and length 5 take positions 10 to 15.
    QList<Entry> found;
    for (const Entry &entry : m_entries)
        if (entry.position >= range.location && entry.position <= range.location + range.length)
            found.append(entry);
    return found;
}

QMap<QString, QSizeF> EditorInlineImages::dicImgData() const
{
    // The path is the key, so when a picture appears twice the size at the later position replaces
    // the earlier one. Cells without a width are left out, which keeps a size of zero from being
    // recorded.
    QMap<QString, QSizeF> sizes;
    for (const Entry &entry : m_entries)
        if (!entry.cell->mediaPath().isEmpty() && entry.cell->imageSize.width() > 0)
            sizes.insert(entry.cell->mediaPath(), entry.cell->imageSize);
    return sizes;
}

void EditorInlineImages::reloadAllWithMediaBaseURL(const QUrl &baseURL)
{
    for (const Entry &entry : std::as_const(m_entries))
        entry.cell->reloadMediaWithMediaBaseURL(baseURL);
    cellLayoutChanged();
}

void EditorInlineImages::reloadPicturesOfFile(const QUrl &fileURL)
{
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.cell->isLocalImage() && entry.cell->attachmentAssetURL() == fileURL)
            entry.cell->reloadMedia();
    cellLayoutChanged();
}

void EditorInlineImages::changeAlpha(TextRange range, double alpha)
{
    for (const Entry &entry : entriesInRange(range))
        if (QMRClickImageView *view = entry.cell->imgViewByTextView(m_textView))
            view->setAlphaValue(alpha);
}

void EditorInlineImages::removeViewsInRange(TextRange range)
{
    // Both ends are exclusive, unlike entriesInRange: location 10 and length 5 take positions 11
    // to 14.
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.position > range.location && entry.position < range.location + range.length)
            entry.cell->removeUIViewByTextView(m_textView);
}

void EditorInlineImages::contentsChange(int position, int removed, int added)
{
    // A format-only change reports the same count removed and added: positions stay.
    if (m_entries.isEmpty() || removed == added)
        return;
    for (Entry &entry : m_entries)
        entry.position = velto::highlight::positionAfterEdit(entry.position, position, removed, added);
}

// ---- layout ---------------------------------------------------------------------------------------

double EditorInlineImages::pictureHeightBelow(const QTextBlock &block) const
{
    if (m_entries.isEmpty() || !m_textView)
        return 0;
    const qsizetype start = block.position();
    // The block's length includes its paragraph separator. A block at 100 with 20 characters has
    // length 21 and ends at 120, the position of a picture that closes the line; 121 already
    // belongs to the next block.
    const qsizetype end = start + block.length() - 1;
    const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), start,
                                        [](const Entry &e, qsizetype p) { return e.position < p; });
    double height = 0;
    const double lineWidth = m_textView->viewport()->width();
    // The line's y is passed as 0 because only the height is used. Two pictures of 200 and 100
    // give 200 + 4 + 100 + 4 = 308.
    for (auto it = first; it != m_entries.end() && it->position <= end; ++it)
        height += it->cell->cellFrameForLineWidth(lineWidth, padding(), 0).cellSize.height() + kPictureGap;
    return height;
}

void EditorInlineImages::cellLayoutChanged()
{
    if (!m_textView || m_placeQueued)
        return;
    // Many cells can report a change in one go; the flag folds them into a single pass.
    m_placeQueued = true;
    velto::platform::Dispatch::mainAsync([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        // Cleared before the work, so a change reported while the views are being placed queues a
        // new pass instead of being lost.
        m_placeQueued = false;
        if (!m_textView)
            return;
        // The blocks holding pictures are measured again.
        if (auto *layout = m_textView->document()->documentLayout())
            Q_EMIT layout->update();
        m_textView->viewport()->update();
        placeViews();
    });
}

void EditorInlineImages::placeViews()
{
    // Moving and showing views can make the text view ask for an update, which leads back here
    // through updateRequest; the flag stops that recursion.
    if (!m_textView || m_placing)
        return;
    m_placing = true;
    auto *view = static_cast<TextViewGeometry *>(m_textView.data());
    QTextDocument *text = m_textView->document();
    const double lineWidth = m_textView->viewport()->width();
    const int viewportHeight = m_textView->viewport()->height();
    const QPointF offset = view->contentOffset();
    QTextBlock lastBlock;
    double stack = 0;
    for (const Entry &entry : std::as_const(m_entries)) {
        QMRClickImageView *imageView = entry.cell->imgViewByTextView(m_textView);
        // characterCount includes the final separator, so one less is the last valid position. An
        // entry beyond it is treated as part of the last block.
        const QTextBlock block = text->findBlock(int(qMin<qsizetype>(entry.position, text->characterCount() - 1)));
        const QRectF geometry = block.isValid() ? view->blockBoundingGeometry(block).translated(offset) : QRectF();
        // The geometry is in viewport coordinates after adding the content offset. Pictures of
        // folded or scrolled-away blocks are hidden and not laid out, which spares the work for
        // them.
        if (!block.isValid() || !block.isVisible() || geometry.bottom() < 0 || geometry.top() > viewportHeight) {
            if (imageView)
                imageView->hide();
            continue;
        }
        // Pictures of one block are stacked below each other, and a new block starts again from
        // its own text.
        if (block != lastBlock) {
            stack = 0;
            lastBlock = block;
        }
        const QTextLayout *layout = block.layout();
        double textBottom = 0;
        // The last line's bottom is measured inside the block, so a wrapped paragraph has its
        // pictures below all its lines. Without lines they start at the block's top.
        if (layout && layout->lineCount() > 0) {
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            textBottom = last.y() + last.height();
        }
        // With the block at 50, a text bottom of 20 and a first picture 100 high, the first goes
        // to 70 and the second to 70 + 100 + 4 = 174.
        const double lineY = geometry.top() + textBottom + stack;
        const auto placed = entry.cell->layoutInTextView(m_textView, lineWidth, padding(), lineY, quint64(entry.position));
        stack += placed.cellSize.height() + kPictureGap;
        // Looked up again after layoutInTextView, so that a view made during that call is the one
        // shown. A view without an image is not shown here.
        if ((imageView = entry.cell->imgViewByTextView(m_textView)) && imageView->hasImage())
            imageView->show();
    }
    m_placing = false;
}
