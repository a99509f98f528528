/*
 * Joins several PDFs into one by parsing them with qpdf and writing the result's syntax directly,
 * object after object, into a temporary file. QpdfJoiner guards a State: the first append opens
 * the file, later ones add pages and the objects they reach under new numbers, and finish writes
 * what depends on the whole document before the file takes its final name. Annotation lists wait
 * until then because a link may jump to a part appended later. Between parts State keeps numbers
 * and text but no qpdf handles, as a part's QPDF ends with its append. An exception gives up the
 * whole join.
 */
#include "export/pdf/PdfJoinerBackend.h"

// qpdf 11 asks its users to pick the PointerHolder transition level; we use none of it.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QHash>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

// Written in one go once this much is waiting.
constexpr qsizetype kFlushSize = 1 << 20;

// A number as PDF writes it: at most four decimals, no trailing zeros.
QByteArray realText(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    // The four decimals make the loop stop at the dot at the latest, so 100 goes from "100.0000"
    // to "100." to "100" and keeps its own zeros.
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    // A tiny negative such as -0.00001 is formatted as "-0.0000" and trimmed to "-0".
    if (text == "-0" || text.isEmpty())
        text = "0";
    return text;
}

QByteArray reference(int number)
{
    return QByteArray::number(number) + " 0 R";
}

void appendStd(QByteArray &out, const std::string &text)
{
    out.append(text.data(), qsizetype(text.size()));
}

// A name (with its slash) as PDF syntax: as it is when it needs no escapes.
void appendName(QByteArray &out, const std::string &name)
{
    // A lone "/" is not plain and takes the slower path through qpdf, which writes the escapes.
    bool plain = name.size() > 1 && name[0] == '/';
    for (size_t i = 1; plain && i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The range test comes first, so strchr is not asked about a zero byte, which it would
        // find as the string's terminator. '#' is in the list because it starts an escape in a PDF
        // name.
        plain = c > 32 && c < 127 && !std::strchr("()<>[]{}/%#", int(c));
    }
    if (plain)
        appendStd(out, name);
    else
        appendStd(out, Handle::newName(name.empty() || name[0] != '/' ? "/" + name : name).unparse());
}

QByteArray unicodeString(const QString &text)
{
    // qpdf picks the string's encoding and unparse adds the delimiters and escapes, so the result
    // can be put straight into a dictionary.
    return QByteArray::fromStdString(Handle::newUnicodeString(text.toStdString()).unparse());
}

// The lower-left corner of an annotation's rectangle.
std::pair<double, double> lowerLeft(Handle annotation)
{
    Handle rect = annotation.getKey("/Rect");
    if (!rect.isRectangle())
        return {0, 0};
    const Handle::Rectangle r = rect.getArrayAsRectangle();
    // PDF lets a rectangle name two opposite corners in either order, hence the minimum of both.
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury)};
}

QString uriOfLink(Handle annotation)
{
    // A null string is returned for whatever is not a link with a URI action; the caller has
    // already checked that the annotation is a dictionary.
    if (!annotation.getKey("/Subtype").isNameAndEquals("/Link"))
        return {};
    Handle action = annotation.getKey("/A");
    if (!action.isDictionary())
        return {};
    Handle uri = action.getKey("/URI");
    if (!uri.isString())
        return {};
    return QString::fromStdString(uri.getUTF8Value());
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Widths of Helvetica (per 1000 units) and its ascender and descender, for the page numbers.
constexpr double kHelveticaAscender = 718;
// Negative, because it lies below the baseline: subtracting it adds to a height. At size 10 the
// text is (718 + 207) / 1000 * 10 = 9.25 points high.
constexpr double kHelveticaDescender = -207;

// What one joiner holds while parts are appended.
struct State
{
    // A point on a page of the result: the page's object number and a point in its space.
    struct Place
    {
        int page = 0;
        double x = 0;
        double y = 0;
    };
    // A hidden link: its key text, where it is, and its dictionary without its action and
    // without the closing ">>".
    struct HiddenLink
    {
        QString key;
        QByteArray dictionary;
    };
    // An entry of a page's annotation list: written text ("N 0 R" or a dictionary), or a hidden
    // link (its index in `hidden`).
    struct Annotation
    {
        QByteArray text;
        int hidden = -1;
    };
    struct Page
    {
        // Both numbers are reserved before the objects are written. An annotationsNumber of 0
        // means that the page has no annotation list.
        int number = 0;
        int annotationsNumber = 0;
        // US Letter, kept when the page has no usable /MediaBox; it serves to place the page
        // number.
        Handle::Rectangle media{0, 0, 612, 792};
        std::vector<Annotation> annotations;
    };

    // The objects of the part being appended: their numbers in the result, those still to write.
    struct Part
    {
        QPDF *pdf = nullptr;
        // From an object's id in the part to its number in the result. An entry is made before the
        // object is written, so cycles of references end.
        std::map<QPDFObjGen, int> numbers;
        // The part's own page tree nodes. They are not copied; references to them lead to the
        // result's single page tree.
        std::set<QPDFObjGen> treeNodes;
        // Numbered but not yet written. It has to be empty before the part's QPDF goes away, since
        // the handles belong to it.
        std::deque<std::pair<int, Handle>> pending;
    };

    QString path;
    QString temporary;
    PdfPostProcessor::Options options;
    QFile file;
    QByteArray buffer;
    // The position in the finished file, counting bytes still in the buffer, so it can be recorded
    // as an object's offset at any moment.
    qint64 offset = 0;
    // Each object's offset in the file, by number (0 unused, -1 not written yet).
    std::vector<qint64> offsets{0};
    int pagesNumber = 0;
    int infoNumber = 0;
    // Raised by parts with a later version. The header is written as 1.4 at the start and patched
    // in finish.
    QByteArray version = "1.4";
    // Set by discard and not reset; from then on append and finish refuse to work.
    bool failed = false;
    bool finished = false;

    std::vector<Page> pages;
    // Annotation::hidden holds indexes into this list, so entries are emptied after use but not
    // removed.
    std::vector<HiddenLink> hidden;
    // Keyed by the text after the last dash of a heading's mark. A later mark with the same key
    // replaces the earlier one.
    QHash<QString, Place> anchors;
    // Keyed by the whole key, with the two ends of a footnote as separate entries, such as "fn1"
    // and "fn1_ref".
    QHash<QString, Place> footnotes;
    // Named destinations of the parts (the first definition of a name stands).
    std::map<std::string, QByteArray> dests;
    QByteArray language;

    // ---- writing ----

    void write(const char *data, qsizetype size)
    {
        buffer.append(data, size);
        // Counted here and not in flush, because offsets are taken while earlier bytes are still
        // waiting.
        offset += size;
        if (buffer.size() >= kFlushSize)
            flush();
    }
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    void flush()
    {
        if (buffer.isEmpty())
            return;
        // A short write, as on a full disk, counts as a failure too.
        if (file.write(buffer) != buffer.size())
            throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString()).toStdString());
        buffer.clear();
    }
    int reserve()
    {
        // The new number is the index of the new entry. Slot 0 exists from the start, so the first
        // number is 1 and 0 can mean "none" elsewhere.
        offsets.push_back(-1);
        return int(offsets.size() - 1);
    }
    void writeObject(int number, const QByteArray &body)
    {
        // The offset must be taken before the "N 0 obj" line goes out, as the cross-reference
        // table points to that line.
        offsets[size_t(number)] = offset;
        write(QByteArray::number(number) + " 0 obj\n");
        write(body);
        write("\nendobj\n", 8);
    }

    void open()
    {
        // The temporary file lies beside the target, so the final rename stays within one
        // directory, and the random id keeps two joins to the same path apart.
        temporary = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
        file.setFileName(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString()).toStdString());
        // The binary comment tells readers the file holds binary data.
        write(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
        // Pages refer to their parent long before the page tree can be written, so its number is
        // reserved first.
        pagesNumber = reserve();
    }

    void discard()
    {
        // May run more than once, for example after a failed append and again in the destructor.
        // Without an opened file there is no temporary name and nothing is removed.
        failed = true;
        if (file.isOpen())
            file.close();
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        buffer.clear();
    }

    // ---- a part's objects ----

    int numberOf(Part &part, Handle object)
    {
        const QPDFObjGen og = object.getObjGen();
        // A reference to a node of the part's page tree becomes one to the result's root node;
        // following it would copy the old tree.
        if (part.treeNodes.count(og))
            return pagesNumber;
        const auto found = part.numbers.find(og);
        if (found != part.numbers.end())
            return found->second;
        const int number = reserve();
        // Registered before the object is written, so an object that refers back to itself finds
        // this number and is not queued twice.
        part.numbers.emplace(og, number);
        part.pending.emplace_back(number, object);
        return number;
    }

    // Appends `object` as PDF syntax, an indirect one as a reference (unless `whole`), with the
    // part's objects renumbered. A dictionary leaves out `skip` and, when `open`, its ">>".
    void appendValue(Part &part, QByteArray &out, Handle object, bool whole = false, const char *skip = nullptr,
                     bool open = false)
    {
        // With `whole` the object's own content is written even if it is indirect. This is how an
        // object's body is produced; without it the body would be a reference to itself.
        if (!whole && object.isIndirect()) {
            out += reference(numberOf(part, object));
            return;
        }
        switch (object.getTypeCode()) {
        case ::ot_array: {
            out += '[';
            const int count = object.getArrayNItems();
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    out += ' ';
                // The defaults apply again to nested values: `whole`, `skip` and `open` concern
                // the outermost object alone.
                appendValue(part, out, object.getArrayItem(i));
            }
            out += ']';
            break;
        }
        case ::ot_dictionary: {
            out += "<<";
            for (const std::string &key : object.getKeys()) {
                if (skip && key == skip)
                    continue;
                out += ' ';
                appendName(out, key);
                out += ' ';
                appendValue(part, out, object.getKey(key));
            }
            // With `open` the caller adds its own keys and must close the dictionary itself.
            if (!open)
                out += " >>";
            break;
        }
        case ::ot_stream:
            // Only an indirect object can be a stream: written by writePartObject.
            out += "null";
            break;
        default:
            appendStd(out, object.unparse());
            break;
        }
    }

    void writePartObject(Part &part, int number, Handle object)
    {
        if (!object.isStream()) {
            QByteArray body;
            appendValue(part, body, object, true);
            writeObject(number, body);
            return;
        }
        // The data is copied still encoded, which fits because /Filter and its parameters are
        // copied with the dictionary.
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        QByteArray head;
        // The source's /Length may be a reference to another object. Leaving it out and writing
        // the real size avoids copying that object and having the key twice.
        appendValue(part, head, object.getDict(), true, "/Length", true);
        head += " /Length " + QByteArray::number(qulonglong(data->getSize())) + " >>\nstream\n";
        // The stream goes out in pieces and not through writeObject, so its offset has to be
        // recorded here.
        offsets[size_t(number)] = offset;
        write(QByteArray::number(number) + " 0 obj\n");
        write(head);
        write(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
        // The line break before "endstream" is not part of /Length.
        write("\nendstream\nendobj\n", 18);
    }

    void writePending(Part &part)
    {
        // Writing an object can queue the objects it refers to, so the loop runs until nothing new
        // turns up. The queue replaces recursion along chains of references.
        while (!part.pending.empty()) {
            // A copy, not a reference: the entry is popped before writePartObject, which may also
            // append to the queue.
            auto [number, object] = part.pending.front();
            part.pending.pop_front();
            writePartObject(part, number, object);
        }
    }

    static void collectTreeNodes(Handle node, std::set<QPDFObjGen> &nodes)
    {
        // A node with a /Kids array is an inner node; a page has none and ends the descent.
        if (!node.isDictionary() || !node.getKey("/Kids").isArray())
            return;
        // A node that was already recorded ends the descent as well, so a tree that loops back on
        // itself cannot recurse forever.
        if (node.isIndirect() && !nodes.insert(node.getObjGen()).second)
            return;
        for (Handle kid : node.getKey("/Kids").getArrayAsVector())
            collectTreeNodes(kid, nodes);
    }

    void writePage(Part &part, Handle page)
    {
        Page record;
        // appendPart has reserved the number; at() throws for a page that was not registered.
        record.number = part.numbers.at(page.getObjGen());
        Handle media = page.getKey("/MediaBox");
        if (media.isRectangle())
            record.media = media.getArrayAsRectangle();

        // Annotations are sorted out now, while the part's objects can still be read, but their
        // list is written in finish, when the link targets of later parts are known.
        Handle annotations = page.getKey("/Annots");
        if (annotations.isArray()) {
            const int count = annotations.getArrayNItems();
            for (int i = 0; i < count; ++i)
                addAnnotation(part, record, annotations.getArrayItem(i));
        }
        // With page numbers on, a page needs a list even if it had no annotations, because the
        // number is added as one.
        const bool listsAnnotations = !record.annotations.empty() || options.isAddPageNumbers;
        if (listsAnnotations)
            record.annotationsNumber = reserve();

        QByteArray body = "<<";
        for (const std::string &key : page.getKeys()) {
            // Both keys are written anew below: the parent is the result's page tree, and the list
            // has its own reserved object.
            if (key == "/Parent" || key == "/Annots")
                continue;
            body += ' ';
            appendName(body, key);
            body += ' ';
            appendValue(part, body, page.getKey(key));
        }
        if (listsAnnotations)
            body += " /Annots " + reference(record.annotationsNumber);
        body += " /Parent " + reference(pagesNumber) + " >>";
        writeObject(record.number, body);
        pages.push_back(std::move(record));
        // What the page brought in is written at once, so the queue does not grow over the whole
        // part.
        writePending(part);
    }

    void addAnnotation(Part &part, Page &page, Handle annotation)
    {
        // A null key marks an ordinary annotation, which is kept as it is. Otherwise the link's
        // address carries a key for a jump inside the document.
        const QString key = annotation.isDictionary() ? PdfPostProcessor::pdfLinkFragmentByURL(uriOfLink(annotation))
                                                      : QString();
        if (key.isNull()) {
            Annotation entry;
            appendValue(part, entry.text, annotation);
            page.annotations.push_back(std::move(entry));
            return;
        }
        const auto [x, y] = lowerLeft(annotation);
        const Place place{page.number, x, y};
        if (key.startsWith(QLatin1String(PdfPostProcessor::kPositionMarkPrefix))) {
            // A heading's mark: where the links to the heading jump; not shown.
            const qsizetype dash = key.lastIndexOf(QLatin1Char('-'));
            // A mark with no dash, or with nothing after it, names no heading and goes on as a
            // hidden link. For a usable mark ending in "-12" the anchor is "12".
            if (dash >= 0 && dash + 1 < key.size()) {
                anchors.insert(key.mid(dash + 1), place);
                return;
            }
        }
        // A footnote link is both a source and a target: its place is kept for the other end, and
        // the link itself is still stored below.
        if (key.startsWith(QLatin1String("fn")))
            footnotes.insert(key, place);
        HiddenLink link{key, {}};
        // The dictionary is turned into text now because renumbering needs the part. Without /A
        // and left open, it can take the new jump action in writeAnnotationLists.
        appendValue(part, link.dictionary, annotation, true, "/A", true);
        // The index is the size before push_back, so it has to be taken first.
        page.annotations.push_back(Annotation{{}, int(hidden.size())});
        hidden.push_back(std::move(link));
    }

    void collectDests(Part &part, QPDF &pdf)
    {
        Handle root = pdf.getRoot();
        const auto add = [&](const std::string &name, Handle destination) {
            // Checked before appendValue, so a repeated name does not pull its objects into the
            // result.
            if (dests.count(name))
                return;
            QByteArray text;
            appendValue(part, text, destination);
            dests.emplace(name, std::move(text));
        };
        Handle catalogDests = root.getKey("/Dests");
        if (catalogDests.isDictionary()) {
            // Keys of the catalog's dictionary carry a slash and names in the name tree do not.
            // Dropping it lets "/intro" and "intro" count as one name; finish puts it back.
            for (const std::string &key : catalogDests.getKeys())
                add(key.size() > 1 && key[0] == '/' ? key.substr(1) : key, catalogDests.getKey(key));
        }
        Handle names = root.getKey("/Names");
        if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
            // The newer form, a tree with strings as names. It is read second, so the catalog's
            // dictionary wins within a part.
            QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), pdf);
            for (const auto &[name, destination] : tree)
                add(name, destination);
        }
    }

    void appendPart(QPDF &pdf)
    {
        // Pages may inherit their resources or media box from tree nodes. Those nodes are not
        // copied, so the values must be moved to the pages first.
        pdf.pushInheritedAttributesToPage();
        const std::vector<QPDFPageObjectHelper> partPages = QPDFPageDocumentHelper(pdf).getAllPages();
        Part part;
        part.pdf = &pdf;
        collectTreeNodes(pdf.getRoot().getKey("/Pages"), part.treeNodes);
        // All pages get their numbers before the first is written. Otherwise a link from page 1 to
        // page 5 would queue page 5 as a plain object, old /Parent included.
        for (const QPDFPageObjectHelper &page : partPages)
            part.numbers.emplace(page.getObjectHandle().getObjGen(), reserve());
        const std::string partVersion = pdf.getPDFVersion();
        // Three-character versions such as "1.7" can be compared as text, and they fit over the
        // "1.4" in the header without moving a byte.
        if (QByteArray::fromStdString(partVersion) > version && partVersion.size() == 3)
            version = QByteArray::fromStdString(partVersion);
        if (pages.empty() && infoNumber == 0) {
            // The first part's information (producer, dates) is the document's.
            Handle info = pdf.getTrailer().getKey("/Info");
            if (info.isDictionary()) {
                infoNumber = reserve();
                QByteArray body;
                appendValue(part, body, info, true);
                writeObject(infoNumber, body);
            }
            Handle lang = pdf.getRoot().getKey("/Lang");
            if (lang.isString())
                appendStd(language, lang.unparse());
        }
        for (const QPDFPageObjectHelper &page : partPages)
            writePage(part, page.getObjectHandle());
        collectDests(part, pdf);
        // Destinations can reach objects that no page refers to; they must be written before the
        // part is gone.
        writePending(part);
    }

    // ---- the end ----

    // Where a hidden link jumps: the heading its key names, or the other end of a footnote.
    bool target(const QString &key, Place &place, double &raise) const
    {
        // Headings are tried first. When false is returned, `place` and `raise` are untouched.
        const auto anchor = anchors.constFind(key);
        if (anchor != anchors.constEnd()) {
            place = *anchor;
            raise = PdfPostProcessor::kHeadingJumpRaise;
            return true;
        }
        if (!key.startsWith(QLatin1String("fn")) || !footnotes.contains(key))
            return false;
        // The ends point at each other: "fn1" leads to "fn1_ref", and "fn1_ref" without its last 4
        // characters leads to "fn1". If the other end is missing, there is no jump.
        const QString other = key.endsWith(QLatin1String("_ref")) ? key.chopped(4) : key + QLatin1String("_ref");
        const auto found = footnotes.constFind(other);
        if (found == footnotes.constEnd())
            return false;
        place = *found;
        raise = PdfPostProcessor::kFootnoteJumpRaise;
        return true;
    }

    static QByteArray goTo(const Place &place, double raise)
    {
        // The null zoom keeps the reader's current one. PDF's y axis points up, so a positive
        // raise leaves some room above the target.
        return "<< /S /GoTo /D [" + reference(place.page) + " /XYZ " + realText(place.x) + ' '
            + realText(place.y + raise) + " null] >>";
    }

    QByteArray pageNumber(const Page &page, qsizetype index, int resources)
    {
        const double size = PdfPostProcessor::kPageNumberFontSize;
        const double textHeight = (kHelveticaAscender - kHelveticaDescender) / 1000 * size;
        // The text includes the page count, so this may run only after the last part has been
        // appended.
        const QString text = PdfPostProcessor::pageNumberText(index + 1, qsizetype(pages.size()));
        // 3 points of room on either side, matching the 3 at which the text starts below.
        const double width = PdfPostProcessor::helveticaTextWidth(text, size) + 6;
        const double height = textHeight + 4;
        const Handle::Rectangle &media = page.media;
        // Centred on the media box, whose origin need not be 0: on a page from 0 to 612, a box 46
        // wide starts at 283.
        const double x = media.llx + ((media.urx - media.llx) - width) * 0.5;
        const double y = media.lly + 10;

        // The text drawn in the box: 3 points in, on the baseline 2 points above the descender.
        const QByteArray content = "q BT /Helv " + realText(size) + " Tf 0 g 3 "
            + QByteArray::number(2 - kHelveticaDescender / 1000 * size, 'f', 2) + " Td (" + text.toLatin1()
            + ") Tj ET Q\n";
        const int appearance = reserve();
        writeObject(appearance, "<< /Type /XObject /Subtype /Form /BBox [0 0 " + realText(width) + ' '
                                    + realText(height) + "] /Resources " + reference(resources) + " /Length "
                                    + QByteArray::number(content.size()) + " >>\nstream\n" + content
                                    + "\nendstream");
        // The annotation shows the appearance object written above. Flag 4 makes it print along
        // with the page.
        const int annotation = reserve();
        writeObject(annotation, "<< /Type /Annot /Subtype /FreeText /Rect [" + realText(x) + ' ' + realText(y) + ' '
                                    + realText(x + width) + ' ' + realText(y + height) + "] /Contents "
                                    + unicodeString(text) + " /DA (/Helv 10 Tf 0 g) /F 4 /BS << /W 0 >> /AP << /N "
                                    + reference(appearance) + " >> /P " + reference(page.number) + " >>");
        return reference(annotation);
    }

    void writeAnnotationLists()
    {
        int resources = 0;
        if (options.isAddPageNumbers) {
            // One font resource object serves the page numbers of all pages.
            resources = reserve();
            writeObject(resources, "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                   "/Encoding /WinAnsiEncoding >> >> >>");
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            Page &page = pages[i];
            if (page.annotationsNumber == 0)
                continue;
            QByteArray list = "[";
            for (const Annotation &annotation : page.annotations) {
                // Empty for a hidden link, and it stays empty if no target is found, which drops
                // the link further down.
                QByteArray entry = annotation.text;
                if (annotation.hidden >= 0) {
                    HiddenLink &link = hidden[size_t(annotation.hidden)];
                    Place place;
                    double raise = 0;
                    // A hidden link that finds no target would lead to the placeholder address: gone.
                    if (target(link.key, place, raise)) {
                        const int number = reserve();
                        writeObject(number, link.dictionary + " /A " + goTo(place, raise) + " >>");
                        entry = reference(number);
                    }
                    // Releases the link's text, which is not needed again.
                    link = HiddenLink();
                }
                if (entry.isEmpty())
                    continue;
                if (list.size() > 1)
                    list += ' ';
                list += entry;
            }
            if (options.isAddPageNumbers) {
                if (list.size() > 1)
                    list += ' ';
                list += pageNumber(page, qsizetype(i), resources);
            }
            // An empty list is still written as "[]", because the page already refers to this
            // object.
            list += ']';
            writeObject(page.annotationsNumber, list);
            page.annotations = {};
        }
    }

    // The outline's root number, or 0 without one.
    int writeOutline(const QList<PdfOutlineItem> &outline)
    {
        if (!options.isAddTOC)
            return 0;
        const int root = reserve();
        QList<int> levels;
        for (const PdfOutlineItem &item : outline)
            levels.append(item.level);
        const QList<int> parents = PdfPostProcessor::outlineParents(levels);
        const qsizetype count = outline.size();
        const size_t n = size_t(count);
        std::vector<int> numbers(n);
        // Items refer forward to siblings and children, so all numbers must exist before the first
        // item is written.
        for (qsizetype i = 0; i < count; ++i)
            numbers[size_t(i)] = reserve();
        std::vector<std::vector<int>> children(n);
        std::vector<int> topLevel;
        for (qsizetype i = 0; i < count; ++i) {
            if (parents[i] < 0)
                topLevel.push_back(int(i));
            else
                children[size_t(parents[i])].push_back(int(i));
        }
        // Every item shown open: /Count is the number of its descendants.
        std::vector<int> descendants(n, 0);
        // Runs backwards so that children are counted before their parent. With A holding B and C,
        // and C holding D, C gets 1 and A gets (1 + 0) + (1 + 1) = 3.
        for (qsizetype i = count - 1; i >= 0; --i) {
            for (int child : children[size_t(i)])
                descendants[size_t(i)] += 1 + descendants[size_t(child)];
        }
        // Each item's parent and neighbours.
        std::vector<int> parentNumber(n, root), previous(n, 0), next(n, 0);
        const auto link = [&](int parent, const std::vector<int> &kids) {
            for (size_t k = 0; k < kids.size(); ++k) {
                parentNumber[size_t(kids[k])] = parent;
                if (k > 0)
                    previous[size_t(kids[k])] = numbers[size_t(kids[k - 1])];
                if (k + 1 < kids.size())
                    next[size_t(kids[k])] = numbers[size_t(kids[k + 1])];
            }
        };
        const auto ends = [&](const std::vector<int> &kids) -> QByteArray {
            if (kids.empty())
                return {};
            return " /First " + reference(numbers[size_t(kids.front())]) + " /Last "
                + reference(numbers[size_t(kids.back())]);
        };
        link(root, topLevel);
        for (qsizetype i = 0; i < count; ++i)
            link(numbers[size_t(i)], children[size_t(i)]);

        // With every item open, the root counts all of them. An empty outline gives a root without
        // /First and /Last.
        writeObject(root, "<< /Type /Outlines" + ends(topLevel) + " /Count " + QByteArray::number(count) + " >>");
        for (qsizetype i = 0; i < count; ++i) {
            const PdfOutlineItem &item = outline[i];
            QByteArray body = "<< /Title " + unicodeString(item.title) + " /Parent " + reference(parentNumber[size_t(i)]);
            if (previous[size_t(i)])
                body += " /Prev " + reference(previous[size_t(i)]);
            if (next[size_t(i)])
                body += " /Next " + reference(next[size_t(i)]);
            body += ends(children[size_t(i)]);
            if (descendants[size_t(i)] > 0)
                body += " /Count " + QByteArray::number(descendants[size_t(i)]);
            // The anchor is cut from the mark as in addAnnotation. An item whose heading was not
            // found stays in the outline without a jump.
            if (item.mark.startsWith(QLatin1String(PdfPostProcessor::kPositionMarkPrefix))) {
                const auto anchor = anchors.constFind(item.mark.mid(item.mark.lastIndexOf(QLatin1Char('-')) + 1));
                if (anchor != anchors.constEnd())
                    body += " /A " + goTo(*anchor, PdfPostProcessor::kHeadingJumpRaise);
            }
            writeObject(numbers[size_t(i)], body + " >>");
        }
        return root;
    }

    void finish(const QList<PdfOutlineItem> &outline)
    {
        // Comes first because it still adds objects. The cross-reference table has to be last,
        // when no more numbers are reserved.
        writeAnnotationLists();

        QByteArray kids;
        kids.reserve(qsizetype(pages.size()) * 8);
        for (const Page &page : pages) {
            if (!kids.isEmpty())
                kids += ' ';
            kids += reference(page.number);
        }
        writeObject(pagesNumber, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qulonglong(pages.size()))
                                     + " >>");

        const int outlineRoot = writeOutline(outline);
        int destsNumber = 0;
        if (!dests.empty()) {
            destsNumber = reserve();
            QByteArray body = "<<";
            for (const auto &[name, destination] : dests) {
                body += ' ';
                appendName(body, "/" + name);
                body += ' ' + destination;
            }
            writeObject(destsNumber, body + " >>");
        }
        const int catalog = reserve();
        QByteArray body = "<< /Type /Catalog /Pages " + reference(pagesNumber);
        if (outlineRoot) {
            body += " /Outlines " + reference(outlineRoot);
            // The outline panel is opened only if there are items to show in it.
            if (!outline.isEmpty())
                body += " /PageMode /UseOutlines";
        }
        if (destsNumber)
            body += " /Dests " + reference(destsNumber);
        if (!language.isEmpty())
            body += " /Lang " + language;
        writeObject(catalog, body + " >>");

        // Anything numbered and never written (none should be) is an empty object.
        for (size_t number = 1; number < offsets.size(); ++number) {
            if (offsets[number] < 0)
                writeObject(int(number), "null");
        }
        const qint64 table = offset;
        // The count includes entry 0, the head of the free list, which is written here with the
        // heading.
        QByteArray xref = "xref\n0 " + QByteArray::number(qulonglong(offsets.size())) + "\n0000000000 65535 f \n";
        write(xref);
        char entry[32];
        for (size_t number = 1; number < offsets.size(); ++number) {
            // PDF requires entries of exactly 20 bytes, since readers compute their positions; the
            // space before the line break fills the last one. Offset 17 becomes "0000000017 00000
            // n".
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets[number]));
            write(entry, 20);
        }
        QByteArray trailer = "trailer\n<< /Size " + QByteArray::number(qulonglong(offsets.size())) + " /Root "
            + reference(catalog);
        if (infoNumber)
            trailer += " /Info " + reference(infoNumber);
        trailer += " >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
        write(trailer);
        flush();
        // Runs after our own flush, because bytes still in the buffer would land behind the
        // patched header. Position 5 is just past "%PDF-".
        if (version != "1.4") {
            if (!file.seek(5) || file.write(version) != version.size())
                throw std::runtime_error(QStringLiteral("cannot write %1").arg(temporary).toStdString());
        }
        // QFile buffers as well, so an error may show up only here; it must be seen before the
        // target is replaced.
        if (!file.flush())
            throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString()).toStdString());
        file.close();
        // The target keeps its old content until this point. On POSIX systems std::rename replaces
        // an existing file, which QFile::rename refuses to do.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            throw std::runtime_error(QStringLiteral("cannot replace %1").arg(path).toStdString());
    }
};

// The joiner over qpdf (see PdfJoiner for what it writes and how).
class QpdfJoiner final : public PdfJoinerBackend
{
public:
    QpdfJoiner(const QString &path, PdfPostProcessor::Options options);
    ~QpdfJoiner() override;

    bool append(const QByteArray &pdf, const QString &name, QString *error) override;
    bool appendFile(const QString &part, QString *error) override;
    bool finish(const QList<PdfOutlineItem> &outline, QString *error) override;
    int pageCount() const override;

private:
    std::unique_ptr<State> d;
};

} // namespace

QpdfJoiner::QpdfJoiner(const QString &path, PdfPostProcessor::Options options)
    : d(std::make_unique<State>())
{
    // No file is created yet; the first append does that, so an unused joiner leaves nothing on
    // disk.
    d->path = path;
    d->options = options;
}

QpdfJoiner::~QpdfJoiner()
{
    // A join that was abandoned or failed leaves no temporary file behind.
    if (!d->finished)
        d->discard();
}

int QpdfJoiner::pageCount() const
{
    return int(d->pages.size());
}

bool QpdfJoiner::append(const QByteArray &pdf, const QString &name, QString *error)
{
    if (d->failed || d->finished) {
        if (error)
            *error = QStringLiteral("the joined PDF was given up");
        return false;
    }
    try {
        if (!d->file.isOpen())
            d->open();
        // qpdf reads from the caller's bytes without copying them, so `pdf` has to outlive this
        // object; the name serves for messages.
        QPDF part;
        part.setSuppressWarnings(true);
        part.processMemoryFile(QFile::encodeName(name).constData(), pdf.constData(), size_t(pdf.size()));
        d->appendPart(part);
    } catch (const std::exception &e) {
        // The file may already hold half of this part, so the whole join is given up and not just
        // the part.
        d->discard();
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool QpdfJoiner::appendFile(const QString &part, QString *error)
{
    QByteArray contents;
    try {
        contents = readWhole(part);
    } catch (const std::exception &e) {
        // An unreadable part ends the join too, as the result would lack its pages.
        d->discard();
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return append(contents, part, error);
}

bool QpdfJoiner::finish(const QList<PdfOutlineItem> &outline, QString *error)
{
    // Without a single append no file was opened, which gets its own message.
    if (d->failed || d->finished || !d->file.isOpen()) {
        if (error)
            *error = d->file.isOpen() || d->failed ? QStringLiteral("the joined PDF was given up")
                                                   : QStringLiteral("no PDF to process");
        return false;
    }
    try {
        d->finish(outline);
    } catch (const std::exception &e) {
        d->discard();
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    // Set only after the rename succeeded; it refuses further calls and keeps the destructor from
    // discarding.
    d->finished = true;
    return true;
}

// C linkage gives the function a plain symbol name that can be looked up at run time. The caller
// owns the returned object.
extern "C" Q_DECL_EXPORT PdfJoinerBackend *velto_create_pdf_joiner(const QString &path, PdfPostProcessor::Options options)
{
    return new QpdfJoiner(path, options);
}
