/*
 * Checks the run-time type information: property tables, access to properties by name, enumeration
 * and set texts, and the registry that creates classes by name. The classes declared here list
 * their properties in PublishProperties, giving a reader, an optional writer and rules such as a
 * default or a stored predicate. The tests then read and write through those tables and compare
 * the outcome with the C++ members behind them. TTestShape is the main subject, with an owned
 * font, a link to another shape that is cleared when its target goes, and a redeclared inherited
 * property.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Variant.h"

namespace {

// The ordinals 0, 1 and 2 index the names given in ShapeKindType, so both lists must keep the same
// order.
enum TTestShapeKind { skRectangle, skEllipse, skTriangle };
// Ordinals serve as bit positions in a set: rfDontModify is 1, rfDontSize 2 and rfDontMove 4.
enum TTestRestriction { rfDontModify, rfDontSize, rfDontMove };
using TTestRestrictions = TSet<TTestRestriction>;

// May be called repeatedly: a test below expects the record found by name to be the very one
// returned here.
const TTypeInfo* ShapeKindType()
{
    return TTypeInfo::Enumeration("TTestShapeKind", {"skRectangle", "skEllipse", "skTriangle"});
}

// Builds the set type on its element enumeration, whose names follow the order of
// TTestRestriction; bit n of a set value stands for name n.
const TTypeInfo* RestrictionsType()
{
    return TTypeInfo::Set("TTestRestrictions",
                          TTypeInfo::Enumeration("TTestRestriction",
                                                 {"rfDontModify", "rfDontSize", "rfDontMove"}));
}

// An owned sub-object.
class TTestFont : public TPersistent
{
    KILNAR_CLASS(TTestFont, TPersistent)
public:
    TTestFont() = default;
    QString name = QStringLiteral("Arial");
    int size = 10;

    // Fields are published by giving the same member pointer as reader and writer.
    static void PublishProperties(TPublisher<TTestFont>& p)
    {
        p.String("Name", &TTestFont::name, &TTestFont::name);
        // The default repeats the initial value of size. It only describes the property and sets
        // nothing, so the two have to be changed together.
        p.Integer("Size", &TTestFont::size, &TTestFont::size).Default(10);
    }
    // Copies the contents of another font. A source of a different class, or null, fails the cast
    // and is left to the inherited Assign.
    void Assign(TPersistent* source) override
    {
        if (auto* f = dynamic_cast<TTestFont*>(source)) {
            name = f->name;
            size = f->size;
            return;
        }
        TPersistent::Assign(source);
    }
};

// Base of the shape classes, with one property that goes through a getter and setter and one that
// is a bare field.
class TTestBase : public TComponent
{
    KILNAR_CLASS(TTestBase, TComponent)
public:
    explicit TTestBase(TComponent* owner) : TComponent(owner) {}

    double Left() const { return left_; }
    void SetLeft(double v) { left_ = v; }
    bool visible = true;

    static void PublishProperties(TPublisher<TTestBase>& p)
    {
        // Left is given no default, so it does not count as being at its default even when it is
        // 0.
        p.Float("Left", &TTestBase::Left, &TTestBase::SetLeft);
        p.Boolean("Visible", &TTestBase::visible, &TTestBase::visible).Default(true);
    }

private:
    double left_ = 0;
};

// Publishes nothing of its own: the list is the inherited one, base first.
class TTestPlain : public TTestBase
{
    KILNAR_CLASS(TTestPlain, TTestBase)
public:
    explicit TTestPlain(TComponent* owner) : TTestBase(owner) {}
};

// Publishes properties of many kinds so that each access route can be tried on one object.
// Together with those it inherits there are thirteen, one of them read-only.
class TTestShape : public TTestBase
{
    KILNAR_CLASS(TTestShape, TTestBase)
public:
    explicit TTestShape(TComponent* owner) : TTestBase(owner) {}
    // Withdraws the free notification held by the link target, which may outlive this shape and
    // would otherwise keep a pointer to it.
    ~TTestShape() override { SetLink(nullptr); }

    TTestShapeKind kind = skRectangle;
    TTestRestrictions restrictions;
    QChar marker = QLatin1Char('*');
    Variant value;
    TNotifyEvent OnClick;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& c) { caption_ = c; }
    // Decides whether the caption is stored: an empty one and the word auto are not, any other
    // text is.
    bool IsCaptionStored() const { return !caption_.isEmpty() && caption_ != QLatin1String("auto"); }
    TTestFont* Font() const { return font_.get(); }
    // Copies into the existing font and keeps the pointer, so the caller still owns f and earlier
    // results of Font() stay valid.
    void SetFont(TTestFont* f) { font_->Assign(f); }
    TTestShape* Link() const { return link_; }
    // Leaves the old target before registering with the new one, because after link_ is
    // overwritten the old one can no longer be reached. Null just clears the link.
    void SetLink(TTestShape* l)
    {
        if (link_)
            link_->RemoveFreeNotification(this);
        link_ = l;
        if (link_)
            link_->FreeNotification(this);
    }
    // Published without a setter, which makes the property read-only.
    int Count() const { return 3; }

    // Clears the link when its target is being removed, so that no dangling pointer remains. Other
    // components and other operations go to the inherited handling only. It relies on SetLink
    // having registered this shape with the target.
    void Notification(TComponent* c, TOperation op) override
    {
        TTestBase::Notification(c, op);
        if (op == opRemove && c == link_)
            link_ = nullptr;
    }

    // Adds to the properties inherited from TTestBase. The reader and writer may be fields or
    // methods, and a property without a writer, such as Count, can only be read.
    static void PublishProperties(TPublisher<TTestShape>& p)
    {
        using T = TTestShape;
        p.Enum("Kind", ShapeKindType(), &T::kind, &T::kind).Default(skRectangle);
        p.Set("Restrictions", RestrictionsType(), &T::restrictions, &T::restrictions)
            .Default(TTestRestrictions{});
        p.Char("Marker", &T::marker, &T::marker).Default(QLatin1Char('*'));
        // The predicate is a member function, so the answer depends on the caption of the object
        // at hand.
        p.String("Caption", &T::Caption, &T::SetCaption).Stored(&T::IsCaptionStored);
        p.Var("Value", &T::value, &T::value);
        p.Object("Font", &T::Font, &T::SetFont);
        p.Object("Link", &T::Link, &T::SetLink);
        p.Event("OnClick", "TNotifyEvent", &T::OnClick, &T::OnClick);
        p.Integer("Count", &T::Count);
        // Redeclared: a shape is hidden unless told otherwise.
        p.Boolean("Visible", &T::visible, &T::visible).Default(false);
        // Names inherited properties too, which lets Caption and Kind come before Left. A new
        // property belongs in this list and in the test that compares the order.
        p.Order({"Name", "Tag", "Caption", "Kind", "Left", "Visible", "Restrictions", "Marker",
                 "Value", "Font", "Link", "OnClick", "Count"});
    }

private:
    QString caption_;
    // Exists from construction on, so SetFont needs no null check of its own.
    std::unique_ptr<TTestFont> font_ = std::make_unique<TTestFont>();
    // Not owned; SetLink and Notification keep it either null or pointing to a live shape.
    TTestShape* link_ = nullptr;
};

// Lists the property names of a class in table order, inherited ones included.
QStringList Names(TClass c)
{
    QStringList r;
    for (const TPropInfo* p : c->Properties())
        r << p->Name;
    return r;
}

}  // namespace

TEST(TypeInfo, PropertiesComeInTheDeclaredOrder)
{
    EXPECT_EQ(Names(TTestShape::StaticClass()),
              QStringList({"Name", "Tag", "Caption", "Kind", "Left", "Visible", "Restrictions",
                           "Marker", "Value", "Font", "Link", "OnClick", "Count"}));
    // Without an order of its own a class lists its parents' properties first.
    EXPECT_EQ(Names(TTestPlain::StaticClass()), QStringList({"Name", "Tag", "Left", "Visible"}));
    EXPECT_EQ(Names(TComponent::StaticClass()), QStringList({"Name", "Tag"}));
    EXPECT_TRUE(Names(TStringList::StaticClass()).isEmpty());
}

TEST(TypeInfo, KindsAndTypeNames)
{
    TTestShape s(nullptr);
    // Each row gives the expected kind and type name. A Boolean counts as an enumeration, and a
    // C++ double is reported as Extended.
    struct Row
    {
        const char* name;
        TTypeKind kind;
        const char* type;
    } rows[] = {
        {"Name", tkString, "String"},      {"Tag", tkInteger, "Integer"},
        {"Kind", tkEnumeration, "TTestShapeKind"}, {"Left", tkFloat, "Extended"},
        {"Visible", tkEnumeration, "Boolean"},     {"Restrictions", tkSet, "TTestRestrictions"},
        {"Marker", tkChar, "Char"},        {"Value", tkVariant, "Variant"},
        {"Font", tkClass, "TTestFont"},    {"Link", tkClass, "TTestShape"},
        {"OnClick", tkMethod, "TNotifyEvent"},
    };
    for (const Row& r : rows) {
        const TPropInfo* p = GetPropInfo(&s, r.name);
        // Ends the test if the property is missing, because p is dereferenced next.
        ASSERT_TRUE(p) << r.name;
        EXPECT_EQ(p->Kind(), r.kind) << r.name;
        EXPECT_EQ(p->TypeName(), QString(r.type)) << r.name;
    }
    // Both are object properties, but only Link holds a component; the font is a plain persistent
    // object.
    EXPECT_FALSE(GetPropInfo(&s, "Font")->IsComponentReference());
    EXPECT_TRUE(GetPropInfo(&s, "Link")->IsComponentReference());
    // Names are matched without regard to case, and both spellings must give the same record, not
    // merely an equal one.
    EXPECT_EQ(GetPropInfo(&s, "kind"), GetPropInfo(&s, "KIND"));
    EXPECT_EQ(GetPropInfo(&s, "Nope"), nullptr);
    EXPECT_EQ(TTypeInfo::Find("ttestshapekind"), ShapeKindType());
}

TEST(TypeInfo, EveryKindReadsAndWritesByName)
{
    // The shapes are created with this owner and not deleted in the test, which leaves freeing
    // them to the owner.
    TComponent owner(nullptr);
    auto* s = new TTestShape(&owner);
    auto* other = new TTestShape(&owner);

    SetStrProp(s, "Name", "Shape1");
    EXPECT_EQ(s->Name(), "Shape1");
    EXPECT_EQ(GetStrProp(s, "name"), "Shape1");

    SetOrdProp(s, "Tag", -7);
    EXPECT_EQ(s->Tag(), -7);
    EXPECT_EQ(GetOrdProp(s, "Tag"), -7);

    // Identifiers are accepted in any case but come back as declared. The ordinal 1 is the
    // position of skEllipse in the enumeration.
    SetEnumProp(s, "Kind", "SKELLIPSE");
    EXPECT_EQ(s->kind, skEllipse);
    EXPECT_EQ(GetOrdProp(s, "Kind"), 1);
    EXPECT_EQ(GetEnumProp(s, "Kind"), "skEllipse");
    SetOrdProp(s, "Kind", 2);
    EXPECT_EQ(s->kind, skTriangle);

    SetEnumProp(s, "Visible", "True");
    EXPECT_TRUE(s->visible);
    SetOrdProp(s, "Visible", 0);
    EXPECT_FALSE(s->visible);
    EXPECT_EQ(GetEnumProp(s, "Visible"), "False");

    // The elements have the bits 4 and 1, hence the ordinal 5. The text comes back in the order of
    // declaration, not in the order written here.
    SetSetProp(s, "Restrictions", "[rfDontMove, rfDontModify]");
    EXPECT_TRUE(s->restrictions.Contains(rfDontMove));
    EXPECT_TRUE(s->restrictions.Contains(rfDontModify));
    EXPECT_FALSE(s->restrictions.Contains(rfDontSize));
    EXPECT_EQ(GetOrdProp(s, "Restrictions"), 5);
    EXPECT_EQ(GetSetProp(s, "Restrictions"), "rfDontModify,rfDontMove");
    EXPECT_EQ(GetSetProp(s, "Restrictions", true), "[rfDontModify,rfDontMove]");

    // A character is read and written as its code through the ordinal functions.
    SetOrdProp(s, "Marker", 'Z');
    EXPECT_EQ(s->marker, QLatin1Char('Z'));
    EXPECT_EQ(GetOrdProp(s, "Marker"), 'Z');

    SetFloatProp(s, "Left", 12.5);
    EXPECT_EQ(s->Left(), 12.5);
    EXPECT_EQ(GetFloatProp(s, "Left"), 12.5);

    SetStrProp(s, "Caption", "Привет");
    EXPECT_EQ(GetStrProp(s, "Caption"), "Привет");

    SetVariantProp(s, "Value", Variant(42));
    EXPECT_EQ(GetVariantProp(s, "Value").AsInteger(), 42);
    SetVariantProp(s, "Value", Variant::MakeNull());
    EXPECT_TRUE(VarIsNull(GetVariantProp(s, "Value")));

    // Owned sub-object: the getter hands out the object, the setter copies into it.
    TTestFont f;
    f.name = "Tahoma";
    // f is a local object, so the shape must copy it. The checks that follow show that the name
    // has arrived and that the property still hands out the shape's own font.
    SetObjectProp(s, "Font", &f);
    EXPECT_EQ(s->Font()->name, "Tahoma");
    EXPECT_EQ(GetObjectProp(s, "Font"), s->Font());
    // Dotted access goes through the sub-object's own table.
    SetOrdProp(GetObjectProp(s, "Font"), "Size", 14);
    EXPECT_EQ(s->Font()->size, 14);

    // Component reference; a value of another class is ignored.
    SetObjectProp(s, "Link", other);
    EXPECT_EQ(s->Link(), other);
    // The owner is a plain TComponent and not a TTestShape, so the link has to stay on the other
    // shape.
    SetObjectProp(s, "Link", &owner);
    EXPECT_EQ(s->Link(), other);
    SetObjectProp(s, "Link", nullptr);
    EXPECT_EQ(s->Link(), nullptr);

    int clicks = 0;
    // The handler captures clicks by reference, which is sound here because it is called only
    // within this test.
    SetMethodProp(s, "OnClick", TNotifyEvent([&](TObject* sender) {
                      EXPECT_EQ(sender, s);
                      ++clicks;
                  }));
    s->OnClick(s);
    EXPECT_EQ(clicks, 1);
    // The handler travels in a std::any, and the cast must name exactly TNotifyEvent. Calling the
    // returned handler raises the same counter, from 1 to 2.
    std::any handler = GetMethodProp(s, "OnClick");
    ASSERT_TRUE(handler.has_value());
    std::any_cast<TNotifyEvent>(handler)(s);
    EXPECT_EQ(clicks, 2);
    // An empty std::any removes the handler, and a property without one reads back as empty.
    SetMethodProp(s, "OnClick", std::any());
    EXPECT_FALSE(s->OnClick);
    EXPECT_FALSE(GetMethodProp(s, "OnClick").has_value());

    EXPECT_EQ(GetOrdProp(s, "Count"), 3);
}

TEST(TypeInfo, AccessErrors)
{
    TTestShape s(nullptr);
    // Turns an exception into class name and message, so that one comparison checks both. If
    // nothing is thrown, the result is "no error" and the comparison fails.
    auto message = [](auto f) -> QString {
        try {
            f();
        } catch (const Exception& e) {
            return e.ClassName() + ": " + e.Message();
        }
        return "no error";
    };
    EXPECT_EQ(message([&] { GetOrdProp(&s, "Nope"); }), "EPropertyError: Property Nope does not exist");
    EXPECT_EQ(message([&] { SetOrdProp(&s, "Count", 1); }), "EPropertyError: Property Count is read-only");
    // Using an accessor of the wrong kind raises an error that names the property's actual type;
    // no conversion between text and number is tried.
    EXPECT_EQ(message([&] { GetOrdProp(&s, "Caption"); }), "EPropertyConvertError: Invalid property type: String");
    EXPECT_EQ(message([&] { SetStrProp(&s, "Left", "1"); }), "EPropertyConvertError: Invalid property type: Extended");
    EXPECT_EQ(message([&] { SetEnumProp(&s, "Kind", "skNone"); }),
              "EPropertyConvertError: Invalid property element: skNone");
    // The first element is valid and the second is not. The set must still be empty at the end, so
    // nothing may be written before the whole text has been read.
    EXPECT_EQ(message([&] { SetSetProp(&s, "Restrictions", "[rfDontSize,rfBogus]"); }),
              "EPropertyConvertError: Invalid property element: rfBogus");
    // The std::any holds an int instead of a handler, and here the message gives the name of the
    // property, not of its type.
    EXPECT_EQ(message([&] { SetMethodProp(&s, "OnClick", std::any(42)); }),
              "EPropertyConvertError: Invalid property type: OnClick");
    EXPECT_EQ(s.kind, skRectangle);
    EXPECT_TRUE(s.restrictions.IsEmpty());
}

TEST(TypeInfo, DefaultsAndStoredRules)
{
    TTestShape s(nullptr);
    const TPropInfo* tag = GetPropInfo(&s, "Tag");
    const TPropInfo* visible = GetPropInfo(&s, "Visible");
    const TPropInfo* kind = GetPropInfo(&s, "Kind");
    const TPropInfo* marker = GetPropInfo(&s, "Marker");
    const TPropInfo* restrictions = GetPropInfo(&s, "Restrictions");
    const TPropInfo* left = GetPropInfo(&s, "Left");

    EXPECT_TRUE(tag->HasDefault);
    EXPECT_EQ(tag->Default, 0);
    EXPECT_TRUE(tag->IsDefaultValue(&s));
    s.SetTag(1);
    EXPECT_FALSE(tag->IsDefaultValue(&s));

    // The redeclared Visible keeps its place and carries the subclass's default.
    EXPECT_EQ(visible->Default, 0);
    // The same property has the default 1 in the sibling class, so the redeclaration must not
    // reach the table of TTestBase.
    EXPECT_EQ(GetPropInfo(TTestPlain::StaticClass(), "Visible")->Default, 1);
    // The field starts as true from TTestBase, while the shape's published default is false. A new
    // shape is therefore not at its default until the field is changed.
    EXPECT_FALSE(visible->IsDefaultValue(&s));
    s.visible = false;
    EXPECT_TRUE(visible->IsDefaultValue(&s));

    // Defaults are kept as ordinals: the enumeration value 0 and the code of the asterisk.
    EXPECT_EQ(kind->Default, skRectangle);
    EXPECT_EQ(marker->Default, '*');
    EXPECT_TRUE(restrictions->IsDefaultValue(&s));
    s.restrictions.Include(rfDontSize);
    EXPECT_FALSE(restrictions->IsDefaultValue(&s));
    EXPECT_FALSE(left->HasDefault);
    // The value is 0 here, yet without a declared default the answer must be no.
    EXPECT_FALSE(left->IsDefaultValue(&s));

    // Stored rules: a constant (Name is written by the streaming itself) and a predicate.
    EXPECT_FALSE(IsStoredProp(&s, "Name"));
    EXPECT_TRUE(IsStoredProp(&s, "Tag"));
    // The predicate is asked anew on each call: the empty caption gives no, Title gives yes, and
    // auto gives no again.
    EXPECT_FALSE(IsStoredProp(&s, "Caption"));
    s.SetCaption("Title");
    EXPECT_TRUE(IsStoredProp(&s, "Caption"));
    s.SetCaption("auto");
    EXPECT_FALSE(IsStoredProp(&s, "Caption"));

    EXPECT_TRUE(left->IsWritable());
    EXPECT_FALSE(GetPropInfo(&s, "Count")->IsWritable());
    EXPECT_TRUE(GetPropInfo(&s, "Count")->IsReadable());
}

TEST(TypeInfo, EnumerationAndSetIdentifiers)
{
    const TTypeInfo* kind = ShapeKindType();
    EXPECT_EQ(GetEnumName(kind, 0), "skRectangle");
    EXPECT_EQ(GetEnumName(kind, 2), "skTriangle");
    // An ordinal just past either end gives an empty name instead of an error.
    EXPECT_EQ(GetEnumName(kind, 3), "");
    EXPECT_EQ(GetEnumName(kind, -1), "");
    EXPECT_EQ(GetEnumValue(kind, "skellipse"), 1);
    // Only whole identifiers match; a common prefix gives -1, the answer for not found.
    EXPECT_EQ(GetEnumValue(kind, "sk"), -1);
    EXPECT_EQ(GetEnumValue(TTypeInfo::Boolean(), "TRUE"), 1);
    EXPECT_EQ(GetEnumName(TTypeInfo::Boolean(), 0), "False");

    const TTypeInfo* set = RestrictionsType();
    // The plain and the bracketed form must both read back to the same bits. The last row has 6,
    // which is 2 for rfDontSize plus 4 for rfDontMove.
    struct Row
    {
        quint32 bits;
        const char* plain;
        const char* bracketed;
    } rows[] = {{0, "", "[]"}, {1, "rfDontModify", "[rfDontModify]"}, {6, "rfDontSize,rfDontMove", "[rfDontSize,rfDontMove]"}};
    for (const Row& r : rows) {
        EXPECT_EQ(SetToString(set, r.bits), QString(r.plain));
        EXPECT_EQ(SetToString(set, r.bits, true), QString(r.bracketed));
        EXPECT_EQ(StringToSet(set, r.plain), r.bits);
        EXPECT_EQ(StringToSet(set, r.bracketed), r.bits);
    }
    EXPECT_EQ(StringToSet(set, " [ rfDontMove , rfdontsize ] "), 6u);
    // A repeated element sets its bit once more and is not added up, so the result is 4 and not 8.
    EXPECT_EQ(StringToSet(set, "rfDontMove,rfDontMove"), 4u);
}

TEST(TypeInfo, ClassesAreFoundAndCreatedByRegisteredName)
{
    // Registration has to come before the lookups, which know only registered classes and their
    // ancestors.
    RegisterClasses({TTestShape::StaticClass(), TTestPlain::StaticClass()});
    EXPECT_EQ(GetClass("ttestshape"), TTestShape::StaticClass());
    // Ancestors up to TPersistent come with it.
    EXPECT_EQ(GetClass("TTestBase"), TTestBase::StaticClass());
    EXPECT_EQ(GetClass("TPersistent"), TPersistent::StaticClass());
    // TObject lies above TPersistent, where the registration of ancestors ends.
    EXPECT_EQ(GetClass("TObject"), nullptr);
    EXPECT_EQ(GetClass("TTestUnknown"), nullptr);
    try {
        // FindClass raises an error for an unknown name, whereas GetClass returns null.
        FindClass("TTestUnknown");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), "Class TTestUnknown not found");
    }

    TComponent owner(nullptr);
    TClass c = FindClass("TTestShape");
    ASSERT_TRUE(c->CanCreateComponent());
    // The new component belongs to the owner passed in, which now counts one component.
    TComponent* made = c->CreateComponent(&owner);
    EXPECT_EQ(made->ClassName(), "TTestShape");
    EXPECT_EQ(made->ClassType(), TTestShape::StaticClass());
    EXPECT_EQ(made->Owner(), &owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_TRUE(made->Is<TTestBase>());
    EXPECT_TRUE(made->InheritsFrom(TPersistent::StaticClass()));
    EXPECT_FALSE(made->Is<TCollection>());
    // Works through a TComponent pointer because the property is looked up in the table of the
    // object's actual class.
    SetEnumProp(made, "Kind", "skTriangle");
    EXPECT_EQ(static_cast<TTestShape*>(made)->kind, skTriangle);

    // Plain classes use their plain constructor; a list made through TStrings' class record is
    // the list class asked for.
    EXPECT_FALSE(TStrings::StaticClass()->CanCreate());
    // A list has no owner, so the test itself takes charge of deleting it.
    std::unique_ptr<TObject> list(TStringList::StaticClass()->Create());
    EXPECT_EQ(list->ClassName(), "TStringList");
    EXPECT_TRUE(list->Is<TStrings>());

    // Takes out this one class; TTestShape, registered in the same call, must still be found.
    UnRegisterClass(TTestPlain::StaticClass());
    EXPECT_EQ(GetClass("TTestPlain"), nullptr);
    EXPECT_EQ(GetClass("TTestShape"), TTestShape::StaticClass());
}

// Ancestry answered by the class's ancestor table agrees with a walk up the parent chain for every
// pair of classes: itself, ancestors, descendants, siblings, cousins and no class at all.
TEST(TypeInfo, InheritsFromAgreesWithTheParentChain)
{
    const std::vector<TClass> classes = {TObject::StaticClass(),    TPersistent::StaticClass(),
                                         TComponent::StaticClass(), TTestBase::StaticClass(),
                                         TTestPlain::StaticClass(), TTestShape::StaticClass(),
                                         TTestFont::StaticClass(),  TStrings::StaticClass(),
                                         TStringList::StaticClass(), TCollection::StaticClass()};
    // The plain reference answer: it begins with the class itself, so a class inherits from
    // itself, and ends with false when there is no further parent.
    const auto walked = [](TClass c, TClass other) {
        for (; c; c = c->Parent)
            if (c == other)
                return true;
        return false;
    };
    // Compares all 100 ordered pairs, so each relation is also tried in the reverse direction.
    for (TClass c : classes) {
        EXPECT_FALSE(c->InheritsFrom(nullptr)) << qPrintable(c->ClassName);
        for (TClass other : classes)
            EXPECT_EQ(c->InheritsFrom(other), walked(c, other))
                << qPrintable(c->ClassName) << " from " << qPrintable(other->ClassName);
    }
    EXPECT_TRUE(TTestShape::StaticClass()->InheritsFrom(TObject::StaticClass()));
    EXPECT_FALSE(TTestShape::StaticClass()->InheritsFrom(TTestPlain::StaticClass()));
}

TEST(TypeInfo, ReferenceIsClearedWhenItsTargetGoes)
{
    // The shapes have different owners, so the link crosses from one owner to the other and cannot
    // depend on a shared one.
    TComponent form1(nullptr), form2(nullptr);
    auto* a = new TTestShape(&form1);
    auto* b = new TTestShape(&form2);
    // Writing the property runs SetLink, which registers a with b. Deleting b then reaches a
    // through Notification, which clears the link; without that the getter would return a pointer
    // to a deleted shape.
    SetObjectProp(a, "Link", b);
    delete b;
    EXPECT_EQ(GetObjectProp(a, "Link"), nullptr);
}
