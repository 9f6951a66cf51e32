#include "script/XmlModel.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <utility>
#include <vector>

namespace {

const char* const SInvalidFileFormat = "Invalid file format";

[[noreturn]] void InvalidFileFormat()
{
    throw Exception(QString::fromLatin1(SInvalidFileFormat));
}

// Copies name, text, data and the whole subtree of src into dst (which has no children yet).
// Iterative, so that a deep tree cannot exhaust the stack.
void CopySubtree(const TfsXMLItem* src, TfsXMLItem* dst)
{
    dst->SetName(src->Name());
    dst->SetText(src->Text());
    dst->SetData(src->Data());
    std::vector<std::pair<const TfsXMLItem*, TfsXMLItem*>> pending{{src, dst}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        for (int i = 0; i < from->Count(); ++i) {
            const TfsXMLItem* child = from->Items(i);
            TfsXMLItem* copy = to->Add();
            copy->SetName(child->Name());
            copy->SetText(child->Text());
            copy->SetData(child->Data());
            if (child->Count() > 0)
                pending.emplace_back(child, copy);
        }
    }
}

// The character a numeric reference names. The number is read as the run-time library reads
// integers (decimal, or hexadecimal after "$", "x" or "0x").
QString CharacterOfReference(const QString& number)
{
    const int code = StrToInt(number);
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        throw EConvertError(QStringLiteral("'%1' is not a valid character code").arg(number));
    const char32_t c = char32_t(code);
    return QString::fromUcs4(&c, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TfsXMLItem

TfsXMLItem::~TfsXMLItem()
{
    Clear();
    SetParent(nullptr);
}

TfsXMLItem* TfsXMLItem::Add()
{
    auto* item = new TfsXMLItem;
    item->FParent = this;
    FItems.append(item);
    return item;
}

void TfsXMLItem::AddItem(TfsXMLItem* item)
{
    if (!item)
        return;
    // An item inside its own subtree would make a cycle that is never freed.
    for (const TfsXMLItem* p = this; p; p = p->FParent)
        if (p == item)
            throw Exception(QStringLiteral("An item cannot be added to itself or to one of its children"));
    // Always leave the old list first, so that an item never stands twice in one list.
    item->SetParent(nullptr);
    item->FParent = this;
    FItems.append(item);
}

void TfsXMLItem::InsertItem(int index, TfsXMLItem* item)
{
    AddItem(item);
    if (!item)
        return;
    if (index < 0 || index >= FItems.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    FItems.move(FItems.size() - 1, index);
}

void TfsXMLItem::Clear()
{
    // Iterative: a deep tree cannot exhaust the stack. Every freed item is detached first,
    // so its own destructor has nothing left to do.
    std::vector<TfsXMLItem*> pending(FItems.begin(), FItems.end());
    FItems.clear();
    while (!pending.empty()) {
        TfsXMLItem* item = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), item->FItems.begin(), item->FItems.end());
        item->FItems.clear();
        item->FParent = nullptr;
        delete item;
    }
}

int TfsXMLItem::Find(const QString& name) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TfsXMLItem* TfsXMLItem::FindItem(const QString& name)
{
    const int i = Find(name);
    if (i >= 0)
        return FItems[i];
    TfsXMLItem* item = Add();
    item->FName = name;
    return item;
}

int TfsXMLItem::IndexOf(const TfsXMLItem* item) const
{
    return int(FItems.indexOf(const_cast<TfsXMLItem*>(item)));
}

TfsXMLItem* TfsXMLItem::Root()
{
    TfsXMLItem* item = this;
    while (item->FParent)
        item = item->FParent;
    return item;
}

void TfsXMLItem::SetParent(TfsXMLItem* parent)
{
    if (FParent)
        FParent->FItems.removeOne(this);
    FParent = parent;
}

namespace {

// Index in text of the attribute's name, or -1. The name matches ignoring case and only at a
// word start: a blank (or the start of the text) must stand before it.
qsizetype FindAttribute(const QString& text, const QString& name)
{
    const QString pattern = u' ' + name + QStringLiteral("=\"");
    const QString haystack = u' ' + text;
    return haystack.indexOf(pattern, 0, Qt::CaseInsensitive);
}

} // namespace

QString TfsXMLItem::GetProp(const QString& name) const
{
    const qsizetype at = FindAttribute(FText, name);
    if (at < 0)
        return QString();
    const qsizetype start = at + name.size() + 2;
    qsizetype end = FText.indexOf(u'"', start);
    if (end < 0)
        end = FText.size();
    return XMLToStr(FText.mid(start, end - start));
}

void TfsXMLItem::SetProp(const QString& name, const QString& value)
{
    qsizetype at = FindAttribute(FText, name);
    if (at >= 0) {
        const qsizetype start = at + name.size() + 2;
        const qsizetype end = FText.indexOf(u'"', start);
        FText.remove(at, (end < 0 ? FText.size() : end + 1) - at);
    } else {
        at = FText.size();
    }
    QString run = name + QStringLiteral("=\"") + StrToXML(value) + u'"';
    if (at > 0 && FText[at - 1] != u' ')
        run.prepend(u' ');
    FText.insert(at, run);
}

bool TfsXMLItem::PropExists(const QString& name) const
{
    return FindAttribute(FText, name) >= 0;
}

void TfsXMLItem::Assign(const TfsXMLItem* item)
{
    if (!item) {
        Clear();
        return;
    }
    if (item == this)
        return;
    // Copy first: the source may live inside this item's own subtree.
    TfsXMLItem copy;
    CopySubtree(item, &copy);
    Clear();
    FName = copy.FName;
    FText = copy.FText;
    FData = copy.FData;
    FItems = std::exchange(copy.FItems, {});
    for (TfsXMLItem* child : std::as_const(FItems))
        child->FParent = this;
}

// ---------------------------------------------------------------------------------------------
// TfsXMLDocument

TfsXMLDocument::TfsXMLDocument()
    : FRoot(new TfsXMLItem)
{
}

TfsXMLDocument::~TfsXMLDocument()
{
    delete FRoot;
}

void TfsXMLDocument::Clear()
{
    FRoot->Clear();
}

void TfsXMLDocument::LoadFromStream(TStream* stream)
{
    Clear();
    TfsXMLReader reader(stream);
    reader.ReadHeader();
    reader.ReadRootItem(FRoot);
}

void TfsXMLDocument::SaveToStream(TStream* stream)
{
    TfsXMLWriter writer(stream);
    writer.SetAutoIndent(FAutoIndent);
    writer.WriteHeader();
    writer.WriteRootItem(FRoot);
}

void TfsXMLDocument::LoadFromFile(const QString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TfsXMLDocument::SaveToFile(const QString& fileName)
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

// ---------------------------------------------------------------------------------------------
// TfsXMLReader

TfsXMLReader::TfsXMLReader(TStream* stream)
    : FPosition(stream->Position()), FStream(stream)
{
}

TfsXMLReader::~TfsXMLReader()
{
    try {
        FStream->Seek(FPosition, soBeginning);
    } catch (const Exception&) {
        // A stream that cannot seek back stays where the buffer left it.
    }
}

void TfsXMLReader::SetPosition(qint64 pos)
{
    FStream->Seek(pos, soBeginning);
    FPosition = pos;
    FBufPos = FBufEnd = 0;
}

int TfsXMLReader::NextByte()
{
    if (FBufPos >= FBufEnd) {
        const qint64 got = FStream->Read(FBuffer, BufferSize);
        if (got <= 0)
            return -1;
        FBufEnd = int(got);
        FBufPos = 0;
    }
    ++FPosition;
    return static_cast<unsigned char>(FBuffer[FBufPos++]);
}

// The scan works on bytes: every character it looks for is ASCII, which never occurs inside a
// UTF-8 sequence, and each tag is decoded from UTF-8 once it is complete.
void TfsXMLReader::ReadItem(QString& name, QString& text)
{
    name.clear();
    text.clear();
    QByteArray tag;
    bool inTag = false;
    for (;;) {
        const int c = NextByte();
        if (c < 0) {
            if (inTag)
                InvalidFileFormat();
            return;
        }
        if (!inTag) {
            inTag = c == '<';
            continue;
        }
        if (c == '<')
            InvalidFileFormat();
        if (c == '>')
            break;
        tag.append(char(c));
        if (tag.size() == 3 && tag == "!--") {
            // Dashes count in pairs: "-->" ends the comment, "--->" does not.
            int dashes = 0;
            for (;;) {
                const int d = NextByte();
                if (d < 0)
                    InvalidFileFormat();
                if (d == '>' && dashes == 2)
                    break;
                dashes = d == '-' && dashes < 2 ? dashes + 1 : 0;
            }
            tag.clear();
            inTag = false;
        }
    }
    QString s = QString::fromUtf8(tag);
    if (s.endsWith(u' '))
        s.chop(1);
    const qsizetype space = s.indexOf(u' ');
    if (space < 0) {
        name = s;
    } else {
        name = s.left(space);
        text = s.mid(space + 1);
    }
}

void TfsXMLReader::ReadHeader()
{
    QString name, text;
    ReadItem(name, text);
    if (!name.startsWith(QStringLiteral("?xml")))
        InvalidFileFormat();
}

// Iterative, so that deep nesting cannot exhaust the stack. Elements join their parent as soon
// as their start tag is read, so a failure leaves the tree as far as it was read.
bool TfsXMLReader::ReadRootItem(TfsXMLItem* item)
{
    QString name, text;
    auto isEnd = [](const QString& n) { return n.isEmpty() || n.startsWith(u'/'); };
    // An empty element: its slash is dropped from the name or from the attribute text.
    auto closeEmpty = [](TfsXMLItem* it) {
        if (it->Name().endsWith(u'/')) {
            it->SetName(it->Name().chopped(1));
            return true;
        }
        if (it->Text().endsWith(u'/')) {
            it->SetText(it->Text().chopped(1));
            return true;
        }
        return false;
    };

    FTruncated = false;
    ReadItem(name, text);
    item->SetName(name);
    item->SetText(text);
    FLastName = name;
    if (isEnd(name))
        return false;
    if (closeEmpty(item))
        return true;

    std::vector<TfsXMLItem*> open{item};
    while (!open.empty()) {
        TfsXMLItem* current = open.back();
        ReadItem(name, text);
        FLastName = name;
        if (isEnd(name)) {
            if (name.isEmpty())
                FTruncated = true;
            // The end of the stream closes every open element; a closing tag must match.
            if (!name.isEmpty() && name.compare(u'/' + current->Name(), Qt::CaseInsensitive) != 0)
                InvalidFileFormat();
            open.pop_back();
            continue;
        }
        TfsXMLItem* child = current->Add();
        child->SetName(name);
        child->SetText(text);
        if (!closeEmpty(child))
            open.push_back(child);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TfsXMLWriter

TfsXMLWriter::TfsXMLWriter(TStream* stream)
    : FStream(stream)
{
}

void TfsXMLWriter::FlushBuffer()
{
    const QByteArray bytes = FBuffer.toUtf8();
    FBuffer.clear();
    FStream->WriteBuffer(bytes);
}

void TfsXMLWriter::WriteLn(const QString& text)
{
    FBuffer += text;
    if (FAutoIndent)
        FBuffer += QStringLiteral("\r\n");
    if (FBuffer.size() > 4096)
        FlushBuffer();
}

void TfsXMLWriter::WriteHeader()
{
    WriteLn(QStringLiteral("<?xml version=\"1.0\"?>"));
}

void TfsXMLWriter::WriteItem(const TfsXMLItem* item, int indent)
{
    QString line;
    if (FAutoIndent)
        line.fill(u' ', indent);
    line += u'<' + item->Name();
    if (!item->Text().isEmpty()) {
        if (!item->Text().startsWith(u' '))
            line += u' ';
        line += item->Text();
    }
    line += item->Count() > 0 ? QStringLiteral(">") : QStringLiteral("/>");
    WriteLn(line);
}

// Iterative, so that a deep tree cannot exhaust the stack.
void TfsXMLWriter::WriteRootItem(const TfsXMLItem* item)
{
    struct Level
    {
        const TfsXMLItem* item;
        int indent;
        int next;
    };
    WriteItem(item, 0);
    std::vector<Level> open;
    if (item->Count() > 0)
        open.push_back({item, 0, 0});
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next < level.item->Count()) {
            const TfsXMLItem* child = level.item->Items(level.next++);
            const int indent = FAutoIndent ? level.indent + 2 : 0;
            WriteItem(child, indent);
            if (child->Count() > 0)
                open.push_back({child, indent, 0});
        } else {
            QString line;
            if (FAutoIndent)
                line.fill(u' ', level.indent);
            WriteLn(line + QStringLiteral("</") + level.item->Name() + u'>');
            open.pop_back();
        }
    }
    FlushBuffer();
}

// ---------------------------------------------------------------------------------------------
// Escaping

// Every character that would end or change the value is written as a decimal character
// reference: control characters, the double quote, "<", ">" and "&". A text that already holds
// the named quote entity "&quot;" keeps it as one double quote.
QString StrToXML(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'&' && QStringView(text).mid(i, 6) == QStringLiteral("&quot;")) {
            result += QStringLiteral("&#34;");
            i += 5;
        } else if (c < 32 || c == u'"' || c == u'&' || c == u'<' || c == u'>') {
            result += QStringLiteral("&#") + QString::number(c) + u';';
        } else {
            result += QChar(c);
        }
    }
    return result;
}

QString XMLToStr(const QString& text)
{
    const qsizetype n = text.size();
    QString result;
    result.reserve(n);
    qsizetype i = 0;
    // The last character is never the start of a reference.
    while (i < n - 1) {
        if (text[i] == u'&') {
            if (text[i + 1] == u'#' && i + 2 < n) {
                const qsizetype semicolon = text.indexOf(u';', i + 3);
                // Without a ";" there is no reference: the text stays as it is.
                if (semicolon >= 0) {
                    result += CharacterOfReference(text.mid(i + 2, semicolon - i - 2));
                    i = semicolon + 1;
                    continue;
                }
            } else if (QStringView(text).mid(i + 1, 5) == QStringLiteral("quot;")) {
                result += u'"';
                i += 6;
                continue;
            }
        }
        result += text[i++];
    }
    if (i < n)
        result += text[i];
    return result;
}

QString ValueToXML(const Variant& value)
{
    return ValueToXMLText(value, StrToXML);
}

QString ValueToXMLText(const Variant& value, QString (*escape)(const QString&))
{
    switch (value.VType()) {
    case varSmallint:
    case varInteger:
    case varByte:
    case varShortInt:
    case varWord:
    case varLongWord:
    case varInt64:
        return IntToStr(value.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
        return FloatToStr(value.AsDouble());
    case varDate:
        return DateToStr(value.AsDate());
    case varString:
    case varOleStr:
        return escape(value.AsString());
    case varBoolean:
        return value.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QString();
    }
}
