/*
 * Turns report objects into XML attribute text and back by walking their property lists. ObjToXML
 * writes the properties, leaving out values that match an ancestor or a default. Reading splits
 * the text into attributes, resolves each name to a TfrxPropertyWrite, decodes the value and
 * writes it; references to other objects wait in FFixups until FixupReferences runs.
 * TfrxAttributeText keeps resolved attributes, so that many objects can be read from one source
 * text without repeating the lookups. Names are resolved against FOwner, which the reading methods
 * set or default before they start.
 */
#include "report/core/Serializer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "report/core/ObjectTree.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/WideStrings.h"
#include "report/core/XMLDocument.h"

namespace {

// Lines joined with CR LF, without the last line's break.
QString WithoutTrailingBreak(QString text)
{
    // One break goes, not all: a text ending in two breaks keeps the first, so an empty last line
    // survives.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

void AppendAttribute(QString &out, const QString &prefix, const QString &name, const QString &value)
{
    // The value goes in as it stands, so free text must be escaped by the caller. The leading
    // blank lets the result be appended straight to a class name or to other attributes, and a
    // prefix brings its own closing dot.
    out += u' ';
    out += prefix;
    out += name;
    out += QLatin1String("=\"");
    out += value;
    out += u'"';
}

// The ancestor's property of the same name; the same record when both are of one class.
const TPropInfo *AncestorProp(const TPersistent *obj, const TPersistent *ancestor, const TPropInfo *prop)
{
    if (!ancestor)
        return nullptr;
    if (ancestor->ClassType() == obj->ClassType())
        return prop;
    const TPropInfo *p = GetPropInfo(ancestor, prop->Name);
    // A property of the same name but another kind counts as absent, so ObjToXML can read both
    // sides with the same getter.
    return p && p->Kind() == prop->Kind() && p->IsReadable() ? p : nullptr;
}

QByteArray DefinedData(TPersistent *obj, TComponent *root)
{
    // An object that defines no extra data leaves the stream empty, and ObjToXML then writes no
    // PropData for it.
    TMemoryStream stream;
    TWriter writer(&stream);
    writer.Root = root;
    obj->DefineProperties(&writer);
    return stream.Bytes();
}

TfrxComponent *AsReportObject(TObject *obj)
{
    return obj ? obj->As<TfrxComponent>() : nullptr;
}

bool IsReportObject(TObject *obj)
{
    TfrxComponent *c = AsReportObject(obj);
    return c && c->IsReport();
}

// A registered class whose objects can be made as report objects, else nullptr.
TClass ReportObjectClass(const QString &name)
{
    // The ancestry test is what makes the static_cast to TfrxComponent after CreateComponent valid
    // in the reading methods.
    TClass cls = GetClass(name);
    if (cls && cls->InheritsFrom(TfrxComponent::StaticClass()) && cls->CanCreateComponent())
        return cls;
    return nullptr;
}

// A span: one object's reading (most of them) allocates no list.
void FinishLoading(std::span<TfrxComponent *const> loaded, bool unwinding)
{
    for (TfrxComponent *obj : loaded) {
        // The flag goes down before Loaded runs, so Loaded meets an object that no longer counts
        // as loading. A report has its flag lowered too, but its Loaded is not called from here.
        obj->SetLoadingFlag(false);
        if (obj->IsReport())
            continue;
        if (!unwinding) {
            obj->Loaded();
            continue;
        }
        try {
            obj->Loaded();
        } catch (const Exception &) {
            // The error on its way out is the one to report.
        }
    }
}

} // namespace

TfrxXMLSerializer::TfrxXMLSerializer(TStream *stream)
    : FStream(stream),
      FErrors(std::make_unique<TStringList>()),
      FReader(std::make_unique<TReader>(nullptr))
{
    // Duplicates are only ignored in a sorted list, so both settings belong together. The same
    // message from many objects appears once, and the order is alphabetical, not that of
    // occurrence.
    FErrors->SetSorted(true);
    FErrors->SetDuplicates(dupIgnore);
}

TfrxXMLSerializer::~TfrxXMLSerializer() = default;

// ---- writing ----------------------------------------------------------------------------------

QString TfrxXMLSerializer::ObjToXML(TPersistent *obj, const QString &prefix, TPersistent *ancestor)
{
    QString result;
    if (!obj)
        return result;
    TfrxComponent *component = AsReportObject(obj);
    // The event is asked only when the caller passed no ancestor, and only for report objects; the
    // sub-objects reached by recursion take the ancestor handed down to them.
    if (component && !ancestor && OnGetAncestor)
        ancestor = OnGetAncestor(component->Name());
    TfrxComponent *ancestorComponent = AsReportObject(ancestor);
    // Raises the writing flag on both objects for the time of this call. frxWriteCollection looks
    // at it to choose its format, and the destructor lowers it again even when a property getter
    // throws.
    struct WritingFlags
    {
        TfrxComponent *a, *b;
        WritingFlags(TfrxComponent *x, TfrxComponent *y) : a(x), b(y)
        {
            if (a)
                a->SetWriting(true);
            if (b)
                b->SetWriting(true);
        }
        ~WritingFlags()
        {
            if (a)
                a->SetWriting(false);
            if (b)
                b->SetWriting(false);
        }
    } flags(component, ancestorComponent);

    result.reserve(512);
    // Switches off the comparisons for ordinals, floats, strings and variants. Component
    // references and string lists are still compared with the ancestor.
    const bool all = WriteDefaultValues;
    for (const TPropInfo *prop : GetPropList(obj)) {
        if (!prop->IsReadable() || !prop->IsStored(obj))
            continue;
        const TPropInfo *aprop = AncestorProp(obj, ancestor, prop);
        const bool hasAncestor = aprop != nullptr;
        switch (prop->Kind()) {
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkSet: {
            const qint64 value = GetOrdProp(obj, prop);
            if (!all) {
                // With a matching ancestor property only a difference is written. With an ancestor
                // that lacks the property the value is written in any case. Without an ancestor
                // the declared default decides, so a property that declares none is written even
                // when it is 0.
                if (hasAncestor ? value == GetOrdProp(ancestor, aprop)
                                : (!ancestor && prop->HasDefault && value == prop->Default))
                    continue;
            }
            QString text;
            if (prop->Kind() == tkEnumeration)
                text = GetEnumName(prop->Type(), int(value));
            // A value without an enumeration name is written as its number; DecodeValue accepts
            // both forms.
            if (text.isEmpty())
                text = QString::number(value);
            AppendAttribute(result, prefix, prop->Name, text);
            break;
        }
        case tkFloat: {
            const double value = GetFloatProp(obj, prop);
            // The tolerance hides rounding: 10.0000001 against an ancestor's 10 differs by 1e-7
            // and is left out. Without an ancestor a float is written whatever its value, 0
            // included.
            if (!all && hasAncestor && std::fabs(value - GetFloatProp(ancestor, aprop)) < 1e-6)
                continue;
            AppendAttribute(result, prefix, prop->Name, FloatToStr(value));
            break;
        }
        case tkString: {
            const QString value = GetStrProp(obj, prop);
            // An empty string is left out only where there is no ancestor. Against an ancestor
            // with text it must be written, or the reader would keep the ancestor's text.
            if (!all && (hasAncestor ? value == GetStrProp(ancestor, aprop) : (!ancestor && value.isEmpty())))
                continue;
            AppendAttribute(result, prefix, prop->Name, frxStrToXML(value));
            break;
        }
        case tkVariant: {
            const Variant value = GetVariantProp(obj, prop);
            if (!all && hasAncestor) {
                const Variant other = GetVariantProp(ancestor, aprop);
                // The types are compared as well, since the number 1 and the string "1" give the
                // same text.
                if (value.VType() == other.VType() && VarToStr(value) == VarToStr(other))
                    continue;
            }
            AppendAttribute(result, prefix, prop->Name, frxStrToXML(VarToStr(value)));
            break;
        }
        case tkClass: {
            TObject *value = GetObjectProp(obj, prop);
            TObject *ancestorValue = hasAncestor ? GetObjectProp(ancestor, aprop) : nullptr;
            if (prop->IsComponentReference()) {
                auto *c = static_cast<TComponent *>(value);
                auto *a = static_cast<TComponent *>(ancestorValue);
                // Without an ancestor a null reference leaves no attribute. With one, two
                // references count as equal when the names of their objects match, even though the
                // objects themselves are different ones.
                if (!ancestor) {
                    if (c)
                        AppendAttribute(result, prefix, prop->Name, frxGetFullName(FOwner, c));
                } else if ((!c && !a) || (c && a && c->Name().compare(a->Name(), Qt::CaseInsensitive) == 0)) {
                    continue;
                } else if (!c) {
                    AppendAttribute(result, prefix, prop->Name, QStringLiteral("nil"));
                } else {
                    AppendAttribute(result, prefix, prop->Name, frxGetFullName(FOwner, c));
                }
            } else if (auto *list = dynamic_cast<TStrings *>(value)) {
                const QString text = WithoutTrailingBreak(list->Text());
                if (auto *alist = dynamic_cast<TStrings *>(ancestorValue))
                    if (WithoutTrailingBreak(alist->Text()) == text)
                        continue;
                // Written under a dotted name such as "Lines.Text": on reading, the walk in
                // ApplyAttribute leads to the list, and ResolveProperty takes "Text" there as the
                // list's whole content. Without an ancestor list an empty list is written too.
                AppendAttribute(result, prefix, prop->Name + QLatin1String(".Text"), frxStrToXML(text));
            } else if (dynamic_cast<TWideStrings *>(value)) {
                // The property walk writes no attribute for these lists; a memo's text follows
                // after the loop as "Text".
                continue;
            } else if (auto *sub = dynamic_cast<TPersistent *>(value)) {
                // The prefix grows with each level, so property B of sub-object A comes out as
                // "A.B" and the sub-object's binary data as "A.PropData". If the ancestor has no
                // such sub-object, this one is written as if without an ancestor.
                result += ObjToXML(sub, prefix + prop->Name + u'.', dynamic_cast<TPersistent *>(ancestorValue));
            }
            break;
        }
        default:
            break;
        }
    }

    if (component && component->IsMemo()) {
        const QString text = WithoutTrailingBreak(component->GetMemoText());
        // Compared without the last break, so that a final line break alone does not count as a
        // difference.
        if (!(ancestorComponent && ancestorComponent->IsMemo()
              && WithoutTrailingBreak(ancestorComponent->GetMemoText()) == text))
            AppendAttribute(result, QString(), QStringLiteral("Text"), frxStrToXML(text));
    }

    // Whatever the object writes through DefineProperties travels as upper-case hex in one
    // attribute, which ReadPropData turns back into bytes. It is left out when the ancestor
    // produces data with the same checksum.
    const QByteArray data = DefinedData(obj, FOwner);
    if (!data.isEmpty()) {
        bool same = false;
        if (ancestor) {
            TMemoryStream mine, theirs;
            mine.WriteBuffer(data);
            theirs.WriteBuffer(DefinedData(ancestor, FOwner));
            same = frxStreamCRC32(&mine) == frxStreamCRC32(&theirs);
        }
        if (!same)
            AppendAttribute(result, prefix, QStringLiteral("PropData"), QString::fromLatin1(data.toHex().toUpper()));
    }
    return result;
}

void TfrxXMLSerializer::WriteItem(TfrxComponent *obj, TfrxXMLItem *item, bool isRoot, bool saveChildren,
                                  bool streaming)
{
    // "inherited" in place of the class name tells ReadItem to look for an existing object of that
    // name and to create none. When streaming, the real class name is written for these objects
    // too.
    item->Name = obj->IsAncestor() && !streaming ? QStringLiteral("inherited") : obj->ClassName();
    // ReadItem finds or creates children by their name, so each child carries it in front. The
    // root is handed to the reader ready made and gets no such attribute. ObjToXML starts each
    // attribute with a blank, so the two parts join correctly.
    if (isRoot)
        item->Text = ObjToXML(obj);
    else
        item->Text = QStringLiteral("Name=\"") + obj->Name() + u'"' + ObjToXML(obj);
    if (saveChildren)
        for (int i = 0; i < obj->ChildCount(); ++i)
            WriteItem(obj->Child(i), item->Add(), false, true, streaming);
}

void TfrxXMLSerializer::WriteRootComponent(TfrxComponent *root, bool saveChildren, TfrxXMLItem *item,
                                           bool streaming)
{
    // An owner set beforehand stays; otherwise the first root becomes the owner, against which
    // frxGetFullName shortens the reference names.
    if (!FOwner)
        FOwner = root;
    std::unique_ptr<TfrxXMLDocument> doc;
    // With an item from the caller only that item is filled and FStream is not touched; saving is
    // then up to the caller.
    if (!item) {
        doc = std::make_unique<TfrxXMLDocument>();
        doc->Indented = true;
        item = doc->RootItem();
    }
    WriteItem(root, item, true, saveChildren, streaming);
    if (doc)
        doc->SaveToStream(FStream);
}

QString TfrxXMLSerializer::WriteComponentStr(TfrxComponent *obj)
{
    // The form ReadComponentStr takes: the class name, then attributes each led by a blank, as in:
    // ClassName Left="10".
    return obj->ClassName() + ObjToXML(obj);
}

void TfrxXMLSerializer::WriteComponent(TfrxComponent *obj)
{
    // The "/" before ">" reaches ReadComponent as the last character of the name or of the
    // attributes, where it is cut off again.
    const QByteArray bytes = (u'<' + WriteComponentStr(obj) + QLatin1String("/>")).toUtf8();
    FStream->WriteBuffer(bytes);
}

// ---- reading ----------------------------------------------------------------------------------

QString TfrxXMLSerializer::MemoText(const QString &value) const
{
    // An 8-bit writer put its attributes in its code page and the memo text in UTF-8 in one tag.
    if (FAnsiTag)
        return Utf8OrAnsiToUnicode(UnicodeToAnsi(value));
    return value;
}

void TfrxXMLSerializer::ReadPropData(TPersistent *target, const QString &hex)
{
    // Exactly the decoded bytes, in a stream of their own: a collection inside may read further
    // objects' data with the same reader while this one is being read.
    TMemoryStream data;
    // Remembered and put back at the end, so that a nested call returns the reader to the place
    // where the outer data stood.
    TStream *outer = FReader->Stream();
    FReader->SetStream(&data);
    try {
        frxStringToStream(hex, &data);
        data.SetPosition(0);
        // Goes property by property up to the end of the bytes; when one fails, those read before
        // it keep their new values.
        while (data.Position() < data.Size())
            FReader->ReadProperty(target);
    } catch (const EInvalidGraphic &e) {
        // A picture that cannot be shown is reported; the picture keeps its data for saving.
        FErrors->Add(e.Message());
    } catch (const Exception &) {
        // Other errors inside the object's own data end its reading without a message.
    }
    FReader->SetStream(outer);
}

// What one attribute writes into an object of a given class.
struct TfrxPropertyWrite
{
    // ResolveProperty picks the kind from the name and the target's class, DecodeValue fills in
    // the value and WriteProperty carries it out. With pwNone the last two do nothing, which is
    // how unknown names are passed over.
    enum Kind : quint8 {
        pwNone,
        pwLeft,
        pwTop,
        pwWidth,
        pwHeight,
        pwMemoText,      // the memo's text, through MemoText
        pwMemoTextAsIs,  // the memo's text as it stands
        pwStringsText,
        pwWideStringsText,
        pwPropData,
        pwOrd,
        pwFloat,
        pwString,
        pwFixup,
        pwVariant
    };
    Kind What = pwNone;
    const TPropInfo *Prop = nullptr;
    // One of these three is filled, according to What: Ord for pwOrd, Float for the bounds and
    // pwFloat, Text for the text kinds, references and binary data.
    qint64 Ord = 0;
    Extended Float = 0;
    QString Text;
};

// Serves both the attributes of the source text and the names met later. Once kept, Classes is one
// longer than Path: Classes[0] is the object's class and Classes[k + 1] that of the sub-object
// reached through Path[k].
struct TfrxAttributeText::Attribute
{
    QString Name;
    QString Value;
    // A name read after the text: the value is each object's own.
    bool OwnValue = false;
    // The walk and the write of the last application: the sub-object properties walked, the
    // classes met (the object's first) and the write (without its value for a name read after
    // the text).
    bool Kept = false;
    std::vector<const TPropInfo *> Path;
    std::vector<TClass> Classes;
    TfrxPropertyWrite Write;
};

namespace {

// The index of c in text from from on, or -1. Attribute texts are short: a plain scan.
inline qsizetype IndexOf(QStringView text, char16_t c, qsizetype from)
{
    const char16_t *begin = text.utf16();
    const char16_t *end = begin + text.size();
    // The start is limited to the size, so a search that begins past the last character gives -1
    // and does not read beyond the text.
    const char16_t *found = std::find(begin + std::min(from, text.size()), end, c);
    return found == end ? -1 : found - begin;
}

// A plain decimal number ("-12", "7.55", "3,5"): what frxStrToFloat makes of it, as from_chars
// reads it with a point. False for any other text (blanks, signs, exponents, several separators),
// which then goes the general way with its errors.
bool PlainDecimal(QStringView text, Extended &value)
{
    const QChar separator = FormatSettings.DecimalSeparator;
    if (separator != u'.' && separator != u',')
        return false;
    char digits[32];
    const qsizetype n = text.size();
    // The buffer takes at most 31 characters; longer numbers go the general way.
    if (n == 0 || n >= qsizetype(sizeof digits))
        return false;
    qsizetype i = 0;
    if (text[0] == u'-')
        digits[i++] = '-';
    qsizetype point = -1;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= '0' && c <= '9') {
            digits[i] = char(c);
        } else if ((c == '.' || c == ',') && point < 0) {
            // Either separator becomes a point, whichever is set: "3,5" is read as "3.5". A second
            // separator, as in "1.2.3", fails the test and ends in false.
            point = i;
            digits[i] = '.';
        } else {
            return false;
        }
    }
    // Digits before a point and after it.
    const qsizetype first = text[0] == u'-' ? 1 : 0;
    // Refuses a number without digits on one side of the point: ".5" (point 0, first 0), "5."
    // (point 1, n - 1 = 1), and also a lone "-" (n and first both 1).
    if (point == first || point == n - 1 || n == first)
        return false;
    double v = 0;
    // Independent of the locale, unlike many other conversions; the test of ptr makes sure that
    // the whole text was used.
    const auto result = std::from_chars(digits, digits + n, v, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != digits + n)
        return false;
    value = v;
    return true;
}

// The class table looks names up in upper case.
QString ClassKey(const QString &name)
{
    const QString upper = name.toUpper();
    // The upper-case form is used only when upper-casing it once more changes nothing; otherwise
    // the name is looked up as given.
    return upper.toUpper() == upper ? upper : name;
}

} // namespace

TfrxAttributeText::TfrxAttributeText(const QString &text)
    : FText(text),
      FDecimalSeparator(FormatSettings.DecimalSeparator)
{
    // ReadComponentStr trims the joined text: leading white space is dropped, and the class name
    // runs to the first blank.
    const QStringView whole(text);
    // Every early return below leaves FParsed unset, and ReadComponentStr then joins the two texts
    // and reads them the general way. FParsed may therefore be set only where the separate reading
    // gives the same result as the joined one.
    qsizetype first = 0;
    while (first < whole.size() && whole[first].isSpace())
        ++first;
    const QStringView body = whole.mid(first);
    if (body.isEmpty())
        return;
    const qsizetype blank = body.indexOf(u' ');
    if (blank < 0) {
        // The joining blank ends the class name, unless other white space would be part of it.
        for (QChar c : body)
            if (c.isSpace())
                return;
        FClassName = body.toString();
        FClassKey = ClassKey(FClassName);
        FParsed = true;
        return;
    }
    FClassName = body.left(blank).toString();
    FClassKey = ClassKey(FClassName);
    // XMLToObj's reading, required to end after a whole attribute with nothing but blanks left.
    const QStringView rest = body.mid(blank + 1);
    const qsizetype n = rest.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && rest[i] == u' ')
            ++i;
        if (i == n)
            break;
        // For the rest a="1" b="2" the first round finds eq = 1, open = 2 and close = 4, takes the
        // value "1" and goes on at 5.
        const qsizetype eq = rest.indexOf(u'=', i);
        if (eq < 0)
            return;
        const QStringView name = rest.mid(i, eq - i).trimmed();
        if (name.isEmpty())
            return;
        const qsizetype open = rest.indexOf(u'"', eq + 1);
        if (open < 0)
            return;
        // A missing closing quote gives up here, though ReadAttributes would take the rest as the
        // value: in the joined text the next quote of the later text would close it.
        const qsizetype close = rest.indexOf(u'"', open + 1);
        if (close < 0)
            return;
        Attribute attribute;
        attribute.Name = name.toString();
        attribute.Value = rest.mid(open + 1, close - open - 1).toString();
        FAttributes.push_back(std::move(attribute));
        i = close + 1;
    }
    FParsed = true;
}

TfrxAttributeText::~TfrxAttributeText() = default;

bool TfrxAttributeText::RefersToObjects() const
{
    // An attribute that is not kept counts as a reference, because it is not known where it leads;
    // before the first object has been read the answer for a text with attributes is therefore
    // true. Binary data counts as well, since it may hold references.
    for (const Attribute &attribute : FAttributes)
        if (!attribute.Kept || attribute.Write.What == TfrxPropertyWrite::pwFixup
            || attribute.Write.What == TfrxPropertyWrite::pwPropData)
            return true;
    return false;
}

TfrxAttributeText::Attribute *TfrxAttributeText::LaterName(QStringView name)
{
    // The names are short: their sizes first, then their characters.
    for (Attribute &attribute : FLaterNames)
        if (attribute.Name.size() == name.size()
            && std::equal(name.begin(), name.end(), attribute.Name.constData()))
            return &attribute;
    // Objects differ from their source in a few attributes; past that many names, the rest are
    // looked up for every object.
    constexpr size_t kMostNames = 32;
    // A null result makes ApplyAttribute resolve the name without keeping anything.
    if (FLaterNames.size() == kMostNames)
        return nullptr;
    // A new entry is not kept yet, so its first use goes the long way through ApplyAttribute,
    // which fills in the walk for the objects that follow.
    Attribute &attribute = FLaterNames.emplace_back();
    attribute.Name = name.toString();
    attribute.OwnValue = true;
    return &attribute;
}

TfrxPropertyWrite TfrxXMLSerializer::ResolveProperty(TPersistent *target, QStringView name) const
{
    // The special names are tried before the property list, so they hide properties of the same
    // name. Whatever matches nothing returns with pwNone and is ignored without a message.
    TfrxPropertyWrite write;
    TfrxComponent *component = AsReportObject(target);
    if (name.size() == 1) {
        const char16_t c = name[0].unicode();
        // In a report object these four lower-case letters mean its bounds; in any other object
        // they go on to the property lookup below.
        if (component && (c == 'l' || c == 't' || c == 'w' || c == 'h')) {
            write.What = c == 'l'   ? TfrxPropertyWrite::pwLeft
                         : c == 't' ? TfrxPropertyWrite::pwTop
                         : c == 'w' ? TfrxPropertyWrite::pwWidth
                                    : TfrxPropertyWrite::pwHeight;
            return write;
        }
        if (c == 'u' || c == 'x') {
            // Only a memo takes them; elsewhere they are ignored.
            if (component && component->IsMemo())
                write.What = c == 'u' ? TfrxPropertyWrite::pwMemoText : TfrxPropertyWrite::pwMemoTextAsIs;
            return write;
        }
    }
    // Decided by the target: a string list takes the whole text, and a memo takes it through its
    // own setter. For other targets "Text" is looked up like an ordinary property.
    if (name == u"Text") {
        if (dynamic_cast<TStrings *>(target)) {
            write.What = TfrxPropertyWrite::pwStringsText;
            return write;
        }
        if (dynamic_cast<TWideStrings *>(target)) {
            write.What = TfrxPropertyWrite::pwWideStringsText;
            return write;
        }
        if (component && component->IsMemo()) {
            write.What = TfrxPropertyWrite::pwMemoText;
            return write;
        }
    }
    if (name == u"PropData") {
        write.What = TfrxPropertyWrite::pwPropData;
        return write;
    }
    // The report itself keeps the name it has; for other objects the name is an ordinary property.
    if (name == u"Name" && IsReportObject(target))
        return write;

    const TPropInfo *prop = GetPropInfo(target, name.toString());
    if (!prop || !prop->IsWritable())
        return write;
    write.Prop = prop;
    switch (prop->Kind()) {
    case tkInteger:
    case tkChar:
    case tkSet:
    case tkEnumeration:
        write.What = TfrxPropertyWrite::pwOrd;
        break;
    case tkFloat:
        write.What = TfrxPropertyWrite::pwFloat;
        break;
    case tkString:
        write.What = TfrxPropertyWrite::pwString;
        break;
    case tkClass:
        // The object named may not have been created yet, so the write only records the reference
        // and FixupReferences sets it later.
        write.What = TfrxPropertyWrite::pwFixup;
        break;
    case tkVariant:
        write.What = TfrxPropertyWrite::pwVariant;
        break;
    default:
        break;
    }
    return write;
}

void TfrxXMLSerializer::DecodeValue(TfrxPropertyWrite &write, const QString &value)
{
    // An error raised by a conversion costs just this one attribute: ApplyAttribute catches it,
    // notes its message and the reading goes on.
    switch (write.What) {
    case TfrxPropertyWrite::pwNone:
        return;
    case TfrxPropertyWrite::pwLeft:
    case TfrxPropertyWrite::pwTop:
    case TfrxPropertyWrite::pwWidth:
    case TfrxPropertyWrite::pwHeight:
    case TfrxPropertyWrite::pwFloat:
        write.Float = frxStrToFloat(value);
        return;
    case TfrxPropertyWrite::pwMemoText:
    case TfrxPropertyWrite::pwMemoTextAsIs:
    case TfrxPropertyWrite::pwStringsText:
    case TfrxPropertyWrite::pwWideStringsText:
    case TfrxPropertyWrite::pwString:
    case TfrxPropertyWrite::pwVariant:
        write.Text = frxXMLToStr(value);
        return;
    case TfrxPropertyWrite::pwPropData:
    case TfrxPropertyWrite::pwFixup:
        // Stays undecoded: ReadPropData takes the hex digits, and FixupReferences looks up the
        // name as written.
        write.Text = value;
        return;
    case TfrxPropertyWrite::pwOrd:
        if (write.Prop->Kind() != tkEnumeration) {
            write.Ord = StrToInt64(value);
            return;
        }
        const TTypeInfo *type = write.Prop->Type();
        qint64 ordinal;
        // Numbers and names are both accepted. For a type with the names a, b and c, "2" and "c"
        // both give 2, while "3" is outside the range and raises the error.
        if (!TryStrToInt64(value, ordinal))
            ordinal = GetEnumValue(type, value);
        if (ordinal < 0 || ordinal >= type->EnumNames.size())
            throw EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(value, type->Name));
        write.Ord = ordinal;
        return;
    }
}

void TfrxXMLSerializer::WriteProperty(TPersistent *target, const TfrxPropertyWrite &write)
{
    // The kinds for report objects were only resolved for one.
    auto component = [target] { return static_cast<TfrxComponent *>(target); };
    switch (write.What) {
    case TfrxPropertyWrite::pwNone:
        return;
    case TfrxPropertyWrite::pwLeft:
        component()->SetLeft(write.Float);
        return;
    case TfrxPropertyWrite::pwTop:
        component()->SetTop(write.Float);
        return;
    case TfrxPropertyWrite::pwWidth:
        component()->SetWidth(write.Float);
        return;
    case TfrxPropertyWrite::pwHeight:
        component()->SetHeight(write.Float);
        return;
    case TfrxPropertyWrite::pwMemoText:
        // The recoding for 8-bit tags happens at the write, as FAnsiTag belongs to the tag being
        // read and not to a kept value.
        component()->SetMemoText(MemoText(write.Text));
        return;
    case TfrxPropertyWrite::pwMemoTextAsIs:
        component()->SetMemoText(write.Text);
        return;
    case TfrxPropertyWrite::pwStringsText:
        // The cast cannot give null: ResolveProperty chose this kind by the same cast, and a kept
        // write is used again only for a target of the same class.
        dynamic_cast<TStrings *>(target)->SetText(write.Text);
        return;
    case TfrxPropertyWrite::pwWideStringsText:
        dynamic_cast<TWideStrings *>(target)->SetTextStr(write.Text);
        return;
    case TfrxPropertyWrite::pwPropData:
        ReadPropData(target, write.Text);
        return;
    case TfrxPropertyWrite::pwOrd:
        SetOrdProp(target, write.Prop, write.Ord);
        return;
    case TfrxPropertyWrite::pwFloat:
        SetFloatProp(target, write.Prop, write.Float);
        return;
    case TfrxPropertyWrite::pwString:
        SetStrProp(target, write.Prop, write.Text);
        return;
    case TfrxPropertyWrite::pwFixup:
        // Nothing is set yet; the target must stay alive until FixupReferences has run.
        AddFixup(target, write.Prop, write.Text);
        return;
    case TfrxPropertyWrite::pwVariant:
        SetVariantProp(target, write.Prop, Variant(write.Text));
        return;
    }
}

bool TfrxXMLSerializer::ApplyOwnValue(TPersistent *obj, QStringView value, const TfrxAttributeText::Attribute &kept)
{
    // What ApplyAttribute does with the own value of a kept name that leads to the object's own
    // bounds or memo text.
    if (!kept.Kept || !kept.OwnValue || !kept.Path.empty() || obj->ClassType() != kept.Classes[0])
        return false;
    auto *component = static_cast<TfrxComponent *>(obj);
    const TfrxPropertyWrite::Kind what = kept.Write.What;
    const bool text = what == TfrxPropertyWrite::pwMemoText || what == TfrxPropertyWrite::pwMemoTextAsIs;
    Extended v = 0;
    if (text) {
        // Text without references decodes to itself, and only an 8-bit writer's tag recodes it.
        const char16_t *begin = value.utf16();
        if (FAnsiTag || std::find(begin, begin + value.size(), u'&') != begin + value.size())
            return false;
    } else if (what != TfrxPropertyWrite::pwLeft && what != TfrxPropertyWrite::pwTop
               && what != TfrxPropertyWrite::pwWidth && what != TfrxPropertyWrite::pwHeight) {
        // False means that nothing has been written and ApplyAttribute has to do the work. Other
        // kinds end here, and numbers such as "1e3", which PlainDecimal refuses, end just below.
        return false;
    } else if (!PlainDecimal(value, v)) {
        return false;
    }
    try {
        switch (what) {
        case TfrxPropertyWrite::pwMemoText:
        case TfrxPropertyWrite::pwMemoTextAsIs:
            component->SetMemoText(value.toString());
            break;
        case TfrxPropertyWrite::pwLeft:
            component->SetLeft(v);
            break;
        case TfrxPropertyWrite::pwTop:
            component->SetTop(v);
            break;
        case TfrxPropertyWrite::pwWidth:
            component->SetWidth(v);
            break;
        default:
            component->SetHeight(v);
            break;
        }
    } catch (const Exception &e) {
        FErrors->Add(e.Message());
    }
    // Also true after an error: the attribute has had its turn and its message is noted, so
    // ReadAttributes must not apply it a second time.
    return true;
}

void TfrxXMLSerializer::ApplyAttribute(TPersistent *obj, QStringView name, const QString &value,
                                       TfrxAttributeText::Attribute *kept)
{
    // A name read after the text keeps where it leads, and its value is decoded for each object.
    const bool ownValue = kept && kept->OwnValue;
    // The short way: the property records kept belong to the classes they were looked up in, so
    // they are used only while the object and each sub-object on the path have exactly those
    // classes.
    if (kept && kept->Kept && obj->ClassType() == kept->Classes[0]) {
        TPersistent *target = obj;
        bool same = true;
        for (size_t k = 0; k < kept->Path.size() && same; ++k) {
            TObject *sub = GetObjectProp(target, kept->Path[k]);
            // A missing sub-object drops the attribute without a message, just as the long walk
            // below does.
            if (!sub)
                return;
            // The class kept is one that was found to be persistent.
            same = sub->ClassType() == kept->Classes[k + 1];
            if (same)
                target = static_cast<TPersistent *>(sub);
        }
        // When a sub-object has another class than last time, control falls through to the long
        // way, which resolves the name again and replaces what was kept.
        if (same) {
            try {
                if (ownValue) {
                    // Decoded into a copy, so that the kept write stays free of one object's
                    // value.
                    TfrxPropertyWrite write = kept->Write;
                    DecodeValue(write, value);
                    WriteProperty(target, write);
                } else {
                    WriteProperty(target, kept->Write);
                }
            } catch (const Exception &e) {
                FErrors->Add(e.Message());
            }
            return;
        }
    }

    // A dotted name walks the sub-objects; a part that is no object property ends the walk
    // and leaves a name that matches nothing.
    TPersistent *target = obj;
    QStringView propName = name;
    std::vector<const TPropInfo *> path;
    std::vector<TClass> classes;
    if (kept)
        classes.push_back(obj->ClassType());
    // "A.B.Color" takes two rounds, from the object to A and from A to B, and leaves "Color" as
    // the name to resolve on B.
    for (qsizetype dot = propName.indexOf(u'.'); dot >= 0; dot = propName.indexOf(u'.')) {
        const TPropInfo *prop = GetPropInfo(target, propName.left(dot).toString());
        if (!prop || prop->Kind() != tkClass)
            break;
        auto *sub = dynamic_cast<TPersistent *>(GetObjectProp(target, prop));
        if (!sub)
            return;
        target = sub;
        propName = propName.mid(dot + 1);
        if (kept) {
            path.push_back(prop);
            classes.push_back(sub->ClassType());
        }
    }
    // Moves path and classes away, so it may run once per call. The two calls below exclude each
    // other, as one needs ownValue and the other its opposite.
    auto keep = [&](const TfrxPropertyWrite &write) {
        kept->Kept = true;
        kept->Path = std::move(path);
        kept->Classes = std::move(classes);
        kept->Write = write;
    };
    try {
        TfrxPropertyWrite write = ResolveProperty(target, propName);
        // Where the name leads is kept before its value is decoded; a source attribute's value is
        // kept decoded, so only once it decoded.
        if (ownValue)
            keep(write);
        // If this throws, a source attribute stays unkept and the next object decodes it again;
        // the list of errors still holds the message once.
        DecodeValue(write, value);
        if (kept && !ownValue)
            keep(write);
        WriteProperty(target, write);
    } catch (const Exception &e) {
        FErrors->Add(e.Message());
    }
}

void TfrxXMLSerializer::XMLToObj(const QString &text, TPersistent *obj)
{
    // Without a store for names each attribute is resolved afresh and nothing is kept.
    ReadAttributes(text, obj, nullptr);
}

void TfrxXMLSerializer::ReadAttributes(QStringView text, TPersistent *obj, TfrxAttributeText *names)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && text[i] == u' ')
            ++i;
        const qsizetype eq = IndexOf(text, u'=', i);
        if (eq < 0)
            return;
        const QStringView name = text.mid(i, eq - i).trimmed();
        // An empty name ends the reading of the whole text, not just of this attribute.
        if (name.isEmpty())
            return;
        const qsizetype open = IndexOf(text, u'"', eq + 1);
        if (open < 0)
            return;
        qsizetype close = IndexOf(text, u'"', open + 1);
        // An unclosed value runs to the end of the text: a="12 gives the value "12", i becomes n +
        // 1 and the loop ends.
        if (close < 0)
            close = n;
        const QStringView value = text.mid(open + 1, close - open - 1);
        i = close + 1;
        TfrxAttributeText::Attribute *kept = names ? names->LaterName(name) : nullptr;
        // The quick way works on the view and makes no copy of the value unless it is a memo text;
        // where it declines, the general way follows.
        if (kept && ApplyOwnValue(obj, value, *kept))
            continue;
        ApplyAttribute(obj, name, value.toString(), kept);
    }
}

void TfrxXMLSerializer::ReadItem(TfrxXMLItem *item, TfrxComponent *parent, TfrxComponent *root,
                                 std::vector<TfrxComponent *> &loaded)
{
    const bool inherited = item->Name.compare(u"inherited", Qt::CaseInsensitive) == 0;
    TClass cls = nullptr;
    if (!inherited) {
        // Classes that are registered but are no report objects are treated as unknown ones.
        cls = ReportObjectClass(item->Name);
        // An unknown class costs the item and all its children, with one message; the items after
        // it are still read.
        if (!cls) {
            FErrors->Add(frxResources()->Get(QStringLiteral("xrCantFindClass")) + u' ' + item->Name);
            return;
        }
    }
    // Without a parent the ready-made root is filled. The item's class must be a known one unless
    // it is "inherited", but it is not compared with the class of the root.
    TfrxComponent *obj = root;
    if (parent) {
        obj = nullptr;
        const QString name = item->GetProp(QStringLiteral("Name"));
        // An object the owner already holds under this name is filled again, whatever class the
        // item names; a new one is made only when none is found.
        if (FOwner && !name.isEmpty())
            obj = AsReportObject(FOwner->FindComponent(name));
        if (!obj && !inherited)
            obj = static_cast<TfrxComponent *>(cls->CreateComponent(parent));
        // An "inherited" item whose object does not exist is passed over together with its
        // children, without a message.
        if (!obj)
            return;
    }
    obj->SetLoadingFlag(true);
    // Listed before its attributes are read, so FinishLoading lowers the loading flag even when
    // something below throws. Parents stand before their children in the list.
    loaded.push_back(obj);
    FAnsiTag = item->AnsiDecoded;
    XMLToObj(item->Text, obj);
    // The flag holds for this item's own attributes; each child sets it from its own tag.
    FAnsiTag = false;
    for (int i = 0; i < item->GetCount(); ++i)
        ReadItem(item->GetItems(i), obj, root, loaded);
}

void TfrxXMLSerializer::ReadRootComponent(TfrxComponent *root, TfrxXMLItem *item)
{
    if (!FOwner)
        FOwner = root;
    std::unique_ptr<TfrxXMLDocument> doc;
    if (!item) {
        doc = std::make_unique<TfrxXMLDocument>();
        doc->LoadFromStream(FStream);
        // Known only when the document is read here; with an item from the caller the member keeps
        // its earlier value.
        LegacyFormat = doc->LegacyFormat();
        item = doc->RootItem();
    }
    FReader->Root = FOwner;
    // Each BeginReferences needs its EndReferences: FixupReferences makes that call when all goes
    // well, the handler below when it does not.
    FReader->BeginReferences();
    std::vector<TfrxComponent *> loaded;
    try {
        ReadItem(item, nullptr, root, loaded);
        // Runs after the last item, so references to objects further down the document can be
        // found, and before FinishLoading, so that Loaded sees them set.
        FixupReferences();
    } catch (...) {
        FReader->EndReferences();
        FinishLoading(loaded, true);
        throw;
    }
    FinishLoading(loaded, false);
}

TfrxComponent *TfrxXMLSerializer::ReadComponentStr(TComponent *owner, const QString &text, bool dontFixup)
{
    FOwner = owner;
    const QString trimmed = text.trimmed();
    // An empty text gives null, while an unknown class name raises EClassNotFound; callers have to
    // expect both.
    if (trimmed.isEmpty())
        return nullptr;
    const qsizetype blank = trimmed.indexOf(u' ');
    const QString className = blank < 0 ? trimmed : trimmed.left(blank);
    TClass cls = ReportObjectClass(className);
    if (!cls)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    auto *obj = static_cast<TfrxComponent *>(cls->CreateComponent(owner));
    FReader->Root = owner;
    FReader->BeginReferences();
    obj->SetLoadingFlag(true);
    auto finish = [&] {
        // With dontFixup the references read from the text are discarded and those properties keep
        // the values they had.
        if (dontFixup) {
            FReader->EndReferences();
            ClearFixups();
        } else {
            FixupReferences();
        }
    };
    try {
        // A class name without attributes is complete; the object keeps the state it was created
        // with.
        if (blank >= 0)
            XMLToObj(trimmed.mid(blank + 1), obj);
        finish();
    } catch (...) {
        FReader->EndReferences();
        ClearFixups();
        FinishLoading({&obj, 1}, true);
        throw;
    }
    FinishLoading({&obj, 1}, false);
    return obj;
}

TfrxComponent *TfrxXMLSerializer::ReadComponentStr(TComponent *owner, TfrxAttributeText &base, const QString &text)
{
    // An 8-bit writer's tag decodes memo texts differently: such reading goes through the text.
    if (!base.FParsed || FAnsiTag)
        return ReadComponentStr(owner, base.FText + u' ' + text);
    FOwner = owner;
    // The class is looked up again only when classes were registered or removed since.
    const quint64 classChanges = ClassRegistryChanges();
    // A failed lookup is remembered as well, which is why FClassLooked exists beside FClass: null
    // alone could mean either "not looked up" or "not found".
    if (!base.FClassLooked || base.FClassChanges != classChanges) {
        base.FClass = ReportObjectClass(base.FClassKey);
        base.FClassChanges = classChanges;
        base.FClassLooked = true;
    }
    TClass cls = base.FClass;
    if (!cls)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(base.FClassName));
    // Kept attributes hold numbers decoded under the earlier separator, so they are dropped and
    // decoded again on their next use. The later names need no such step, as they keep no value.
    if (base.FDecimalSeparator != FormatSettings.DecimalSeparator) {
        for (TfrxAttributeText::Attribute &attribute : base.FAttributes)
            attribute.Kept = false;
        base.FDecimalSeparator = FormatSettings.DecimalSeparator;
    }
    auto *obj = static_cast<TfrxComponent *>(cls->CreateComponent(owner));
    // The source text is passed twice: once for its attributes and once as the store for the names
    // found in the later text.
    ReadInto(owner, obj, &base, &base, text);
    return obj;
}

void TfrxXMLSerializer::ReadDifference(TComponent *owner, TfrxComponent *obj, TfrxAttributeText &base,
                                       const QString &text)
{
    FOwner = owner;
    // Without a base to apply, obj keeps what it has apart from the attributes in text; the source
    // only lends its store of later names.
    ReadInto(owner, obj, nullptr, &base, text);
}

void TfrxXMLSerializer::ReadInto(TComponent *owner, TfrxComponent *obj, TfrxAttributeText *base,
                                 TfrxAttributeText *names, const QString &text)
{
    // The joined text is trimmed: white space at the end of text goes.
    qsizetype end = text.size();
    // Only the end is cut here; ReadAttributes skips blanks in front of each name by itself.
    while (end > 0 && text[end - 1].isSpace())
        --end;
    FReader->Root = owner;
    FReader->BeginReferences();
    obj->SetLoadingFlag(true);
    try {
        if (base)
            for (TfrxAttributeText::Attribute &attribute : base->FAttributes)
                ApplyAttribute(obj, attribute.Name, attribute.Value, &attribute);
        // Comes after the source attributes, so the later text wins: with Left="10" in the source
        // and Left="20" here the object ends at 20.
        ReadAttributes(QStringView(text).left(end), obj, names);
        FixupReferences();
    } catch (...) {
        FReader->EndReferences();
        // References recorded before the error are dropped, so that the next FixupReferences does
        // not apply them to this object.
        ClearFixups();
        FinishLoading({&obj, 1}, true);
        throw;
    }
    FinishLoading({&obj, 1}, false);
}

TfrxComponent *TfrxXMLSerializer::ReadComponent(TComponent *owner)
{
    QString name, text;
    bool ansi = false;
    {
        TfrxXMLReader reader(*FStream);
        reader.ReadItem(name, text, ansi);
    }
    // In a tag without attributes the closing "/" hangs on the name, otherwise on the end of the
    // attributes.
    if (name.endsWith(u'/'))
        name.chop(1);
    if (text.endsWith(u'/'))
        text.chop(1);
    FAnsiTag = ansi;
    // Lowers the flag on every way out, as ReadComponentStr throws for an unknown class and the
    // next tag may be Unicode.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{FAnsiTag};
    return ReadComponentStr(owner, name + u' ' + text);
}

void TfrxXMLSerializer::ReadPersistentStr(TComponent *owner, TPersistent *obj, const QString &text)
{
    FOwner = owner;
    FReader->Root = owner;
    FReader->BeginReferences();
    // The target need not be a component, so there is no loading flag to raise and no Loaded to
    // call; the references are still resolved at the end.
    XMLToObj(text, obj);
    FixupReferences();
}

// ---- references -------------------------------------------------------------------------------

void TfrxXMLSerializer::AddFixup(TPersistent *obj, const TPropInfo *prop, const QString &value)
{
    FFixups.push_back(std::make_unique<TfrxFixupItem>(TfrxFixupItem{obj, prop, value}));
}

void TfrxXMLSerializer::FixupReferences()
{
    std::vector<std::unique_ptr<TfrxFixupItem>> fixups;
    // Taken out first, so the loop walks a list that nothing else changes; a reference recorded by
    // a setter meanwhile goes into the now empty member.
    fixups.swap(FFixups);
    for (const auto &f : fixups) {
        TComponent *found = nullptr;
        // A reference that cannot be resolved keeps the property's value; one bad name must not
        // end the load.
        try {
            // A report object as owner is asked first through its own search; names it does not
            // find, such as dotted ones that lead to another form, go to frxFindComponent.
            if (TfrxComponent *owner = AsReportObject(FOwner))
                found = owner->FindObject(f->Value);
            if (!found)
                found = frxFindComponent(FOwner, f->Value);
            if (found)
                SetObjectProp(f->Obj, f->PropInfo, found);
        } catch (const Exception &) {
        }
    }
    // The references that the binary data left with the reader are settled after those from the
    // attributes, and EndReferences closes the earlier BeginReferences.
    FReader->FixupReferences();
    FReader->EndReferences();
}

void TfrxXMLSerializer::ClearFixups()
{
    FFixups.clear();
}

void TfrxXMLSerializer::CopyFixupList(std::vector<TfrxFixupItem> &list) const
{
    // Copies only; the pending references stay in place and are still resolved by FixupReferences.
    for (const auto &f : FFixups)
        list.push_back(*f);
}

// ---- component names --------------------------------------------------------------------------

TComponent *frxFindComponent(TComponent *owner, const QString &name)
{
    try {
        const qsizetype dot = name.indexOf(u'.');
        // Up to three parts are understood: "A.B" is component B of the global form A, and "A.B.C"
        // is component C held by B of that form.
        if (dot >= 0) {
            TComponent *form = FindGlobalComponent(name.left(dot));
            if (!form)
                return nullptr;
            const QString rest = name.mid(dot + 1, 255);
            const qsizetype second = rest.indexOf(u'.');
            if (second < 0)
                return form->FindComponent(rest);
            TComponent *middle = form->FindComponent(rest.left(second));
            return middle ? middle->FindComponent(rest.mid(second + 1)) : nullptr;
        }
        TComponent *found = owner ? owner->FindComponent(name) : nullptr;
        // A report also finds the components of its own owner by their bare names; frxGetFullName
        // counts on this when it leaves the form's name out.
        if (!found && IsReportObject(owner) && owner->Owner())
            found = owner->Owner()->FindComponent(name);
        return found;
    } catch (const Exception &) {
        // Turns any failure of the search into one error that carries the name looked for.
        throw EClassNotFound(QStringLiteral("Missing ") + name);
    }
}

QString frxGetFullName(TComponent *owner, TComponent *component)
{
    if (!component)
        return QString();
    TComponent *componentOwner = component->Owner();
    // A bare name is enough for the cases frxFindComponent finds without a form: components of the
    // owner itself and, for a report, those beside it. A component without an owner has no other
    // name to offer.
    if (!componentOwner || componentOwner == owner
        || (IsReportObject(owner) && componentOwner == owner->Owner()))
        return component->Name();
    // The form's name is used only if looking it up leads back to this very owner; with two forms
    // of one name the reference would otherwise resolve to the other. If it does not, the result
    // is empty.
    if (FindGlobalComponent(componentOwner->Name()) == componentOwner)
        return componentOwner->Name() + u'.' + component->Name();
    return QString();
}

void frxGetComponents(TComponent *owner, TClass classType, TStrings *list, TComponent *skip)
{
    list->Clear();
    auto addFrom = [&](TComponent *holder) {
        for (int i = 0; i < holder->ComponentCount(); ++i) {
            TComponent *c = holder->Components(i);
            if (c != skip && c->InheritsFrom(classType))
                list->AddObject(frxGetFullName(owner, c), c);
        }
    };
    // A report's own components come first. The comparison in the loop below keeps them from being
    // listed again if the report is among the global components as well.
    if (IsReportObject(owner))
        addFrom(owner);
    for (TComponent *form : GlobalComponents())
        if (form != owner)
            addFrom(form);
}

// ---- collections ------------------------------------------------------------------------------

void frxWriteCollection(TCollection *collection, TWriter *writer, TfrxComponent *owner)
{
    // The text form is used only while ObjToXML is writing the owner, which it shows by the
    // Writing flag; otherwise the collection goes out in the writer's standard form.
    if (!owner || !owner->Writing()) {
        writer->WriteCollection(collection);
        return;
    }
    // Needs no stream, as only ObjToXML is used and that returns its text. The owner is set so
    // that references in the items are named relative to it.
    TfrxXMLSerializer serializer(nullptr);
    serializer.SetOwner(owner);
    // An outer list holds one inner list per item with a single UTF-8 string in it.
    // frxReadCollection reads exactly this nesting, and an empty collection is an empty outer
    // list.
    writer->WriteListBegin();
    for (int i = 0; i < collection->Count(); ++i) {
        writer->WriteListBegin();
        writer->WriteLongString(serializer.ObjToXML(collection->Items(i)).toUtf8());
        writer->WriteListEnd();
    }
    writer->WriteListEnd();
}

namespace {

// Character 1 followed by c stands for the byte c + 128 (in the system ANSI page).
QString Decode7Bit(const QString &text)
{
    if (!text.contains(QChar(1)))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Character 1 followed by "D" (68) becomes the byte 196. A character 1 at the very end, or
        // before a character of 128 or more, is no such pair and stays as it is.
        if (text[i] == QChar(1) && i + 1 < text.size() && text[i + 1].unicode() < 128) {
            result += AnsiToUnicode(QByteArray(1, char(text[i + 1].unicode() + 128)));
            // Steps over the second character of the pair, which has been used up.
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

void frxReadCollection(TCollection *collection, TReader *reader, TfrxComponent *owner)
{
    // The next value tells the two forms apart: the standard collection, or the nested lists of
    // strings that frxWriteCollection makes.
    if (reader->NextValue() == vaCollection) {
        reader->ReadCollection(collection);
        for (int i = 0; i < collection->Count(); ++i) {
            TCollectionItem *item = collection->Items(i);
            // The standard form may carry strings in the 7-bit notation, so every readable and
            // writable string and string variant is decoded afterwards. The setter is called only
            // where the decoding changed something.
            for (const TPropInfo *prop : GetPropList(item)) {
                if (!prop->IsReadable() || !prop->IsWritable())
                    continue;
                if (prop->Kind() == tkString) {
                    const QString s = GetStrProp(item, prop);
                    const QString d = Decode7Bit(s);
                    if (d != s)
                        SetStrProp(item, prop, d);
                } else if (prop->Kind() == tkVariant) {
                    const Variant v = GetVariantProp(item, prop);
                    if (v.VType() == varString) {
                        const QString s = v.AsString();
                        const QString d = Decode7Bit(s);
                        if (d != s)
                            SetVariantProp(item, prop, Variant(d));
                    }
                }
            }
        }
        return;
    }
    // The report is needed for its current reader and as the owner for name lookups; an owner that
    // belongs to no report takes its place.
    TfrxComponent *report = owner ? owner->GetReport() : nullptr;
    if (!report)
        report = owner;
    // The items read replace those the collection had.
    collection->Clear();
    reader->ReadListBegin();
    while (!reader->EndOfList()) {
        reader->ReadListBegin();
        TCollectionItem *item = collection->Add();
        const QString text = reader->ReadString();
        reader->ReadListEnd();
        // While a report is being loaded its own serializer reads the item, so references join the
        // pending ones and are resolved when all objects exist. Otherwise a temporary serializer
        // reads the item and resolves its references at once.
        if (TfrxXMLSerializer *current = report ? report->CurrentReader() : nullptr) {
            current->XMLToObj(text, item);
        } else {
            TfrxXMLSerializer serializer(nullptr);
            serializer.ReadPersistentStr(report, item, text);
        }
    }
    reader->ReadListEnd();
}
