#include "export/pdf/PdfPostProcessor.h"

// qpdf 11 asks its users to pick the PointerHolder transition level; we use none of it.
#define POINTERHOLDER_TRANSITION 4

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Handle real(double value)
{
    return Handle::newReal(value, 4, true);
}

// A place in the document: a page and a point in its page space.
struct Place
{
    Handle page;
    double x = 0;
    double y = 0;
};

// A link annotation with the page it lies on and its key text (null for an external link).
struct Link
{
    Handle annotation;
    int pageIndex = 0;
    QString key;
};

Handle goToAction(const Place &place, double raise)
{
    Handle destination = Handle::newArray(
        std::vector<Handle>{place.page, Handle::newName("/XYZ"), real(place.x), real(place.y + raise), Handle::newNull()});
    Handle action = Handle::newDictionary();
    action.replaceKey("/S", Handle::newName("/GoTo"));
    action.replaceKey("/D", destination);
    return action;
}

bool hasGoToAction(Handle annotation)
{
    Handle action = annotation.getKey("/A");
    return action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo";
}

// The lower-left corner of the annotation's rectangle.
std::pair<double, double> lowerLeft(Handle annotation)
{
    Handle rect = annotation.getKey("/Rect");
    if (!rect.isRectangle())
        return {0, 0};
    const Handle::Rectangle r = rect.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury)};
}

QString uriOfLink(Handle annotation)
{
    Handle action = annotation.getKey("/A");
    if (!action.isDictionary())
        return {};
    Handle uri = action.getKey("/URI");
    if (!uri.isString())
        return {};
    return QString::fromStdString(uri.getUTF8Value());
}

// Widths of Helvetica (the standard 14 fonts' metrics, per 1000 units) for the characters page
// numbers use; other characters count as a digit.
double helveticaUnits(QChar c)
{
    if (c == QLatin1Char(' ') || c == QLatin1Char('/'))
        return 278;
    return 556;
}

// Helvetica's ascender and descender, per 1000 units.
constexpr double kHelveticaAscender = 718;
constexpr double kHelveticaDescender = -207;

void removeAnnotations(Handle page, const std::set<QPDFObjGen> &remove)
{
    if (remove.empty())
        return;
    Handle annots = page.getKey("/Annots");
    if (!annots.isArray())
        return;
    std::vector<Handle> kept;
    for (Handle annotation : annots.getArrayAsVector()) {
        if (!annotation.isIndirect() || !remove.count(annotation.getObjGen()))
            kept.push_back(annotation);
    }
    page.replaceKey("/Annots", Handle::newArray(kept));
}

// ---- passes ----

struct Tables
{
    std::map<QString, Place> anchors;
    struct FootnotePlace
    {
        Place place;
        Handle annotation;
    };
    std::map<QString, FootnotePlace> footnotePlaces;
    std::vector<Link> footnoteLinks;
    std::vector<Link> otherLinks;
};

void collectLinks(std::vector<QPDFPageObjectHelper> &pages, Tables &tables)
{
    for (int pageIndex = 0; pageIndex < int(pages.size()); ++pageIndex) {
        Handle page = pages[pageIndex].getObjectHandle();
        std::set<QPDFObjGen> marks;
        for (auto &helper : pages[pageIndex].getAnnotations("/Link")) {
            Handle annotation = helper.getObjectHandle();
            const QString key = PdfPostProcessor::pdfLinkFragmentByURL(uriOfLink(annotation));
            const auto [x, y] = lowerLeft(annotation);
            if (key.startsWith(QLatin1String(PdfPostProcessor::kPositionMarkPrefix))) {
                const qsizetype dash = key.lastIndexOf(QLatin1Char('-'));
                if (dash >= 0 && dash + 1 < key.size()) {
                    tables.anchors[key.mid(dash + 1)] = Place{page, x, y};
                    if (annotation.isIndirect())
                        marks.insert(annotation.getObjGen());
                    continue;
                }
            }
            const Link link{annotation, pageIndex, key};
            if (key.startsWith(QLatin1String("fn"))) {
                tables.footnoteLinks.push_back(link);
                tables.footnotePlaces[key] = Tables::FootnotePlace{Place{page, x, y}, annotation};
            }
            tables.otherLinks.push_back(link);
        }
        removeAnnotations(page, marks);
    }
}

Handle newOutlineItem(QPDF &pdf, const QString &title)
{
    Handle item = Handle::newDictionary();
    item.replaceKey("/Title", Handle::newUnicodeString(utf8(title)));
    return pdf.makeIndirectObject(item);
}

void addOutline(QPDF &pdf, const QList<PdfOutlineItem> &outline, const Tables &tables)
{
    Handle root = Handle::newDictionary();
    root.replaceKey("/Type", Handle::newName("/Outlines"));
    root = pdf.makeIndirectObject(root);

    QList<int> levels;
    for (const PdfOutlineItem &item : outline)
        levels.append(item.level);
    const QList<int> parents = PdfPostProcessor::outlineParents(levels);

    std::vector<Handle> items;
    std::vector<std::vector<int>> children(outline.size());
    std::vector<int> topLevel;
    for (qsizetype i = 0; i < outline.size(); ++i) {
        Handle item = newOutlineItem(pdf, outline[i].title);
        const QString &mark = outline[i].mark;
        if (mark.startsWith(QLatin1String(PdfPostProcessor::kPositionMarkPrefix))) {
            const auto anchor = tables.anchors.find(mark.mid(mark.lastIndexOf(QLatin1Char('-')) + 1));
            if (anchor != tables.anchors.end())
                item.replaceKey("/A", goToAction(anchor->second, PdfPostProcessor::kHeadingJumpRaise));
        }
        items.push_back(item);
        if (parents[i] < 0)
            topLevel.push_back(int(i));
        else
            children[parents[i]].push_back(int(i));
    }

    // Links every parent to its children (/First, /Last, /Prev, /Next, /Parent) and counts
    // the descendants, all shown open (/Count positive).
    std::vector<int> descendants(items.size(), 0);
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        for (int child : children[i])
            descendants[i] += 1 + descendants[child];
    }
    auto link = [&](Handle parent, const std::vector<int> &kids) {
        if (kids.empty())
            return;
        parent.replaceKey("/First", items[kids.front()]);
        parent.replaceKey("/Last", items[kids.back()]);
        for (size_t k = 0; k < kids.size(); ++k) {
            Handle kid = items[kids[k]];
            kid.replaceKey("/Parent", parent);
            if (k > 0)
                kid.replaceKey("/Prev", items[kids[k - 1]]);
            if (k + 1 < kids.size())
                kid.replaceKey("/Next", items[kids[k + 1]]);
        }
    };
    link(root, topLevel);
    for (size_t i = 0; i < items.size(); ++i) {
        link(items[i], children[i]);
        if (descendants[i] > 0)
            items[i].replaceKey("/Count", Handle::newInteger(descendants[i]));
    }
    root.replaceKey("/Count", Handle::newInteger(qint64(items.size())));
    pdf.getRoot().replaceKey("/Outlines", root);
    if (!items.empty())
        pdf.getRoot().replaceKey("/PageMode", Handle::newName("/UseOutlines"));
}

void pairFootnotes(const Tables &tables)
{
    for (const Link &link : tables.footnoteLinks) {
        const QString key = link.key.isNull() ? QString(QLatin1String("")) : link.key;
        if (key.endsWith(QLatin1String("_ref")))
            continue;
        const auto reference = tables.footnotePlaces.find(key);
        const auto backReference = tables.footnotePlaces.find(key + QLatin1String("_ref"));
        if (reference == tables.footnotePlaces.end() || backReference == tables.footnotePlaces.end())
            continue;
        Handle annotation = link.annotation;
        annotation.replaceKey("/A", goToAction(backReference->second.place, PdfPostProcessor::kFootnoteJumpRaise));
        Handle back = backReference->second.annotation;
        back.replaceKey("/A", goToAction(reference->second.place, PdfPostProcessor::kFootnoteJumpRaise));
    }
}

void linkToAnchors(std::vector<QPDFPageObjectHelper> &pages, const Tables &tables)
{
    std::vector<std::set<QPDFObjGen>> orphans(pages.size());
    for (const Link &link : tables.otherLinks) {
        if (link.key.isNull())
            continue;
        Handle annotation = link.annotation;
        const auto anchor = tables.anchors.find(link.key);
        if (anchor != tables.anchors.end())
            annotation.replaceKey("/A", goToAction(anchor->second, PdfPostProcessor::kHeadingJumpRaise));
        // A hidden link that found no target would otherwise lead to the placeholder address.
        else if (!hasGoToAction(annotation) && annotation.isIndirect())
            orphans[link.pageIndex].insert(annotation.getObjGen());
    }
    for (size_t i = 0; i < pages.size(); ++i)
        removeAnnotations(pages[i].getObjectHandle(), orphans[i]);
}

Handle helveticaResources()
{
    Handle font = Handle::newDictionary();
    font.replaceKey("/Type", Handle::newName("/Font"));
    font.replaceKey("/Subtype", Handle::newName("/Type1"));
    font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
    font.replaceKey("/Encoding", Handle::newName("/WinAnsiEncoding"));
    Handle fonts = Handle::newDictionary();
    fonts.replaceKey("/Helv", font);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/Font", fonts);
    return resources;
}

void addPageNumbers(QPDF &pdf, std::vector<QPDFPageObjectHelper> &pages)
{
    const double size = PdfPostProcessor::kPageNumberFontSize;
    const double textHeight = (kHelveticaAscender - kHelveticaDescender) / 1000 * size;
    const Handle resources = pdf.makeIndirectObject(helveticaResources());
    const qsizetype count = qsizetype(pages.size());
    for (qsizetype i = 0; i < count; ++i) {
        QPDFPageObjectHelper &page = pages[i];
        const QString text = PdfPostProcessor::pageNumberText(i + 1, count);
        const double width = PdfPostProcessor::helveticaTextWidth(text, size) + 6;
        const double height = textHeight + 4;
        const Handle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
        const double x = media.llx + ((media.urx - media.llx) - width) * 0.5;
        const double y = media.lly + 10;

        // The text drawn in the box: 3 points in, on the baseline 2 points above the descender.
        const std::string content = "q BT /Helv " + QString::number(size).toStdString() + " Tf 0 g 3 "
            + QString::number(2 - kHelveticaDescender / 1000 * size, 'f', 2).toStdString() + " Td ("
            + utf8(text) + ") Tj ET Q\n";
        Handle appearance = Handle::newStream(&pdf, content);
        Handle appearanceDict = appearance.getDict();
        appearanceDict.replaceKey("/Type", Handle::newName("/XObject"));
        appearanceDict.replaceKey("/Subtype", Handle::newName("/Form"));
        appearanceDict.replaceKey("/BBox", Handle::newArray(Handle::Rectangle(0, 0, width, height)));
        appearanceDict.replaceKey("/Resources", resources);
        Handle appearances = Handle::newDictionary();
        appearances.replaceKey("/N", appearance);

        Handle border = Handle::newDictionary();
        border.replaceKey("/W", Handle::newInteger(0));
        Handle annotation = Handle::newDictionary();
        annotation.replaceKey("/Type", Handle::newName("/Annot"));
        annotation.replaceKey("/Subtype", Handle::newName("/FreeText"));
        annotation.replaceKey("/Rect", Handle::newArray(Handle::Rectangle(x, y, x + width, y + height)));
        annotation.replaceKey("/Contents", Handle::newUnicodeString(utf8(text)));
        annotation.replaceKey("/DA", Handle::newString("/Helv 10 Tf 0 g"));
        annotation.replaceKey("/F", Handle::newInteger(4));
        annotation.replaceKey("/BS", border);
        annotation.replaceKey("/AP", appearances);
        annotation.replaceKey("/P", page.getObjectHandle());

        Handle pageObject = page.getObjectHandle();
        Handle annots = pageObject.getKey("/Annots");
        std::vector<Handle> list = annots.isArray() ? annots.getArrayAsVector() : std::vector<Handle>();
        list.push_back(pdf.makeIndirectObject(annotation));
        pageObject.replaceKey("/Annots", Handle::newArray(list));
    }
}

// The bytes of a file; throws when it cannot be read.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Appends the pages of `other` to `pdf`, with the named destinations `other` defines that `pdf`
// lacks (both the catalog's /Dests dictionary and its /Names /Dests tree are read; the result
// keeps them in the /Dests dictionary). Annotations come with their pages.
void appendDocument(QPDF &pdf, QPDF &other)
{
    QPDFPageDocumentHelper target(pdf);
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(other).getAllPages())
        target.addPage(page, false);

    std::map<std::string, Handle> names;
    Handle otherDests = other.getRoot().getKey("/Dests");
    if (otherDests.isDictionary()) {
        for (const auto &[name, destination] : otherDests.getDictAsMap())
            names.emplace(name.size() > 1 && name[0] == '/' ? name.substr(1) : name, destination);
    }
    Handle otherNames = other.getRoot().getKey("/Names");
    if (otherNames.isDictionary() && otherNames.getKey("/Dests").isDictionary()) {
        QPDFNameTreeObjectHelper tree(otherNames.getKey("/Dests"), other);
        for (const auto &[name, destination] : tree)
            names.emplace(name, destination);
    }
    if (names.empty())
        return;
    Handle dests = pdf.getRoot().getKey("/Dests");
    if (!dests.isDictionary()) {
        dests = pdf.makeIndirectObject(Handle::newDictionary());
        pdf.getRoot().replaceKey("/Dests", dests);
    }
    for (const auto &[name, destination] : names) {
        const std::string key = "/" + name;
        if (!dests.hasKey(key))
            dests.replaceKey(key, pdf.copyForeignObject(destination));
    }
}

} // namespace

QString PdfPostProcessor::pdfLinkFragmentByURL(const QString &url)
{
    if (url.isNull())
        return {};
    const qsizetype at = url.indexOf(QLatin1String(kHiddenLinkPrefix));
    if (at < 0)
        return {};
    const QString key = url.mid(at + qsizetype(qstrlen(kHiddenLinkPrefix)));
    return key.isNull() ? QString(QLatin1String("")) : key;
}

QString PdfPostProcessor::strippingHTMLWithString(const QString &string)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString result = string;
    for (QRegularExpressionMatch match = tag.match(result); match.hasMatch(); match = tag.match(result))
        result.remove(match.capturedStart(), match.capturedLength());
    return result;
}

QString PdfPostProcessor::withHiddenLinksKeptByPrinting(const QString &html)
{
    QString result = html;
    const QString plain = QStringLiteral("href=\"") + QLatin1String(kHiddenLinkPrefix);
    const QString kept = QStringLiteral("href=\"") + QLatin1String(kHiddenLinkBase) + QLatin1String(kHiddenLinkPrefix);
    return result.replace(plain, kept);
}

QList<PdfOutlineItem> PdfPostProcessor::outlineItemsWithRecords(const QMRMarkNodeDataList &records)
{
    QList<PdfOutlineItem> items;
    QSet<QString> seen;
    for (const QMRMarkNodeDataPtr &record : records) {
        if (!record)
            continue;
        const QString mark = record->sourcePosStr.isNull() ? QString(QLatin1String("")) : record->sourcePosStr;
        if (seen.contains(mark))
            continue;
        seen.insert(mark);
        items.append({strippingHTMLWithString(record->titleStr.trimmed()), mark, int(record->nodeType) - 9});
    }
    return items;
}

QList<int> PdfPostProcessor::outlineParents(const QList<int> &levels)
{
    QList<int> parents;
    int previous = -1; // the root
    int previousLevel = 0;
    bool rootHasChildren = false;
    for (int i = 0; i < levels.size(); ++i) {
        const int level = levels[i];
        int parent = -1;
        if (!rootHasChildren || level == 1) {
            parent = -1;
        } else if (level == previousLevel) {
            parent = parents[previous];
        } else if (level > previousLevel) {
            parent = previous;
        } else {
            int steps = previousLevel - level;
            int current = previous;
            while (true) {
                if (current < 0) { // the root has no parent
                    parent = -1;
                    break;
                }
                if (parents[current] < 0) { // the parent is the root
                    parent = -1;
                    break;
                }
                current = parents[current];
                if (--steps == 0) {
                    parent = parents[current];
                    break;
                }
            }
        }
        parents.append(parent);
        if (parent < 0)
            rootHasChildren = true;
        previous = i;
        previousLevel = level;
    }
    return parents;
}

QString PdfPostProcessor::pageNumberText(qsizetype page, qsizetype count)
{
    return QStringLiteral("%1 / %2").arg(page).arg(count);
}

double PdfPostProcessor::helveticaTextWidth(const QString &text, double fontSize)
{
    double units = 0;
    for (QChar c : text)
        units += helveticaUnits(c);
    return units / 1000 * fontSize;
}

bool PdfPostProcessor::fixPDFLinks(const QString &path, const QList<PdfOutlineItem> &outline, Options options,
                                   QString *error)
{
    return fixPDFLinks(QStringList{path}, path, outline, options, error);
}

bool PdfPostProcessor::fixPDFLinks(const QStringList &parts, const QString &path, const QList<PdfOutlineItem> &outline,
                                   Options options, QString *error)
{
    if (parts.isEmpty()) {
        if (error)
            *error = QStringLiteral("no PDF to process");
        return false;
    }
    const QString temporary = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral(".tmp");
    try {
        // Each file is read whole and parsed from memory: parsing from the file seeks and reads
        // once per object, a system call each time.
        std::vector<QByteArray> contents;
        contents.reserve(size_t(parts.size()));
        for (const QString &part : parts)
            contents.push_back(readWhole(part));
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(QFile::encodeName(parts.first()).constData(), contents.front().constData(),
                              size_t(contents.front().size()));
        // The other parts stay open until the result is written: their page contents are read then.
        std::vector<std::unique_ptr<QPDF>> others;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            others.push_back(std::make_unique<QPDF>());
            others.back()->setSuppressWarnings(true);
            others.back()->processMemoryFile(QFile::encodeName(parts[i]).constData(), contents[size_t(i)].constData(),
                                             size_t(contents[size_t(i)].size()));
            appendDocument(pdf, *others.back());
        }
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();

        Tables tables;
        collectLinks(pages, tables);
        if (options.isAddTOC)
            addOutline(pdf, outline, tables);
        pairFootnotes(tables);
        linkToAnchors(pages, tables);
        if (options.isAddPageNumbers)
            addPageNumbers(pdf, pages);

        QPDFWriter writer(pdf, QFile::encodeName(temporary).constData());
        writer.write();
    } catch (const std::exception &e) {
        QFile::remove(temporary);
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        if (error)
            *error = QStringLiteral("cannot replace %1").arg(path);
        return false;
    }
    return true;
}
