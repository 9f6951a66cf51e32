/*
 * Reads XML into a tree of items, lets callers edit it and writes it out again. Each item keeps
 * its attributes as one string with the values still escaped, and the property methods search and
 * patch that string. The reader takes one tag at a time from a buffered stream and builds the tree
 * by recursion; the writer walks the tree the same way. Items marked ld="0" may drop their
 * children and get them back by offset, from the source stream or a swap file. The document owns
 * both streams, and unloaded items depend on them until they are loaded again.
 */
#include "report/core/XMLDocument.h"

#include "platform/rtl/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "script/XmlModel.h"
#include "platform/rtl/FileErrorTexts.h"

// ---------------------------------------------------------------------------------------------
// Escaping

QString frxStrToXML(const QString &text)
{
    // Most texts need no entity: they are given back as they are, shared.
    const auto needsEntity = [](QChar c) {
        // This list must name the same characters as the switch below. One added there alone would
        // be missed in a text that holds none of the others.
        return c == u'\n' || c == u'\r' || c == u'"' || c == u'<' || c == u'>' || c == u'&';
    };
    if (!text.isEmpty() && std::none_of(text.cbegin(), text.cend(), needsEntity))
        return text;
    QString result;
    result.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case 10: result += u"&#10;"; break;
        case 13: result += u"&#13;"; break;
        // Escaping the quote is what lets GetProp end a value at the next '"' and keeps
        // AttributeAt from finding a name inside a value.
        case '"': result += u"&#34;"; break;
        case '<': result += u"&#60;"; break;
        case '>': result += u"&#62;"; break;
        case '&':
            // Text that already carries the named quote entity stores it as one quote.
            if (QStringView(text).mid(i, 6) == u"&quot;") {
                result += u"&#34;";
                // Five here and one from the loop step over all six characters of the entity, so
                // a&quot;b becomes a&#34;b.
                i += 5;
            } else {
                result += u"&#38;";
            }
            break;
        default: result += QChar(c);
        }
    }
    return result;
}

QString frxXMLToStr(const QString &text)
{
    // Most values hold no reference: they stand as they are.
    if (!text.isEmpty() && !text.contains(u'&'))
        return text;
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    const QStringView s(text);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        // An '&' in the last place cannot start a reference and is copied.
        if (c != u'&' || i == n - 1) {
            result += c;
            ++i;
            continue;
        }
        if (s[i + 1] == u'#' && i + 3 < n) {
            // The search starts one character after the '#', so the number has at least one
            // character. For "&#34;" at i = 0, semi is 4, the number is the two characters from 2,
            // and reading goes on at 5.
            const qsizetype semi = s.indexOf(u';', i + 3);
            if (semi >= 0) {
                const QStringView number = s.mid(i + 2, semi - i - 2);
                int code = 0;
                if (!TryStrToInt(number.toString(), code))
                    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(number));
                // Halves of surrogate pairs and values above 0x10FFFF are not characters, so they
                // are refused before the conversion. A code above 0xFFFF is valid and yields two
                // QChars, which is why fromUcs4 is used.
                if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    throw EConvertError(QStringLiteral("'%1' is not a valid character code").arg(number));
                const char32_t ucs = char32_t(code);
                result += QString::fromUcs4(&ucs, 1);
                i = semi + 1;
                continue;
            }
            // A reference without its ';' is left as it stands.
        } else {
            // Names are matched with their case. An unknown one such as &apos; stays in the text
            // as it is. Decoded output is not scanned again: &amp;lt; gives &lt;, not '<'.
            static const struct { QStringView entity; QChar ch; } named[] = {
                {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
            bool found = false;
            for (const auto &e : named) {
                if (s.mid(i, e.entity.size()) == e.entity) {
                    result += e.ch;
                    i += e.entity.size();
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
        }
        result += c;
        ++i;
    }
    return result;
}

QString frxValueToXML(const Variant &value)
{
    return ValueToXMLText(value, frxStrToXML);
}

// ---------------------------------------------------------------------------------------------
// Items

TfrxXMLItem::~TfrxXMLItem()
{
    // Deleting an item is enough to take it out of the tree: its subtree goes first, then its
    // parent forgets it.
    FreeChildren();
    Detach();
}

void TfrxXMLItem::FreeChildren()
{
    // The list is emptied before any child is deleted, and each child loses its parent pointer, so
    // the Detach in its destructor returns at once instead of changing a list that is being
    // walked.
    std::vector<TfrxXMLItem *> items;
    items.swap(FItems);
    for (TfrxXMLItem *child : items) {
        child->FParent = nullptr;
        delete child;
    }
}

void TfrxXMLItem::Detach()
{
    if (!FParent)
        return;
    auto &list = FParent->FItems;
    // Items are mostly taken out right after they were appended: search from the end.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == this) {
            // The base of a reverse iterator points one element further on, so it is advanced once
            // to reach the same element. The erase makes the iterator invalid, hence the break.
            list.erase(std::next(it).base());
            break;
        }
    }
    FParent = nullptr;
}

void TfrxXMLItem::Clear()
{
    FreeChildren();
    // Marking it unloaded lets a later LoadItem fetch the children again. Name and Text are kept.
    if (Unloadable)
        Loaded = false;
}

TfrxXMLItem *TfrxXMLItem::GetItems(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FItems[size_t(index)];
}

TfrxXMLItem *TfrxXMLItem::Add()
{
    auto *item = new TfrxXMLItem;
    item->FParent = this;
    FItems.push_back(item);
    return item;
}

TfrxXMLItem *TfrxXMLItem::Add(const QString &name)
{
    TfrxXMLItem *item = Add();
    item->Name = name;
    return item;
}

void TfrxXMLItem::AddItem(TfrxXMLItem *item)
{
    // Detaching first keeps the item in one list, so it has one owner; a child of this item simply
    // moves to the end. The item must not be this one or an ancestor of it, or the parent chain
    // would form a ring and Root would not end.
    item->Detach();
    item->FParent = this;
    FItems.push_back(item);
}

void TfrxXMLItem::InsertItem(int index, TfrxXMLItem *item)
{
    // This is the count after the insertion. With three children, a new item may take index 0 to
    // 3, but one of the three may take 0 to 2. The check comes before any change, so a bad index
    // leaves both parents as they were.
    const int count = GetCount() + (item->FParent == this ? 0 : 1);
    if (index < 0 || index >= count)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    AddItem(item);
    // AddItem has set the parent and put the item last; from there it is moved to its index.
    FItems.pop_back();
    FItems.insert(FItems.begin() + index, item);
}

int TfrxXMLItem::Find(const QString &name) const
{
    // Direct children are searched, not deeper ones, and the first of several with the same name
    // is returned.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TfrxXMLItem *TfrxXMLItem::FindItem(const QString &name)
{
    const int i = Find(name);
    // A missing child is created, so a mere lookup through this method can change the tree. Use
    // Find to test for one.
    return i >= 0 ? FItems[size_t(i)] : Add(name);
}

int TfrxXMLItem::IndexOf(const TfrxXMLItem *item) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TfrxXMLItem *TfrxXMLItem::Root()
{
    TfrxXMLItem *item = this;
    while (item->FParent)
        item = item->FParent;
    return item;
}

// Position in Text of the attribute's name: a blank (or the start) before it, '="' right after,
// the name compared ignoring case. -1 when absent.
int TfrxXMLItem::AttributeAt(const QString &name) const
{
    const qsizetype n = Text.size();
    const qsizetype len = name.size();
    const QStringView text(Text);
    // The limit leaves room for the name and the two characters after it. In Left="1" Top="2" the
    // name Top is found at 9; "op" is not found, as no blank stands before it.
    for (qsizetype i = 0; i + len + 2 <= n; ++i) {
        if (i > 0 && text[i - 1] != u' ')
            continue;
        if (text[i + len] != u'=' || text[i + len + 1] != u'"')
            continue;
        if (text.mid(i, len).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString TfrxXMLItem::GetProp(const QString &name) const
{
    const int at = AttributeAt(name);
    if (at < 0)
        return QString();
    // Skips the name, the '=' and the quote: for Top at 9 the value starts at 14. A value without
    // a closing quote runs to the end of Text.
    const qsizetype start = at + name.size() + 2;
    qsizetype end = Text.indexOf(u'"', start);
    if (end < 0)
        end = Text.size();
    return frxXMLToStr(Text.mid(start, end - start));
}

void TfrxXMLItem::SetProp(const QString &name, const QString &value)
{
    const QString attribute = name + QStringLiteral("=\"") + frxStrToXML(value) + u'"';
    const int at = AttributeAt(name);
    // The whole attribute is replaced where it stands, closing quote included, so the order of the
    // others is kept and the name takes the spelling given here.
    if (at >= 0) {
        qsizetype end = Text.indexOf(u'"', at + name.size() + 2);
        end = end < 0 ? Text.size() : end + 1;
        Text.replace(at, end - at, attribute);
    } else if (Text.isEmpty() || Text.endsWith(u' ')) {
        // One blank must separate attributes, because AttributeAt accepts a name only after a
        // blank or at the start.
        Text += attribute;
    } else {
        Text += u' ' + attribute;
    }
}

bool TfrxXMLItem::PropExists(const QString &name) const
{
    return AttributeAt(name) >= 0;
}

void TfrxXMLItem::DeleteProp(const QString &name)
{
    if (AttributeAt(name) < 0)
        return;
    // Emptying the value first gives the attribute a known length: the name, three characters for
    // ="" and one for the blank after it, hence the 4. The last attribute has no blank after it,
    // so the length is cut to what is left; the blank before it then stays, and SetProp allows for
    // that.
    SetProp(name, QString());
    const int at = AttributeAt(name);
    const qsizetype len = std::min<qsizetype>(name.size() + 4, Text.size() - at);
    Text.remove(at, len);
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

QString DecodeTag(const QByteArray &bytes, bool *ansi = nullptr)
{
    // A tag of plain ASCII reads the same in either encoding, so no decision is needed. In that
    // case ansi is not written, and the caller must have set it beforehand.
    for (char b : bytes)
        if (uchar(b) >= 0x80)
            return Utf8OrAnsiToUnicode(bytes, ansi);
    return QString::fromLatin1(bytes);
}

} // namespace

TfrxXMLReader::TfrxXMLReader(TStream &stream)
    : FStream(stream), FPosition(stream.Position()), FSize(stream.Size())
{
}

TfrxXMLReader::~TfrxXMLReader()
{
    try {
        // The buffer reads ahead of the tags, so the stream is put back just behind the last byte
        // taken. The caller can go on reading from there. A destructor must not throw, hence the
        // try.
        FStream.SetPosition(FPosition);
    } catch (...) {
        // A stream that cannot seek back is left where reading stopped.
    }
}

void TfrxXMLReader::RaiseException()
{
    throw TfrxInvalidXMLException();
}

bool TfrxXMLReader::ReadBuffer()
{
    const qint64 n = FStream.Read(FBuffer, sizeof FBuffer);
    FBufPos = 0;
    FBufEnd = n > 0 ? int(n) : 0;
    return FBufEnd > 0;
}

void TfrxXMLReader::SetPosition(qint64 position)
{
    FPosition = position;
    FStream.SetPosition(position);
    // Dropping the buffered bytes forces the next read to come from the new position.
    FBufPos = FBufEnd = 0;
}

void TfrxXMLReader::ReadItem(QString &name, QString &text)
{
    bool ansi;
    ReadItem(name, text, ansi);
}

void TfrxXMLReader::ReadItem(QString &name, QString &text, bool &ansi)
{
    ansi = false;
    FEnded = false;
    enum { Outside, InTag, InComment } state = Outside;
    QByteArray tag;
    tag.reserve(256);
    int hyphens = 0;
    bool complete = false;
    while (!complete) {
        if (FBufPos >= FBufEnd && !ReadBuffer())
            break;
        const char b = FBuffer[FBufPos++];
        ++FPosition;
        switch (state) {
        case Outside:
            // Whatever stands before the next '<' is skipped, text between tags included.
            if (b == '<')
                state = InTag;
            break;
        case InTag:
            if (b == '>') {
                complete = true;
            } else if (b == '<') {
                // A '<' may not occur inside a tag, not even in a quoted value, and a '>' ends the
                // tag wherever it stands. The writer's values meet this because frxStrToXML
                // escapes both.
                RaiseException();
            } else if (tag.size() >= 3) {
                // Past the comment check: take the run up to the next '<' or '>' at once.
                const char *p = FBuffer + FBufPos;
                const char *end = FBuffer + FBufEnd;
                while (p < end && *p != '<' && *p != '>')
                    ++p;
                tag += b;
                tag.append(FBuffer + FBufPos, p - (FBuffer + FBufPos));
                // The byte b was counted when it was fetched, so only the run after it is added. A
                // run cut off by the end of the buffer goes on here after the refill.
                FPosition += p - (FBuffer + FBufPos);
                FBufPos = int(p - FBuffer);
            } else {
                tag += b;
                if (tag.size() == 3 && tag == "!--") {
                    tag.clear();
                    hyphens = 0;
                    state = InComment;
                }
            }
            break;
        case InComment:
            if (hyphens == 2) {
                if (b == '>')
                    state = Outside;
                hyphens = 0;
            } else if (b == '-') {
                ++hyphens;
            } else {
                hyphens = 0;
            }
            break;
        }
    }
    if (!complete) {
        // An end inside a tag is an error. An end between tags or in a comment is reported through
        // FEnded with an empty name, and the caller decides what it means.
        if (state == InTag)
            RaiseException();
        FEnded = true;
        tag.clear();
    }
    if (tag.endsWith(' '))
        tag.chop(1);
    // The first blank parts the name from the attributes. The slash of an empty element is left in
    // place: <a/> gives the name "a/", and <a b="1"/> gives the text b="1"/ for ReadElement to
    // handle.
    const qsizetype blank = tag.indexOf(' ');
    if (blank < 0) {
        name = DecodeTag(tag);
        text.clear();
    } else {
        name = DecodeTag(tag.left(blank));
        text = DecodeTag(tag.mid(blank + 1), &ansi);
    }
}

void TfrxXMLReader::ReadHeader()
{
    QString name, text;
    ReadItem(name, text);
    // An empty stream fails here too, since its name comes back empty.
    if (!name.startsWith(u"?xml"))
        RaiseException();
    const qsizetype v = text.indexOf(u"version=");
    if (v >= 0) {
        const qsizetype quote = text.indexOf(u'"', v);
        const QString version = quote >= 0 ? text.mid(quote + 1, 3) : QString();
        // The three characters after the quote are compared, so version="1.0" encoding="utf-8"
        // sets the flag and a standalone attribute clears it. Without a version attribute the flag
        // keeps its value.
        FLegacyFormat = version == u"1.0" && !text.contains(u"standalone=");
    }
}

void TfrxXMLReader::ReadRootItem(TfrxXMLItem *item, bool loadAll)
{
    QString endName;
    ReadElement(item, loadAll, 0, endName);
}

bool TfrxXMLReader::ReadElement(TfrxXMLItem *item, bool loadAll, int depth, QString &endName)
{
    // Each level of nesting is one level of recursion, so the limit keeps a very deep document
    // from using up the stack.
    if (depth > MaxDepth)
        RaiseException();
    // Taken before the tag is read, so that a reader placed at this offset finds the same element
    // next.
    const qint64 start = FPosition;
    ReadItem(item->Name, item->Text, item->AnsiDecoded);
    // The stream ended where an element, or its parent's end tag, had to come: the document is
    // cut short (a missing root included), not merely ended.
    if (FEnded)
        RaiseException();
    // An end tag is not an element. It is handed to the caller, which knows the name it has to
    // match.
    if (item->Name.isEmpty() || item->Name.startsWith(u'/')) {
        endName = item->Name;
        return false;
    }
    bool selfClosing = false;
    if (item->Name.endsWith(u'/')) {
        item->Name.chop(1);
        selfClosing = true;
    }
    if (item->Text.endsWith(u'/')) {
        item->Text.chop(1);
        selfClosing = true;
    }
    if (selfClosing)
        return true;

    for (;;) {
        // The child is added before it is known to be an element. The last one turns out to be the
        // end tag, and deleting it also takes it out of the list.
        TfrxXMLItem *child = item->Add();
        QString childEnd;
        if (!ReadElement(child, loadAll, depth + 1, childEnd)) {
            delete child;
            if (!childEnd.isEmpty()
                && QStringView(childEnd).mid(1).compare(item->Name, Qt::CaseInsensitive) != 0)
                RaiseException();
            break;
        }
    }

    // The marker's blank may be the one that separated it from the name.
    static const QString marker = QStringLiteral(" ld=\"0\"");
    // The added blank lets the marker match at the start as well. For ld="0" Left="1" the search
    // hits at 0, seven characters go, and dropping the first of the rest leaves Left="1".
    QString text = u' ' + item->Text;
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        item->Text = text.remove(at, marker.size()).mid(1);
        // Kept also when everything is loaded, so that a save writes the marker back.
        item->Unloadable = true;
        // The children had to be read to find the end tag. They are freed now, and the offset is
        // kept with the note that it belongs to the source stream, not the swap file.
        if (!loadAll) {
            item->FreeChildren();
            item->FOffset = start;
            item->FInSwapFile = false;
            item->Loaded = false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

void TfrxXMLWriter::WriteHeader()
{
    WriteLn(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
}

void TfrxXMLWriter::WriteLn(const QString &text)
{
    FBuffer += text.toUtf8();
    if (Indented)
        FBuffer += "\r\n";
    // The text is already UTF-8 here, so the limit counts bytes. Smaller amounts wait in the
    // buffer, which is why WriteRootItem ends with a flush; a header written alone would stay
    // unwritten.
    if (FBuffer.size() > 4096)
        FlushBuffer();
}

void TfrxXMLWriter::FlushBuffer()
{
    if (FBuffer.isEmpty())
        return;
    FStream.WriteBuffer(FBuffer);
    FBuffer.clear();
}

void TfrxXMLWriter::WriteRootItem(TfrxXMLItem *item)
{
    WriteItem(item, 0);
    FlushBuffer();
}

void TfrxXMLWriter::WriteItem(TfrxXMLItem *item, int level)
{
    // An unloaded item gets its children back just for this call. ReadBack does not set Loaded,
    // and the guard below frees them again even if writing throws, so a save does not leave the
    // whole tree in memory. Without a Document nothing is fetched, and the caller must have loaded
    // the subtree first.
    const bool readBack = Document && item->Unloadable && !item->Loaded && Document->ReadBack(item);
    struct FreeAgain {
        TfrxXMLItem *item;
        bool active;
        ~FreeAgain()
        {
            if (active) {
                item->FreeChildren();
                item->Loaded = false;
            }
        }
    } freeAgain{item, readBack};

    const QString indent = Indented ? QString(level * 2, u' ') : QString();
    QString tag = indent + u'<' + item->Name;
    // The blanks are added so that the parts stay separate: an unloadable Page with Left="1" gives
    // <Page Left="1" ld="0", and with an empty Text <Page ld="0".
    if (!item->Text.isEmpty() || item->Unloadable) {
        if (!item->Text.startsWith(u' '))
            tag += u' ';
        tag += item->Text;
        if (item->Unloadable) {
            if (!item->Text.isEmpty())
                tag += u' ';
            tag += QStringLiteral("ld=\"0\"");
        }
    }
    if (item->GetCount() > 0) {
        WriteLn(tag + u'>');
        for (int i = 0; i < item->GetCount(); ++i)
            WriteItem(item->FItems[size_t(i)], level + 1);
        // Children take precedence over Value: an item with both writes the children alone.
        WriteLn(indent + QStringLiteral("</") + item->Name + u'>');
    } else if (!item->Value.isEmpty()) {
        // Value goes out without escaping, so it must already be valid XML text.
        WriteLn(tag + u'>' + item->Value + QStringLiteral("</") + item->Name + u'>');
    } else {
        WriteLn(tag + QStringLiteral("/>"));
    }
}

// ---------------------------------------------------------------------------------------------
// Document

namespace {

// The swap file: created by mkstemp, closed with the stream.
class TfrxSwapStream : public THandleStream
{
public:
    explicit TfrxSwapStream(int handle) : THandleStream(handle) {}
    ~TfrxSwapStream() override { ::close(handle_); }
};

} // namespace

TfrxXMLDocument::TfrxXMLDocument() : FRoot(std::make_unique<TfrxXMLItem>())
{
}

TfrxXMLDocument::~TfrxXMLDocument()
{
    DeleteTempFile();
}

QString TfrxXMLDocument::SwapFileName() const
{
    return FTempFileName;
}

void TfrxXMLDocument::Clear()
{
    // The root's children are freed but the root object stays, ready for the next load.
    FRoot->Clear();
    DeleteTempFile();
}

void TfrxXMLDocument::Swap(TfrxXMLDocument &other) noexcept
{
    // The tree and its streams must change hands together, since the offsets in unloaded items
    // refer to those streams. The settings Indented and TempFolder stay with each document.
    std::swap(FRoot, other.FRoot);
    std::swap(FSourceStream, other.FSourceStream);
    std::swap(FTempFile, other.FTempFile);
    std::swap(FTempFileName, other.FTempFileName);
    std::swap(FLegacyFormat, other.FLegacyFormat);
}

void TfrxXMLDocument::CreateTempFile()
{
    // One swap file serves all unloaded items of the document.
    if (FTempFile)
        return;
    const QString folder =
        !TempFolder.isEmpty() && QFileInfo(TempFolder).isDir() ? TempFolder : QDir::tempPath();
    QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("frXXXXXX")));
    // mkstemp creates and opens the file and writes the chosen name over the six X's, so it needs
    // a writable buffer, and the real name is taken from path afterwards.
    const int handle = ::mkstemp(path.data());
    if (handle < 0)
        throw EFCreateError(FileErrorText(FileErrorKind::Create, QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    FTempFile = std::make_unique<TfrxSwapStream>(handle);
    FTempFileName = QFile::decodeName(path);
}

void TfrxXMLDocument::DeleteTempFile()
{
    if (FTempFile) {
        // Resetting the stream closes the handle before the file is removed.
        FTempFile.reset();
        QFile::remove(FTempFileName);
        FTempFileName.clear();
    }
    // With both streams gone, StreamOf gives null and items still unloaded can no longer be read
    // back.
    FSourceStream.reset();
}

TStream *TfrxXMLDocument::StreamOf(const TfrxXMLItem *item) const
{
    return item->FInSwapFile ? static_cast<TStream *>(FTempFile.get()) : FSourceStream.get();
}

bool TfrxXMLDocument::ReadBack(TfrxXMLItem *item)
{
    TStream *stream = StreamOf(item);
    if (!stream)
        return false;
    // The reader overwrites both. The name is kept to check that the right element was found. The
    // text is kept because attributes may have changed since the item was unloaded, and the
    // version in memory wins.
    const QString name = item->Name;
    const QString text = item->Text;
    // The reader appends children, so leftovers would appear twice.
    item->FreeChildren();
    try {
        TfrxXMLReader reader(*stream);
        reader.SetPosition(item->FOffset);
        reader.ReadRootItem(item, true);
        // Another element, or none where the stream ends, is not the one written there.
        if (item->Name != name)
            throw TfrxInvalidXMLException();
    } catch (...) {
        // A damaged swap stream leaves the item as it was: unloaded.
        item->FreeChildren();
        item->Name = name;
        item->Text = text;
        item->Loaded = false;
        throw;
    }
    item->Text = text;
    // Loaded is left alone on success: LoadItem sets it, while the writer relies on it staying
    // false.
    return true;
}

void TfrxXMLDocument::LoadFromStream(TStream *stream)
{
    DeleteTempFile();
    FRoot->Clear();
    FRoot->SetOffset(0);
    TfrxXMLReader reader(*stream);
    reader.ReadHeader();
    FLegacyFormat = reader.LegacyFormat();
    // Everything is loaded, so no item refers to the stream afterwards and the document does not
    // keep it. Marked items can still be unloaded later, into the swap file.
    reader.ReadRootItem(FRoot.get(), true);
}

void TfrxXMLDocument::LoadFromStream(std::unique_ptr<TStream> stream, bool partial)
{
    if (!partial) {
        LoadFromStream(stream.get());
        return;
    }
    DeleteTempFile();
    FRoot->Clear();
    FRoot->SetOffset(0);
    // Taken before reading, so that items unloaded so far stay readable if reading fails.
    FSourceStream = std::move(stream);
    // The reader must use the member, as the parameter is null after the move.
    TfrxXMLReader reader(*FSourceStream);
    reader.ReadHeader();
    FLegacyFormat = reader.LegacyFormat();
    reader.ReadRootItem(FRoot.get(), false);
}

void TfrxXMLDocument::SaveToStream(TStream *stream)
{
    TfrxXMLWriter writer(*stream);
    writer.Indented = Indented;
    // Lets the writer fetch the children of unloaded items while it saves.
    writer.Document = this;
    writer.WriteHeader();
    writer.WriteRootItem(FRoot.get());
}

void TfrxXMLDocument::LoadFromFile(const QString &path)
{
    // Loaded in part, the file stays open as the source for its unloaded items until the document
    // is cleared, loaded anew or destroyed.
    LoadFromStream(std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite), true);
}

void TfrxXMLDocument::SaveToFile(const QString &path)
{
    // Written under the name path + ".tmp" and renamed over the file only when complete: the
    // original stays whole until the new file is, and a failure removes the ".tmp" file at once.
    SafeFileWriter writer(path, path + QStringLiteral(".tmp"));
    WriteFileThrough(writer, [this](TStream *tmp) { SaveToStream(tmp); });
    // Offsets in unloaded items refer to the old source, so the tree is rebuilt on the new file.
    // Pointers to items below the root are no longer valid after a save.
    LoadFromFile(path);
}

void TfrxXMLDocument::UnloadItem(TfrxXMLItem *item)
{
    if (!item->Loaded || !item->Unloadable)
        return;
    CreateTempFile();
    // Unloaded descendants come back first, so the written subtree is complete.
    std::vector<TfrxXMLItem *> pending{item};
    while (!pending.empty()) {
        TfrxXMLItem *it = pending.back();
        pending.pop_back();
        for (TfrxXMLItem *child : it->FItems) {
            // The writer below has no Document, so an unloaded child would be written without its
            // children.
            if (child->Unloadable && !child->Loaded)
                LoadItem(child);
            pending.push_back(child);
        }
    }
    // Loading descendants may have moved the position, so the end is sought after that loop.
    // Records are appended, so offsets already given to other items stay valid.
    const qint64 offset = FTempFile->Seek(0, soEnd);
    TfrxXMLWriter writer(*FTempFile);
    writer.WriteRootItem(item);
    // The item changes state after its record has been written in full. If writing throws, it is
    // still loaded with its children in place.
    item->FOffset = offset;
    item->FInSwapFile = true;
    item->FreeChildren();
    item->Loaded = false;
}

void TfrxXMLDocument::LoadItem(TfrxXMLItem *item)
{
    if (item->Loaded || !item->Unloadable)
        return;
    // With no stream to read from, the item quietly stays unloaded; a damaged record raises
    // instead.
    if (ReadBack(item))
        item->Loaded = true;
}
