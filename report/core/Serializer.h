#pragma once

// Report objects as XML and back. An object's stored published properties become the attributes
// of its element (sub-objects with dotted names, string lists as ".Text", a memo's text as "Text",
// data the object streams itself as hexadecimal "PropData"); a tree of objects becomes one document
// with one element per object, named after its class. References between objects are stored by
// name and resolved once the whole tree is read.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"

class TCollection;
class TfrxComponent;
class TfrxXMLItem;
class TMemoryStream;

// A reference read by name, resolved by FixupReferences.
struct TfrxFixupItem
{
    TPersistent *Obj = nullptr;
    const TPropInfo *PropInfo = nullptr;
    QString Value;
};

struct TfrxPropertyWrite;

// Attribute text taken apart once, for making many objects from it: applied to a new object it
// writes the same properties in the same order as XMLToObj with the text would. Each attribute
// keeps the property it reached and its decoded value for the classes it met last; objects of
// other classes have it looked up by name again. The names of the attributes read after it (each
// object's own) keep the property they reached in the same way, their values decoded each time.
class TfrxAttributeText
{
public:
    // A class name, a blank and attributes, as ReadComponentStr takes them.
    explicit TfrxAttributeText(const QString &text);
    ~TfrxAttributeText();
    TfrxAttributeText(const TfrxAttributeText &) = delete;
    TfrxAttributeText &operator=(const TfrxAttributeText &) = delete;

    const QString &Text() const { return FText; }
    // False when the text does not end after a whole attribute: followed by more text it could
    // read differently, so it is only ever read as text.
    bool Parsed() const { return FParsed; }
    // Whether an attribute of the text set a reference by name (or data read in its own way)
    // when last read, or has not been read whole yet: what such a text makes of an object
    // depends on the objects around it.
    bool RefersToObjects() const;

private:
    friend class TfrxXMLSerializer;
    struct Attribute;

    QString FText;
    QString FClassName;
    // The class name as the class table keys it, when that reads back the same: the look-up
    // then has nothing to convert.
    QString FClassKey;
    bool FParsed = false;
    // The decimal separator the kept values were decoded with.
    QChar FDecimalSeparator;
    std::vector<Attribute> FAttributes;
    // The names of the attributes read after the text (the objects' own), with where they led.
    std::vector<Attribute> FLaterNames;
    // The class FClassKey names, as found when the class registry had made FClassChanges changes.
    TClass FClass = nullptr;
    quint64 FClassChanges = 0;
    bool FClassLooked = false;

    // The entry of a name read after the text, made when new; nullptr past a few names.
    Attribute *LaterName(QStringView name);
};

// Name of an object → its ancestor's object (an inherited template), or nullptr.
using TfrxGetAncestorEvent = std::function<TPersistent *(const QString &name)>;

class TfrxXMLSerializer : public TObject
{
    KILNAR_CLASS(TfrxXMLSerializer, TObject)
public:
    // The stream stays the caller's and may be nullptr for text-only use.
    explicit TfrxXMLSerializer(TStream *stream);
    ~TfrxXMLSerializer() override;

    // The stored state as attribute text, each attribute preceded by one blank. Without an
    // ancestor, OnGetAncestor is asked by the object's name.
    QString ObjToXML(TPersistent *obj, const QString &prefix = QString(), TPersistent *ancestor = nullptr);
    // Sets the object's properties from attribute text; failures go to ErrorTexts.
    void XMLToObj(const QString &text, TPersistent *obj);

    // Writes the tree as an indented document to Stream (or into the given item).
    void WriteRootComponent(TfrxComponent *root, bool saveChildren = true, TfrxXMLItem *item = nullptr,
                            bool streaming = false);
    // Reads a tree from Stream (or from the given item) into root, resolves the references and
    // announces the end of loading to every object read.
    void ReadRootComponent(TfrxComponent *root, TfrxXMLItem *item = nullptr);

    // "<" + class name + attribute text + "/>" to Stream, UTF-8, without line break.
    void WriteComponent(TfrxComponent *obj);
    // One element from Stream (left behind it), made into an object of owner.
    TfrxComponent *ReadComponent(TComponent *owner);
    QString WriteComponentStr(TfrxComponent *obj);
    // A class name, a blank and attribute text → a new object of owner; nullptr for a blank text.
    // A class that is not a registered report object raises EClassNotFound.
    TfrxComponent *ReadComponentStr(TComponent *owner, const QString &text, bool dontFixup = false);
    // The same object as ReadComponentStr(owner, base.Text() + ' ' + text), without reading
    // base's text again.
    TfrxComponent *ReadComponentStr(TComponent *owner, TfrxAttributeText &base, const QString &text);
    // Reads a stored difference (attribute text) into obj, an object of owner that holds what
    // ReadComponentStr(owner, base, QString()) makes of its source: obj becomes what
    // ReadComponentStr(owner, base, text) makes. The names read are kept in base for the next object.
    void ReadDifference(TComponent *owner, TfrxComponent *obj, TfrxAttributeText &base, const QString &text);
    void ReadPersistentStr(TComponent *owner, TPersistent *obj, const QString &text);

    void AddFixup(TPersistent *obj, const TPropInfo *prop, const QString &value);
    // Resolves the recorded references (and those read from PropData); an unresolved reference
    // leaves its property as it was.
    void FixupReferences();
    void ClearFixups();
    // Appends copies; the caller owns them.
    void CopyFixupList(std::vector<TfrxFixupItem> &list) const;

    // Sorted, duplicates ignored.
    TStringList *ErrorTexts() const { return FErrors.get(); }
    TComponent *Owner() const { return FOwner; }
    void SetOwner(TComponent *owner) { FOwner = owner; }
    TReader *Reader() const { return FReader.get(); }
    TStream *Stream() const { return FStream; }
    const std::vector<std::unique_ptr<TfrxFixupItem>> &Fixups() const { return FFixups; }

    bool WriteDefaultValues = false;
    // Set from the document read; kept and passed on (decoding is decided per tag by the reader).
    bool LegacyFormat = true;
    TfrxGetAncestorEvent OnGetAncestor;

private:
    void ReadItem(TfrxXMLItem *item, TfrxComponent *parent, TfrxComponent *root,
                  std::vector<TfrxComponent *> &loaded);
    void WriteItem(TfrxComponent *obj, TfrxXMLItem *item, bool isRoot, bool saveChildren, bool streaming);
    // What an attribute writes into its target, decided by the target's class and the name; its
    // value decoded for that (decoding errors are raised here); then the writing itself.
    TfrxPropertyWrite ResolveProperty(TPersistent *target, QStringView name) const;
    static void DecodeValue(TfrxPropertyWrite &write, const QString &value);
    void WriteProperty(TPersistent *target, const TfrxPropertyWrite &write);
    // One attribute as XMLToObj applies it: the dotted name walks the sub-objects, then the
    // property is written; errors of the property go to ErrorTexts. With kept, the walk and the
    // write are kept there and reused while the objects met are of the same classes.
    void ApplyAttribute(TPersistent *obj, QStringView name, const QString &value,
                        TfrxAttributeText::Attribute *kept);
    // ApplyAttribute's own value of a kept name that sets the object's bounds (a plain decimal
    // number) or memo text (without references), decoded from the text where it stands. False,
    // with nothing done, for any other.
    bool ApplyOwnValue(TPersistent *obj, QStringView value, const TfrxAttributeText::Attribute &kept);
    // XMLToObj's reading; with names, the names read are kept there for the next object.
    void ReadAttributes(QStringView text, TPersistent *obj, TfrxAttributeText *names);
    // Reads base's attributes (when given), then text's, into obj as a reading of owner; the
    // object ends loading either way. Names read from text are kept in names (when given).
    void ReadInto(TComponent *owner, TfrxComponent *obj, TfrxAttributeText *base, TfrxAttributeText *names,
                  const QString &text);
    void ReadPropData(TPersistent *target, const QString &hex);
    QString MemoText(const QString &value) const;

    TStream *FStream;
    TComponent *FOwner = nullptr;
    std::unique_ptr<TStringList> FErrors;
    std::vector<std::unique_ptr<TfrxFixupItem>> FFixups;
    std::unique_ptr<TReader> FReader;
    // The attribute text being read was decoded in the system ANSI page (an 8-bit writer's tag).
    bool FAnsiTag = false;
};

// The component of owner by plain name (then in the report's own owner), or through a global
// component for "form.name" and "form.middle.name". Nullptr when not found; a failing lookup
// raises EClassNotFound "Missing " + name.
TComponent *frxFindComponent(TComponent *owner, const QString &name);
// The name of a component relative to owner: plain within owner (or the report's owner),
// "form.name" for a component of a global component, empty otherwise.
QString frxGetFullName(TComponent *owner, TComponent *component);
// Clears the list and adds full name and object of every component of the class in the report
// (when owner is one) and in the global components; skip is left out.
void frxGetComponents(TComponent *owner, TClass classType, TStrings *list, TComponent *skip);

// A report collection in form records. While the report object is being written as XML: a list
// with one inner list per item holding the item's attribute text as a long string; otherwise the
// class library's collection value.
void frxWriteCollection(TCollection *collection, TWriter *writer, TfrxComponent *owner);
// Both forms; the collection value's strings get the old 7-bit decoding (character 1 followed by
// c stands for the byte c + 128).
void frxReadCollection(TCollection *collection, TReader *reader, TfrxComponent *owner);
