/*
 * Makes basic runtime classes usable from scripts: lists, strings, streams, components, XML items
 * and documents. The TFunctions constructor declares constants, types and members to the script. A
 * later call or property access arrives in CallMethod, GetProp or SetProp with the declaring class
 * and the member's name in capitals, and is passed on by class and then by name. A member
 * therefore needs both a declaration and a handler, since an unhandled name gives 0 or does
 * nothing. Items that a script may still hold leave the registry before their holder frees them.
 */
#include "script/ClassesModule.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/List.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "script/ModuleSupport.h"
#include "script/XmlModel.h"

#include <algorithm>

namespace ClassesRTTI {

namespace {

Variant Obj(TObject* object)
{
    return fsObjectToVariant(object);
}

// For parameters declared as plain TObject. Members that need a certain class call fsArgObject
// with that class instead.
TObject* ArgObj(TfsMethodHelper* caller, int index)
{
    return fsArgObject<TObject>(caller, index);
}

// Bytes as script text, one character per byte through the system code page.
QString BytesToText(const QByteArray& bytes)
{
    return AnsiToUnicode(bytes);
}

// The way back from BytesToText. The length of the result is in bytes, which is what StreamWrite
// limits its count by.
QByteArray TextToBytes(const QString& text)
{
    return UnicodeToAnsi(text);
}

Variant StreamRead(TStream* stream, TfsMethodHelper* caller)
{
    // Argument 0 is the buffer that gets the result, and argument 1 is the count.
    const qint64 count = fsArgInteger(caller, 1);
    // Never more room than the stream has left, whatever Count says.
    const qint64 left = std::max<qint64>(0, stream->Size() - stream->Position());
    // With 10 bytes left, a count of 100 gives room for 10 and a count of -5 gives none. The
    // remainder was raised to at least 0 above, because std::clamp needs its lower limit not to
    // exceed the upper one.
    QByteArray bytes(std::clamp<qint64>(count, 0, left), '\0');
    const qint64 read = bytes.isEmpty() ? 0 : stream->Read(bytes.data(), bytes.size());
    // A short read cuts the buffer to what really came, and a negative result empties it, so the
    // script does not see the zero filling.
    bytes.resize(std::max<qint64>(read, 0));
    // The script declares Buffer as a var parameter, so the text goes back through argument 0
    // while the function result is the number of bytes.
    caller->SetVParam(0, Variant(BytesToText(bytes)));
    return Variant(qint32(bytes.size()));
}

Variant StreamWrite(TStream* stream, TfsMethodHelper* caller)
{
    const QByteArray bytes = TextToBytes(fsArgString(caller, 0));
    // The count is in bytes of the converted text and cannot run past its end: "abc" with a count
    // of 10 writes 3 bytes, with a count of 2 it writes 2.
    const qint64 count = std::min<qint64>(fsArgInteger(caller, 1), bytes.size());
    // A zero or negative count, or an empty text, leaves the stream untouched.
    if (count <= 0)
        return Variant(qint32(0));
    return Variant(qint32(stream->Write(bytes.constData(), count)));
}

Variant StreamSeek(TStream* stream, TfsMethodHelper* caller)
{
    const qint32 offset = fsArgInteger(caller, 0);
    const qint32 origin = fsArgInteger(caller, 1);
    // The number comes from the script unchecked, so it is tested before the cast makes an enum
    // value of it.
    if (origin < soFromBeginning || origin > soFromEnd)
        throw EStreamError(QStringLiteral("Invalid seek origin %1").arg(origin));
    return Variant(stream->Seek(offset, TSeekOrigin(origin)));
}

// Items of an XML tree or a collection leave the registry before their holder frees them.
void ReleaseXmlChildren(TfsXMLItem* item)
{
    // The item itself keeps its place in the registry, since clearing it frees what is below it
    // and not the item. This has to run while the children are still there to be walked.
    for (int i = 0; i < item->Count(); ++i)
        fsReleaseTree(item->Items(i));
}

void AddXmlItem(TfsXMLItem* parent, TfsXMLItem* item, int index)
{
    // The walk below compares against real items only, so it would let a null item through into
    // the tree.
    if (!item)
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: no item to add"));
    // Walks from the parent up to the top, starting with the parent itself. If A holds B and a
    // script adds A to B, the walk meets B, then A, and raises. Such a ring would have no top, and
    // walks like this one would not end.
    for (TfsXMLItem* p = parent; p; p = p->Parent())
        if (p == item)
            throw Exception(QStringLiteral("An XML item cannot be added to itself or to one of its own items"));
    // -1 is the caller's sign for adding at the end. INSERTITEM limits its index to 0 or more, so
    // it does not end up here by accident.
    if (index < 0)
        parent->AddItem(item);
    else
        parent->InsertItem(index, item);
}

// Serves the members declared on TObject, for instances of derived classes as well.
Variant CallObject(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    // During CREATE the instance stands for the class to be made, not for a finished object, so
    // nothing may be called on it.
    if (name == QLatin1String("CREATE"))
        return fsConstructPlain(instance);
    if (name == QLatin1String("FREE")) {
        // The object is not deleted directly. fsScriptFree gets it together with the scope of the
        // call.
        fsScriptFree(instance, caller->Scope);
        return Variant(0);
    }
    // Asks the instance itself, so an inherited call reports the real class and not TObject.
    if (name == QLatin1String("CLASSNAME"))
        return Variant(instance->ClassName());
    return Variant(0);
}

// The list holds bare pointers. That is why CLEAR and DELETE release nothing from the registry,
// unlike clearing a collection or an XML item. ITEMS.GET casts the stored pointer to TObject,
// which is right for lists filled with objects, as ADD, INSERT and ITEMS.SET do.
Variant CallList(TList* list, const QString& name, TfsMethodHelper* caller)
{
    if (name == QLatin1String("ADD"))
        return Variant(list->Add(ArgObj(caller, 0)));
    // Members with a result return from within the chain. The procedures fall through to the 0 at
    // the end.
    if (name == QLatin1String("CLEAR"))
        list->Clear();
    else if (name == QLatin1String("DELETE"))
        list->Delete(fsArgInteger(caller, 0));
    else if (name == QLatin1String("INDEXOF"))
        return Variant(list->IndexOf(ArgObj(caller, 0)));
    else if (name == QLatin1String("INSERT"))
        list->Insert(fsArgInteger(caller, 0), ArgObj(caller, 1));
    else if (name == QLatin1String("REMOVE"))
        return Variant(list->Remove(ArgObj(caller, 0)));
    else if (name == QLatin1String("ITEMS.GET"))
        return Obj(static_cast<TObject*>(list->Get(fsArgInteger(caller, 0))));
    else if (name == QLatin1String("ITEMS.SET"))
        list->Put(fsArgInteger(caller, 0), ArgObj(caller, 1));
    return Variant(0);
}

// Serves what is declared on TStrings. A TStringList comes here too for these inherited members,
// and only its own additions are handled in CallMethod.
Variant CallStrings(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    // Has to come before the cast below, because on CREATE there is no string list yet.
    if (name == QLatin1String("CREATE"))
        return fsConstructPlain(instance);
    auto* list = static_cast<TStrings*>(instance);
    if (name == QLatin1String("ADD"))
        return Variant(list->Add(fsArgString(caller, 0)));
    if (name == QLatin1String("ADDOBJECT"))
        return Variant(list->AddObject(fsArgString(caller, 0), ArgObj(caller, 1)));
    // Indexes go to the list as the script gave them, so the range check is the list's own.
    // NAMES.GET takes a position, while VALUES.GET and VALUES.SET take the name as text.
    // SAVETOFILE does not open the file itself: it gives SaveFileSafely a function that writes the
    // list to whatever stream it is handed.
    if (name == QLatin1String("CLEAR"))
        list->Clear();
    else if (name == QLatin1String("DELETE"))
        list->Delete(fsArgInteger(caller, 0));
    else if (name == QLatin1String("INDEXOF"))
        return Variant(list->IndexOf(fsArgString(caller, 0)));
    else if (name == QLatin1String("INDEXOFNAME"))
        return Variant(list->IndexOfName(fsArgString(caller, 0)));
    else if (name == QLatin1String("INDEXOFOBJECT"))
        return Variant(list->IndexOfObject(ArgObj(caller, 0)));
    else if (name == QLatin1String("INSERT"))
        list->Insert(fsArgInteger(caller, 0), fsArgString(caller, 1));
    else if (name == QLatin1String("INSERTOBJECT"))
        list->InsertObject(fsArgInteger(caller, 0), fsArgString(caller, 1), ArgObj(caller, 2));
    else if (name == QLatin1String("LOADFROMFILE"))
        list->LoadFromFile(fsArgString(caller, 0));
    else if (name == QLatin1String("LOADFROMSTREAM"))
        list->LoadFromStream(fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("SAVETOFILE"))
        SaveFileSafely(fsArgString(caller, 0), [list](TStream* stream) { list->SaveToStream(stream); });
    else if (name == QLatin1String("MOVE"))
        list->Move(fsArgInteger(caller, 0), fsArgInteger(caller, 1));
    else if (name == QLatin1String("SAVETOSTREAM"))
        list->SaveToStream(fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("NAMES.GET"))
        return Variant(list->Names(fsArgInteger(caller, 0)));
    else if (name == QLatin1String("OBJECTS.GET"))
        return Obj(list->Objects(fsArgInteger(caller, 0)));
    else if (name == QLatin1String("OBJECTS.SET"))
        list->SetObjects(fsArgInteger(caller, 0), ArgObj(caller, 1));
    else if (name == QLatin1String("VALUES.GET"))
        return Variant(list->Values(fsArgString(caller, 0)));
    else if (name == QLatin1String("VALUES.SET"))
        list->SetValues(fsArgString(caller, 0), fsArgString(caller, 1));
    else if (name == QLatin1String("STRINGS.GET"))
        return Variant(list->Strings(fsArgInteger(caller, 0)));
    else if (name == QLatin1String("STRINGS.SET"))
        list->SetStrings(fsArgInteger(caller, 0), fsArgString(caller, 1));
    return Variant(0);
}

// Serves what is declared on TStream, for file and memory streams alike.
Variant CallStream(TStream* stream, const QString& name, TfsMethodHelper* caller)
{
    // READ and WRITE have functions of their own because a script passes the buffer as text, which
    // has to be converted from and to bytes.
    if (name == QLatin1String("READ"))
        return StreamRead(stream, caller);
    if (name == QLatin1String("WRITE"))
        return StreamWrite(stream, caller);
    if (name == QLatin1String("SEEK"))
        return StreamSeek(stream, caller);
    // The count is taken as 64 bits, although it is declared to the script as Longint.
    if (name == QLatin1String("COPYFROM"))
        return Variant(stream->CopyFrom(fsArgObject<TStream>(caller, 0), fsArgInt64(caller, 1)));
    return Variant(0);
}

// Handles only what TMemoryStream adds. Reading, writing and seeking are declared on TStream and
// arrive in CallStream.
Variant CallMemoryStream(TMemoryStream* stream, const QString& name, TfsMethodHelper* caller)
{
    // As with the string list, saving to a file goes through SaveFileSafely, while saving to a
    // stream writes straight to the stream the script passed.
    if (name == QLatin1String("CLEAR"))
        stream->Clear();
    else if (name == QLatin1String("LOADFROMSTREAM"))
        stream->LoadFromStream(fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("LOADFROMFILE"))
        stream->LoadFromFile(fsArgString(caller, 0));
    else if (name == QLatin1String("SAVETOSTREAM"))
        stream->SaveToStream(fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("SAVETOFILE"))
        SaveFileSafely(fsArgString(caller, 0), [stream](TStream* out) { stream->SaveToStream(out); });
    return Variant(0);
}

Variant CallXmlItem(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    // Before the cast, as in CallStrings: on CREATE there is no item to work on.
    if (name == QLatin1String("CREATE"))
        return fsConstructPlain(instance);
    auto* item = static_cast<TfsXMLItem*>(instance);
    // ADDITEM and INSERTITEM both go through AddXmlItem and its checks. The insert index is
    // limited to 0..Count: with 3 items, 10 becomes 3 and -4 becomes 0. Without the lower limit a
    // negative index would be taken for "add at the end".
    if (name == QLatin1String("ADDITEM"))
        AddXmlItem(item, fsArgObject<TfsXMLItem>(caller, 0), -1);
    else if (name == QLatin1String("INSERTITEM"))
        AddXmlItem(item, fsArgObject<TfsXMLItem>(caller, 1), std::clamp(fsArgInteger(caller, 0), 0, item->Count()));
    else if (name == QLatin1String("CLEAR")) {
        // Before Clear, since afterwards the items can no longer be reached and scripts would keep
        // references to freed ones.
        ReleaseXmlChildren(item);
        item->Clear();
    } else if (name == QLatin1String("ADD"))
        return Obj(item->Add());
    else if (name == QLatin1String("FINDITEM"))
        return Obj(item->FindItem(fsArgString(caller, 0)));
    else if (name == QLatin1String("ROOT"))
        return Obj(item->Root());
    else if (name == QLatin1String("ITEMS.GET")) {
        // The index is checked here and reported as a list error, which raises, so the access
        // below sees only 0 to Count - 1.
        const int index = fsArgInteger(caller, 0);
        if (index < 0 || index >= item->Count())
            TList::Error(QStringLiteral("List index out of bounds (%d)"), index);
        return Obj(item->Items(index));
    } else if (name == QLatin1String("FIND"))
        return Variant(item->Find(fsArgString(caller, 0)));
    else if (name == QLatin1String("PROP.GET"))
        return Variant(item->GetProp(fsArgString(caller, 0)));
    else if (name == QLatin1String("PROP.SET"))
        item->SetProp(fsArgString(caller, 0), fsArgString(caller, 1));
    return Variant(0);
}

Variant CallXmlDocument(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    if (name == QLatin1String("CREATE")) {
        // Only the class itself can be made here. The new below always builds a plain
        // TfsXMLDocument, which would be the wrong object for a derived class.
        const TClass named = fsConstructedClass(instance);
        if (named != TfsXMLDocument::StaticClass())
            fsCannotCreate(named);
        return fsScriptMade(new TfsXMLDocument);
    }
    // Reached only for calls on an existing document, since CREATE has returned above.
    auto* document = static_cast<TfsXMLDocument*>(instance);
    // Both load methods share one branch, because both replace the items and need the same release
    // first. Saving changes nothing in the tree and needs none.
    if (name == QLatin1String("SAVETOSTREAM"))
        document->SaveToStream(fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("SAVETOFILE"))
        SaveFileSafely(fsArgString(caller, 0), [document](TStream* out) { document->SaveToStream(out); });
    else if (name == QLatin1String("LOADFROMSTREAM") || name == QLatin1String("LOADFROMFILE")) {
        // The old items go; scripts may still hold them.
        ReleaseXmlChildren(document->Root());
        // The children have left the registry by now, whichever of the two loads follows. The root
        // was not released, only what was under it.
        if (name == QLatin1String("LOADFROMSTREAM"))
            document->LoadFromStream(fsArgObject<TStream>(caller, 0));
        else
            document->LoadFromFile(fsArgString(caller, 0));
    }
    return Variant(0);
}

} // namespace

// Runs for one script and declares to it everything the module offers. Classes are added parents
// first, because each names its parent as text. A signature here and its handler belong together:
// the order of the parameters is the argument index the handler reads.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    // Bundles this object's entry points: Call leads to CallMethod, Get to GetProp and Set to
    // SetProp.
    const fsModuleCallbacks<TFunctions> r{this};
    // Names beside values, so a new constant needs one more line here and nothing else.
    const struct
    {
        const char* name;
        int value;
    } constants[] = {
        {"fmCreate", fmCreate},
        {"fmOpenRead", fmOpenRead},
        {"fmOpenWrite", fmOpenWrite},
        {"fmOpenReadWrite", fmOpenReadWrite},
        {"fmShareExclusive", fmShareExclusive},
        {"fmShareDenyWrite", fmShareDenyWrite},
        {"fmShareDenyNone", fmShareDenyNone},
        {"soFromBeginning", soFromBeginning},
        {"soFromCurrent", soFromCurrent},
        {"soFromEnd", soFromEnd},
    };
    // The values are the C++ ones, so what a script passes as a file mode or seek origin can be
    // used without translation.
    for (const auto& c : constants)
        script->AddConst(QLatin1String(c.name), QStringLiteral("Integer"), Variant(c.value));
    // The order of the names sets their numbers in the script. It has to follow the C++ enum,
    // since Duplicates is passed in both directions as a plain number.
    script->AddEnum(QStringLiteral("TDuplicates"), QStringLiteral("dupIgnore, dupAccept, dupError"));
    script->AddEnum(QStringLiteral("TPrinterOrientation"), QStringLiteral("poPortrait, poLandscape"));

    // AddClass can give null. The members are then skipped and the next class is tried, here and
    // in the blocks below.
    if (TfsClassVariable* c = script->AddClass(TObject::StaticClass(), QString())) {
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        c->AddMethod(QStringLiteral("procedure Free"), r.Call());
        c->AddMethod(QStringLiteral("function ClassName: String"), r.Call());
    }
    if (TfsClassVariable* c = script->AddClass(TPersistent::StaticClass(), QStringLiteral("TObject")))
        c->AddMethod(QStringLiteral("procedure Assign(Source: TPersistent)"), r.Call());
    // Has no members of its own, but the type must be known before TCollection names it as the
    // type of its Items.
    script->AddClass(TCollectionItem::StaticClass(), QStringLiteral("TPersistent"));
    if (TfsClassVariable* c = script->AddClass(TCollection::StaticClass(), QStringLiteral("TPersistent"))) {
        c->AddMethod(QStringLiteral("procedure Clear"), r.Call());
        c->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), r.Get());
        // An indexed property arrives as a method call, ITEMS.GET or ITEMS.SET. The final true
        // goes with the lack of an ITEMS.SET handler for collections: items can be read but not
        // replaced.
        c->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TCollectionItem"),
                              r.Call(), true);
    }
    if (TfsClassVariable* c = script->AddClass(TList::StaticClass(), QStringLiteral("TObject"))) {
        c->AddMethod(QStringLiteral("function Add(Item: TObject): Integer"), r.Call());
        c->AddMethod(QStringLiteral("procedure Clear"), r.Call());
        c->AddMethod(QStringLiteral("procedure Delete(Index: Integer)"), r.Call());
        c->AddMethod(QStringLiteral("function IndexOf(Item: TObject): Integer"), r.Call());
        c->AddMethod(QStringLiteral("procedure Insert(Index: Integer; Item: TObject)"), r.Call());
        c->AddMethod(QStringLiteral("function Remove(Item: TObject): Integer"), r.Call());
        c->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), r.Get());
        // Without the final true, so this property can be assigned, and CallList handles both
        // ITEMS.GET and ITEMS.SET.
        c->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TObject"), r.Call());
    }
    if (TfsClassVariable* c = script->AddClass(TStrings::StaticClass(), QStringLiteral("TPersistent"))) {
        // Declared again although TObject has a constructor, so CREATE also arrives under TStrings
        // and needs its branch in CallStrings.
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        c->AddMethod(QStringLiteral("function Add(const S: string): Integer"), r.Call());
        c->AddMethod(QStringLiteral("function AddObject(const S: string; AObject: TObject): Integer"), r.Call());
        c->AddMethod(QStringLiteral("procedure Clear"), r.Call());
        c->AddMethod(QStringLiteral("procedure Delete(Index: Integer)"), r.Call());
        c->AddMethod(QStringLiteral("function IndexOf(const S: string): Integer"), r.Call());
        c->AddMethod(QStringLiteral("function IndexOfName(const Name: string): Integer"), r.Call());
        c->AddMethod(QStringLiteral("function IndexOfObject(AObject: TObject): Integer"), r.Call());
        c->AddMethod(QStringLiteral("procedure Insert(Index: Integer; const S: string)"), r.Call());
        c->AddMethod(QStringLiteral("procedure InsertObject(Index: Integer; const S: string; AObject: TObject)"),
                     r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromFile(const FileName: string)"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToFile(const FileName: string)"), r.Call());
        c->AddMethod(QStringLiteral("procedure Move(CurIndex, NewIndex: Integer)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), r.Call());
        // A property with a setter needs a branch in both GetProp and SetProp. Count below has no
        // setter and only the first.
        c->AddProperty(QStringLiteral("CommaText"), QStringLiteral("string"), r.Get(), r.Set());
        c->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), r.Get());
        // Read only, matching CallStrings, which has NAMES.GET but no NAMES.SET.
        c->AddIndexProperty(QStringLiteral("Names"), QStringLiteral("Integer"), QStringLiteral("string"), r.Call(), true);
        c->AddIndexProperty(QStringLiteral("Objects"), QStringLiteral("Integer"), QStringLiteral("TObject"), r.Call());
        // Indexed by name and not by position, so the handler reads argument 0 as text.
        c->AddIndexProperty(QStringLiteral("Values"), QStringLiteral("String"), QStringLiteral("string"), r.Call());
        c->AddDefaultProperty(QStringLiteral("Strings"), QStringLiteral("Integer"), QStringLiteral("string"), r.Call());
        c->AddProperty(QStringLiteral("Text"), QStringLiteral("string"), r.Get(), r.Set());
    }
    if (TfsClassVariable* c = script->AddClass(TStringList::StaticClass(), QStringLiteral("TStrings"))) {
        // Index is a var parameter. CallMethod hands the position back through argument 1, next to
        // the Boolean result.
        c->AddMethod(QStringLiteral("function Find(s: String; var Index: Integer): Boolean"), r.Call());
        c->AddMethod(QStringLiteral("procedure Sort"), r.Call());
        // Uses the enum type added at the top of this constructor, so that has to stay ahead of
        // the classes.
        c->AddProperty(QStringLiteral("Duplicates"), QStringLiteral("TDuplicates"), r.Get(), r.Set());
        c->AddProperty(QStringLiteral("Sorted"), QStringLiteral("Boolean"), r.Get(), r.Set());
    }
    if (TfsClassVariable* c = script->AddClass(TStream::StaticClass(), QStringLiteral("TObject"))) {
        // Buffer is var for Read only, since Write just takes the text. Longint limits what a
        // script can ask for in one call.
        c->AddMethod(QStringLiteral("function Read(var Buffer: string; Count: Longint): Longint"), r.Call());
        c->AddMethod(QStringLiteral("function Write(Buffer: string; Count: Longint): Longint"), r.Call());
        // Origin takes one of the soFrom constants, and StreamSeek refuses other numbers.
        c->AddMethod(QStringLiteral("function Seek(Offset: Longint; Origin: Word): Longint"), r.Call());
        c->AddMethod(QStringLiteral("function CopyFrom(Source: TStream; Count: Longint): Longint"), r.Call());
        c->AddProperty(QStringLiteral("Position"), QStringLiteral("Longint"), r.Get(), r.Set());
        // No setter: a script changes the size by writing or through the members of a memory
        // stream.
        c->AddProperty(QStringLiteral("Size"), QStringLiteral("Longint"), r.Get());
    }
    if (TfsClassVariable* c = script->AddClass(TFileStream::StaticClass(), QStringLiteral("TStream")))
        c->AddConstructor(QStringLiteral("constructor Create(Filename: String; Mode: Word)"), r.Call());
    if (TfsClassVariable* c = script->AddClass(TMemoryStream::StaticClass(), QStringLiteral("TStream"))) {
        c->AddMethod(QStringLiteral("procedure Clear"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromFile(Filename: String)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToFile(Filename: String)"), r.Call());
    }
    if (TfsClassVariable* c = script->AddClass(TComponent::StaticClass(), QStringLiteral("TPersistent"))) {
        // The owner is an argument of the constructor, and Owner below can only be read.
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), r.Call());
        c->AddProperty(QStringLiteral("Owner"), QStringLiteral("TComponent"), r.Get());
    }
    if (TfsClassVariable* c = script->AddClass(TfsXMLItem::StaticClass(), QStringLiteral("TObject"))) {
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        c->AddMethod(QStringLiteral("procedure AddItem(Item: TfsXMLItem)"), r.Call());
        c->AddMethod(QStringLiteral("procedure Clear"), r.Call());
        c->AddMethod(QStringLiteral("procedure InsertItem(Index: Integer; Item: TfsXMLItem)"), r.Call());
        c->AddMethod(QStringLiteral("function Add: TfsXMLItem"), r.Call());
        c->AddMethod(QStringLiteral("function Find(const Name: String): Integer"), r.Call());
        c->AddMethod(QStringLiteral("function FindItem(const Name: String): TfsXMLItem"), r.Call());
        c->AddMethod(QStringLiteral("function Root: TfsXMLItem"), r.Call());
        // A plain 32-bit number to the script. GetProp narrows the stored value to fit.
        c->AddProperty(QStringLiteral("Data"), QStringLiteral("Integer"), r.Get(), r.Set());
        c->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), r.Get());
        // Read only as in TCollection. Items are placed with AddItem and InsertItem, which keep an
        // item from being put below itself.
        c->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TfsXMLItem"), r.Call(),
                              true);
        c->AddIndexProperty(QStringLiteral("Prop"), QStringLiteral("String"), QStringLiteral("String"), r.Call());
        c->AddProperty(QStringLiteral("Name"), QStringLiteral("String"), r.Get(), r.Set());
        // Has no setter for the same reason: an item moves in the tree only through the checked
        // methods.
        c->AddProperty(QStringLiteral("Parent"), QStringLiteral("TfsXMLItem"), r.Get());
        c->AddProperty(QStringLiteral("Text"), QStringLiteral("String"), r.Get(), r.Set());
    }
    if (TfsClassVariable* c = script->AddClass(TfsXMLDocument::StaticClass(), QStringLiteral("TObject"))) {
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToFile(const FileName: String)"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromFile(const FileName: String)"), r.Call());
        // The root itself cannot be replaced by a script, but what is under it can be changed or
        // loaded anew.
        c->AddProperty(QStringLiteral("Root"), QStringLiteral("TfsXMLItem"), r.Get());
    }
}

// The class passed in is the one that declared the member, not the class of the instance, and the
// tests compare for that exact class. Otherwise the first test would catch everything. So Add on a
// TStringList arrives as TStrings, and each branch may cast to the class it tested for.
Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    if (fsIsClass<TObject>(classType))
        return CallObject(instance, methodName, caller);
    if (fsIsClass<TPersistent>(classType)) {
        if (methodName == QLatin1String("ASSIGN"))
            static_cast<TPersistent*>(instance)->Assign(fsArgObject<TPersistent>(caller, 0));
        return Variant(0);
    }
    if (fsIsClass<TCollection>(classType)) {
        auto* collection = static_cast<TCollection*>(instance);
        if (methodName == QLatin1String("CLEAR")) {
            // While the collection is still full: Clear frees the items, and after it there would
            // be nothing left to release. The items are released singly, whereas XML items are
            // released with all that is below them.
            for (int i = 0; i < collection->Count(); ++i)
                fsReleaseObject(collection->Items(i));
            collection->Clear();
        } else if (methodName == QLatin1String("ITEMS.GET"))
            return Obj(collection->Items(fsArgInteger(caller, 0)));
        return Variant(0);
    }
    if (fsIsClass<TList>(classType))
        return CallList(static_cast<TList*>(instance), methodName, caller);
    if (fsIsClass<TStrings>(classType))
        return CallStrings(instance, methodName, caller);
    if (fsIsClass<TStringList>(classType)) {
        auto* list = static_cast<TStringList*>(instance);
        if (methodName == QLatin1String("FIND")) {
            // Find fills this in, and it goes back to the script also when nothing was found, so
            // the script should look at the result first.
            int index = 0;
            const bool found = list->Find(fsArgString(caller, 0), index);
            caller->SetVParam(1, Variant(index));
            return Variant(found);
        }
        if (methodName == QLatin1String("SORT"))
            list->Sort();
        return Variant(0);
    }
    if (fsIsClass<TStream>(classType))
        return CallStream(static_cast<TStream*>(instance), methodName, caller);
    if (fsIsClass<TFileStream>(classType)) {
        if (methodName == QLatin1String("CREATE")) {
            // As with the XML document, the class must match exactly, because the code below
            // builds a TFileStream and nothing derived from it.
            const TClass named = fsConstructedClass(instance);
            if (named != TFileStream::StaticClass())
                fsCannotCreate(named);
            // The mode is declared as Word, and a larger number loses its upper bits here.
            return fsScriptMade(new TFileStream(fsArgString(caller, 0), quint16(fsArgInteger(caller, 1))));
        }
        return Variant(0);
    }
    if (fsIsClass<TMemoryStream>(classType))
        return CallMemoryStream(static_cast<TMemoryStream*>(instance), methodName, caller);
    if (fsIsClass<TComponent>(classType)) {
        if (methodName == QLatin1String("CREATE")) {
            const TClass named = fsConstructedClass(instance);
            // Derived components are allowed here, unlike file streams: the class makes the object
            // itself through CreateComponent. Classes that cannot do so are refused first.
            if (!named->CanCreateComponent())
                fsCannotCreate(named);
            // Argument 0 is the owner the new component is made with.
            return fsScriptMade(named->CreateComponent(fsArgObject<TComponent>(caller, 0)));
        }
        return Variant(0);
    }
    if (fsIsClass<TfsXMLItem>(classType))
        return CallXmlItem(instance, methodName, caller);
    if (fsIsClass<TfsXMLDocument>(classType))
        return CallXmlDocument(instance, methodName, caller);
    // Reached for a class without a branch, such as TCollectionItem, which declares no members.
    return Variant(0);
}

// Chosen by the declaring class, as in CallMethod. TObject, TPersistent and the two concrete
// stream classes have no branch because they declare no plain properties. Indexed properties do
// not come here but to CallMethod.
Variant TFunctions::GetProp(TObject* instance, TClass classType, const QString& propName)
{
    if (fsIsClass<TCollection>(classType)) {
        if (propName == QLatin1String("COUNT"))
            return Variant(static_cast<TCollection*>(instance)->Count());
    } else if (fsIsClass<TList>(classType)) {
        if (propName == QLatin1String("COUNT"))
            return Variant(static_cast<TList*>(instance)->Count());
    } else if (fsIsClass<TStrings>(classType)) {
        auto* list = static_cast<TStrings*>(instance);
        if (propName == QLatin1String("COMMATEXT"))
            return Variant(list->CommaText());
        if (propName == QLatin1String("COUNT"))
            return Variant(list->Count());
        if (propName == QLatin1String("TEXT"))
            return Variant(list->Text());
    } else if (fsIsClass<TStringList>(classType)) {
        auto* list = static_cast<TStringList*>(instance);
        // Passed as the number of the enum value, which the script reads by the order given for
        // TDuplicates in the constructor.
        if (propName == QLatin1String("DUPLICATES"))
            return Variant(int(list->Duplicates()));
        if (propName == QLatin1String("SORTED"))
            return Variant(list->Sorted());
    } else if (fsIsClass<TStream>(classType)) {
        auto* stream = static_cast<TStream*>(instance);
        if (propName == QLatin1String("POSITION"))
            return Variant(stream->Position());
        if (propName == QLatin1String("SIZE"))
            return Variant(stream->Size());
    } else if (fsIsClass<TComponent>(classType)) {
        // Handed out as an object, like the other object results, so the script can go on calling
        // members on it.
        if (propName == QLatin1String("OWNER"))
            return Obj(static_cast<TComponent*>(instance)->Owner());
    } else if (fsIsClass<TfsXMLItem>(classType)) {
        auto* item = static_cast<TfsXMLItem*>(instance);
        // Cut to 32 bits, because the property is declared as Integer.
        if (propName == QLatin1String("DATA"))
            return Variant(qint32(item->Data()));
        if (propName == QLatin1String("COUNT"))
            return Variant(item->Count());
        if (propName == QLatin1String("NAME"))
            return Variant(item->Name());
        // The top item has no parent, which is also where the walk in AddXmlItem ends.
        if (propName == QLatin1String("PARENT"))
            return Obj(item->Parent());
        if (propName == QLatin1String("TEXT"))
            return Variant(item->Text());
    } else if (fsIsClass<TfsXMLDocument>(classType)) {
        if (propName == QLatin1String("ROOT"))
            return Obj(static_cast<TfsXMLDocument*>(instance)->Root());
    }
    // Also the result for a name that no branch knows.
    return Variant(0);
}

// Has branches only for classes with a property that can be set. An unknown name is ignored
// without an error, so a setter added in the constructor needs its branch here.
void TFunctions::SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value)
{
    if (fsIsClass<TStrings>(classType)) {
        auto* list = static_cast<TStrings*>(instance);
        if (propName == QLatin1String("COMMATEXT"))
            list->SetCommaText(value.AsString());
        else if (propName == QLatin1String("TEXT"))
            list->SetText(value.AsString());
    } else if (fsIsClass<TStringList>(classType)) {
        auto* list = static_cast<TStringList*>(instance);
        if (propName == QLatin1String("DUPLICATES")) {
            const qint32 duplicates = value.AsInteger();
            // The number is checked before the cast, so a value such as -1 raises a range error
            // instead of becoming an enum value that does not exist.
            if (duplicates < dupIgnore || duplicates > dupError)
                throw ERangeError(QStringLiteral("Range check error: Duplicates %1").arg(duplicates));
            list->SetDuplicates(TDuplicates(duplicates));
        } else if (propName == QLatin1String("SORTED"))
            list->SetSorted(value.AsBoolean());
    } else if (fsIsClass<TStream>(classType)) {
        // Taken as 64 bits, so a position beyond 2 GB is not cut.
        if (propName == QLatin1String("POSITION"))
            static_cast<TStream*>(instance)->SetPosition(value.AsInt64());
    } else if (fsIsClass<TfsXMLItem>(classType)) {
        auto* item = static_cast<TfsXMLItem*>(instance);
        // Only Data, Name and Text can be changed. Count and Parent follow from the structure of
        // the tree.
        if (propName == QLatin1String("DATA"))
            item->SetData(value.AsInteger());
        else if (propName == QLatin1String("NAME"))
            item->SetName(value.AsString());
        else if (propName == QLatin1String("TEXT"))
            item->SetText(value.AsString());
    }
}

} // namespace ClassesRTTI

// Makes no TFunctions itself. It registers the function that makes one, together with the module's
// rank, and the declarations run when the module is constructed for a script.
void fsRegisterClassesModule()
{
    fsRegisterRTTIModule(&fsModuleClass<ClassesRTTI::TFunctions>, fsRankClasses);
}
