#pragma once

// The root object class and the published type information that stands in for the compiler's:
// every class names itself and its parent once (KILNAR_CLASS) and may publish properties through a
// small builder (PublishProperties). A registry finds classes by name and creates their objects.
//
//   class TShape : public TComponent
//   {
//       KILNAR_CLASS(TShape, TComponent)
//   public:
//       explicit TShape(TComponent* owner) : TComponent(owner) {}
//       static void PublishProperties(TPublisher<TShape>& p)
//       {
//           p.Float("Left", &TShape::Left, &TShape::SetLeft);
//           p.Boolean("Visible", &TShape::visible).Default(true);
//           p.Enum("Kind", ShapeKindType(), &TShape::kind).Default(skRectangle);
//           p.Order({"Name", "Tag", "Kind", "Left", "Visible"});   // the whole list, if not base first
//       }
//       ...
//   };

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <any>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Sets.h"

class TObject;
class TComponent;
class TCollection;
class TCollectionItem;
class Variant;
class TClassInfo;
using TClass = const TClassInfo*;

// Kinds of published properties, named as the class library names them.
enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkVariant,
};

QString TypeKindName(TTypeKind kind);

// Type of a published property: its kind, its name and, by kind, the enumeration's identifiers,
// the set's element type or the property's class. Types are interned by name, so the same name
// always gives the same object.
class TTypeInfo
{
public:
    TTypeKind Kind = tkUnknown;
    QString Name;
    QStringList EnumNames;                 // tkEnumeration: identifiers by ordinal
    const TTypeInfo* CompType = nullptr;   // tkSet: the element enumeration
    TClass ClassType = nullptr;            // tkClass

    static const TTypeInfo* Integer();     // "Integer"
    static const TTypeInfo* Boolean();     // enumeration "Boolean": False, True
    static const TTypeInfo* Char();        // "Char"
    static const TTypeInfo* Extended();    // "Extended"
    static const TTypeInfo* String();      // "String"
    static const TTypeInfo* VariantType(); // "Variant"
    // A further named type of a simple kind, for example an integer "TColor" or a float "TDateTime".
    static const TTypeInfo* Named(TTypeKind kind, const QString& name);
    static const TTypeInfo* Enumeration(const QString& name, const QStringList& identifiers);
    static const TTypeInfo* Set(const QString& name, const TTypeInfo* elementType);
    static const TTypeInfo* Class(TClass classType);
    static const TTypeInfo* Method(const QString& name);
    // The type registered under a name, or nullptr.
    static const TTypeInfo* Find(const QString& name);
};

// Identifier of an ordinal of an enumeration; empty when the ordinal is out of range.
QString GetEnumName(const TTypeInfo* enumType, int value);
// Ordinal of an identifier (letter case ignored), -1 when it is none of the type's.
int GetEnumValue(const TTypeInfo* enumType, const QString& name);
// "a,c" (or "[a,c]"): the identifiers of the set bits in ordinal order.
QString SetToString(const TTypeInfo* setType, quint32 value, bool brackets = false);
// The bits of a text such as "[a, c]"; an unknown identifier raises EPropertyConvertError.
quint32 StringToSet(const TTypeInfo* setType, const QString& text);

// One published property: name, type, default and stored rule, and typed access. Ordinal kinds
// (integer, char, enumeration, set) are read and written as qint64; a char as its code, a set as its
// bits, an enumeration as its ordinal.
class TPropInfo
{
public:
    QString Name;
    bool HasDefault = false;   // ordinal kinds only, as in the library
    qint64 Default = 0;

    TTypeKind Kind() const { return kind_; }
    // The property's type; a class type is looked up on first use, so that a class may publish
    // properties of its own class.
    const TTypeInfo* Type() const;
    QString TypeName() const { return Type()->Name; }
    bool IsReadable() const;
    bool IsWritable() const;
    // The stored rule: a constant or a predicate on the object.
    bool IsStored(const TObject* instance) const;
    // tkClass whose class derives from TComponent: the property refers to a component it does not
    // own; any other tkClass property is an owned sub-object.
    bool IsComponentReference() const;
    // The value equals the declared default (ordinal kinds with a default only).
    bool IsDefaultValue(const TObject* instance) const;

    std::function<qint64(const TObject*)> GetOrd;
    std::function<void(TObject*, qint64)> SetOrd;
    std::function<double(const TObject*)> GetFloat;
    std::function<void(TObject*, double)> SetFloat;
    std::function<QString(const TObject*)> GetStr;
    std::function<void(TObject*, const QString&)> SetStr;
    std::function<TObject*(const TObject*)> GetObject;
    std::function<void(TObject*, TObject*)> SetObject;
    std::function<std::any(const TObject*)> GetMethod;
    std::function<void(TObject*, const std::any&)> SetMethod;
    std::function<void(const TObject*, Variant&)> GetVariant;
    std::function<void(TObject*, const Variant&)> SetVariant;

    bool StoredConst = true;
    std::function<bool(const TObject*)> StoredProc;

private:
    struct TypeSlot
    {
        TypeSlot() = default;
        TypeSlot(const TypeSlot& o) : type(o.type.load()) {}
        TypeSlot& operator=(const TypeSlot& o)
        {
            type.store(o.type.load());
            return *this;
        }
        mutable std::atomic<const TTypeInfo*> type{nullptr};
    };
    TTypeKind kind_ = tkUnknown;
    TypeSlot type_;
    TClass (*classOf_)() = nullptr;

    template <class T>
    friend class TPublisher;
};

template <class T>
class TPublisher;

// Class information: name, parent, creation and the complete list of published properties in the
// class's declared order.
class TClassInfo
{
public:
    QString ClassName;
    TClass Parent = nullptr;

    // Answered from the ancestor table made with the class: no walk up the parent chain.
    bool InheritsFrom(TClass other) const
    {
        if (other == this)
            return true;
        if (!other)
            return false;
        const size_t depth = other->ancestors_.size();
        return depth < ancestors_.size() && ancestors_[depth] == other;
    }
    const QList<const TPropInfo*>& Properties() const { return propList_; }
    // Letter case ignored; nullptr when the class publishes no such property.
    const TPropInfo* FindProperty(const QString& name) const;

    // The class's virtual constructors; each is missing when the class has no such constructor
    // (or is abstract). CanCreate* tell which exist.
    bool CanCreate() const { return bool(newObject_); }
    bool CanCreateComponent() const { return bool(newComponent_); }
    bool CanCreateItem() const { return bool(newItem_); }
    TObject* Create() const;                                 // plain constructor
    TComponent* CreateComponent(TComponent* owner) const;    // component classes
    TCollectionItem* CreateItem(TCollection* collection) const;  // collection items

    template <class T, class P>
    static TClassInfo For(const char* name);

    TClassInfo(TClassInfo&&) = default;
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

private:
    TClassInfo() = default;
    void Finish(QStringList order);

    std::vector<TPropInfo> props_;
    QList<const TPropInfo*> propList_;
    // The class's ancestors from the root down to its parent: an ancestor stands at the index of
    // its own depth, which is the size of its own table.
    std::vector<TClass> ancestors_;
    std::function<TObject*()> newObject_;
    std::function<TComponent*(TComponent*)> newComponent_;
    std::function<TCollectionItem*(TCollection*)> newItem_;

    static TClassInfo MakeRoot();

    template <class T>
    friend class TPublisher;
    friend class TObject;
};

// Declares the class information of a class derived from TObject; put it first in the class body.
#define KILNAR_CLASS(Class, Parent)                                                   \
public:                                                                               \
    using inherited = Parent;                                                         \
    static TClass StaticClass()                                                       \
    {                                                                                 \
        static const TClassInfo info = TClassInfo::For<Class, Parent>(#Class);        \
        return &info;                                                                 \
    }                                                                                 \
    TClass ClassType() const override { return StaticClass(); }                       \
                                                                                      \
private:

// The root of every class-library object: class identity, name and ancestry. Objects live on the
// heap and are neither copied nor moved; Assign (TPersistent) copies state.
class TObject
{
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }
    QString ClassName() const;
    bool InheritsFrom(TClass other) const { return ClassType()->InheritsFrom(other); }
    template <class T>
    bool Is() const { return InheritsFrom(T::StaticClass()); }
    // The object as a T, or nullptr: a dynamic cast's answer from the class information, at a
    // fraction of its cost where objects are typed by the thousand.
    template <class T>
    T* As() { return Is<T>() ? static_cast<T*>(this) : nullptr; }
    template <class T>
    const T* As() const { return Is<T>() ? static_cast<const T*>(this) : nullptr; }
};

// Registry of classes by name (letter case ignored). Registering a class registers its ancestors up
// to TPersistent as well; another class of a registered name raises EFilerError.
void RegisterClass(TClass classType);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass classType);
TClass GetClass(const QString& name);    // nullptr when not registered
TClass FindClass(const QString& name);   // raises EClassNotFound "Class %s not found"

// Property access by name (letter case ignored). An unknown name raises EPropertyError, a kind that
// does not fit the call EPropertyConvertError, writing a read-only property EPropertyError.
const TPropInfo* GetPropInfo(const TObject* instance, const QString& name);  // nullptr when none
const TPropInfo* GetPropInfo(TClass classType, const QString& name);
const QList<const TPropInfo*>& GetPropList(const TObject* instance);
bool IsPublishedProp(const TObject* instance, const QString& name);
TTypeKind PropType(const TObject* instance, const QString& name);
bool IsStoredProp(const TObject* instance, const QString& name);

qint64 GetOrdProp(const TObject* instance, const QString& name);
void SetOrdProp(TObject* instance, const QString& name, qint64 value);
QString GetEnumProp(const TObject* instance, const QString& name);
void SetEnumProp(TObject* instance, const QString& name, const QString& identifier);
QString GetSetProp(const TObject* instance, const QString& name, bool brackets = false);
void SetSetProp(TObject* instance, const QString& name, const QString& text);
double GetFloatProp(const TObject* instance, const QString& name);
void SetFloatProp(TObject* instance, const QString& name, double value);
QString GetStrProp(const TObject* instance, const QString& name);
void SetStrProp(TObject* instance, const QString& name, const QString& value);
TObject* GetObjectProp(const TObject* instance, const QString& name);
// A value of a class the property does not take is ignored, as the library does.
void SetObjectProp(TObject* instance, const QString& name, TObject* value);
std::any GetMethodProp(const TObject* instance, const QString& name);
void SetMethodProp(TObject* instance, const QString& name, const std::any& handler);
Variant GetVariantProp(const TObject* instance, const QString& name);
void SetVariantProp(TObject* instance, const QString& name, const Variant& value);

// The same by property information, for callers that walk GetPropList.
qint64 GetOrdProp(const TObject* instance, const TPropInfo* prop);
void SetOrdProp(TObject* instance, const TPropInfo* prop, qint64 value);
double GetFloatProp(const TObject* instance, const TPropInfo* prop);
void SetFloatProp(TObject* instance, const TPropInfo* prop, double value);
QString GetStrProp(const TObject* instance, const TPropInfo* prop);
void SetStrProp(TObject* instance, const TPropInfo* prop, const QString& value);
TObject* GetObjectProp(const TObject* instance, const TPropInfo* prop);
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value);
std::any GetMethodProp(const TObject* instance, const TPropInfo* prop);
void SetMethodProp(TObject* instance, const TPropInfo* prop, const std::any& handler);
Variant GetVariantProp(const TObject* instance, const TPropInfo* prop);
void SetVariantProp(TObject* instance, const TPropInfo* prop, const Variant& value);

namespace kilnar_typeinfo {

template <class V>
constexpr bool IsSetType = requires(V v) {
    { v.Bits() } -> std::convertible_to<quint32>;
    V::FromBits(quint32{});
};

template <class V>
qint64 ToOrd(const V& v)
{
    if constexpr (std::is_same_v<V, QChar> || std::is_same_v<V, QLatin1Char>)
        return v.unicode();
    else if constexpr (IsSetType<V>)
        return v.Bits();
    else
        return static_cast<qint64>(v);
}

template <class V>
V FromOrd(qint64 x)
{
    if constexpr (std::is_same_v<V, QChar>)
        return QChar(char16_t(x));
    else if constexpr (std::is_same_v<V, bool>)
        return x != 0;
    else if constexpr (IsSetType<V>)
        return V::FromBits(quint32(x));
    else
        return static_cast<V>(x);
}

template <class M>
struct SetterArg;
template <class C, class A>
struct SetterArg<void (C::*)(A)> { using type = std::decay_t<A>; };
template <class C, class A>
struct SetterArg<void (C::*)(A) noexcept> { using type = std::decay_t<A>; };

template <class T, class G>
decltype(auto) CallGet(const G& g, const TObject* o)
{
    T* self = const_cast<T*>(static_cast<const T*>(o));
    if constexpr (std::is_member_object_pointer_v<G>)
        return (self->*g);
    else if constexpr (std::is_member_function_pointer_v<G>)
        return (self->*g)();
    else
        return std::invoke(g, *self);
}

template <class T, class G>
using GetResult = std::decay_t<decltype(CallGet<T>(std::declval<const G&>(), nullptr))>;

// Calls a setter (member data pointer, member function pointer or callable taking T&) with a value
// made by `make` for the setter's parameter type (V when it cannot be told).
template <class T, class V, class S, class Make>
void CallSet(const S& s, TObject* o, Make make)
{
    T* self = static_cast<T*>(o);
    if constexpr (std::is_member_object_pointer_v<S>)
        self->*s = make.template operator()<V>();
    else if constexpr (std::is_member_function_pointer_v<S>)
        (self->*s)(make.template operator()<typename SetterArg<S>::type>());
    else
        std::invoke(s, *self, make.template operator()<V>());
}

}  // namespace kilnar_typeinfo

// Builder handed to a class's PublishProperties. Each call adds a property (or replaces an
// inherited one of the same name in place) and returns a handle for its default and stored rule.
// Getters and setters are member data pointers, member function pointers or callables taking the
// object; a missing setter (nullptr) makes the property read-only.
template <class T>
class TPublisher
{
public:
    class Prop
    {
    public:
        Prop(TClassInfo& info, size_t index) : info_(info), index_(index) {}
        // An ordinal: integer, enumeration value, bool, QChar or TSet.
        template <class V>
        Prop& Default(V value)
        {
            p().HasDefault = true;
            p().Default = kilnar_typeinfo::ToOrd(value);
            return *this;
        }
        Prop& NoDefault()
        {
            p().HasDefault = false;
            return *this;
        }
        Prop& Stored(bool stored)
        {
            p().StoredConst = stored;
            p().StoredProc = nullptr;
            return *this;
        }
        // A member function (bool () const) or callable taking const T&.
        template <class F>
        Prop& Stored(F rule)
        {
            p().StoredProc = [rule](const TObject* o) {
                return bool(kilnar_typeinfo::CallGet<T>(rule, o));
            };
            return *this;
        }

    private:
        TPropInfo& p() { return info_.props_[index_]; }
        TClassInfo& info_;
        size_t index_;
    };

    explicit TPublisher(TClassInfo& info) : info_(info) {}

    template <class G, class S = std::nullptr_t>
    Prop Integer(const QString& name, G get, S set = nullptr)
    {
        return Ordinal(name, TTypeInfo::Integer(), get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Integer(const QString& name, const TTypeInfo* type, G get, S set = nullptr)
    {
        return Ordinal(name, type, get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Char(const QString& name, G get, S set = nullptr)
    {
        return Ordinal(name, TTypeInfo::Char(), get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Boolean(const QString& name, G get, S set = nullptr)
    {
        return Ordinal(name, TTypeInfo::Boolean(), get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Enum(const QString& name, const TTypeInfo* type, G get, S set = nullptr)
    {
        return Ordinal(name, type, get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Set(const QString& name, const TTypeInfo* type, G get, S set = nullptr)
    {
        return Ordinal(name, type, get, set);
    }

    template <class G, class S = std::nullptr_t>
    Prop Float(const QString& name, G get, S set = nullptr)
    {
        return Float(name, TTypeInfo::Extended(), get, set);
    }
    template <class G, class S = std::nullptr_t>
    Prop Float(const QString& name, const TTypeInfo* type, G get, S set = nullptr)
    {
        TPropInfo p = Make(name, type);
        using V = kilnar_typeinfo::GetResult<T, G>;
        p.GetFloat = [get](const TObject* o) { return double(kilnar_typeinfo::CallGet<T>(get, o)); };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetFloat = [set](TObject* o, double v) {
                kilnar_typeinfo::CallSet<T, V>(set, o, [v]<class A>() { return A(v); });
            };
        return Add(std::move(p));
    }

    template <class G, class S = std::nullptr_t>
    Prop String(const QString& name, G get, S set = nullptr)
    {
        TPropInfo p = Make(name, TTypeInfo::String());
        p.GetStr = [get](const TObject* o) { return QString(kilnar_typeinfo::CallGet<T>(get, o)); };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetStr = [set](TObject* o, const QString& v) {
                kilnar_typeinfo::CallSet<T, QString>(set, o, [&v]<class A>() { return A(v); });
            };
        return Add(std::move(p));
    }

    // Variant-valued property; the getter's result and the setter's argument are Variant.
    template <class G, class S = std::nullptr_t>
    Prop Var(const QString& name, G get, S set = nullptr)
    {
        TPropInfo p = Make(name, TTypeInfo::VariantType());
        using V = kilnar_typeinfo::GetResult<T, G>;
        p.GetVariant = [get](const TObject* o, V& out) { out = kilnar_typeinfo::CallGet<T>(get, o); };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetVariant = [set](TObject* o, const V& v) {
                kilnar_typeinfo::CallSet<T, V>(set, o, [&v]<class A>() { return A(v); });
            };
        return Add(std::move(p));
    }

    // Object-valued property; its class comes from the getter's pointer type. A class derived from
    // TComponent makes it a component reference, any other an owned sub-object.
    template <class G, class S = std::nullptr_t>
    Prop Object(const QString& name, G get, S set = nullptr)
    {
        using Ptr = kilnar_typeinfo::GetResult<T, G>;
        using U = std::remove_cv_t<std::remove_pointer_t<Ptr>>;
        TPropInfo p;
        p.Name = name;
        p.kind_ = tkClass;
        p.classOf_ = &U::StaticClass;
        p.GetObject = [get](const TObject* o) -> TObject* {
            return const_cast<U*>(kilnar_typeinfo::CallGet<T>(get, o));
        };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetObject = [set](TObject* o, TObject* v) {
                U* u = static_cast<U*>(v);
                kilnar_typeinfo::CallSet<T, U*>(set, o, [u]<class A>() { return A(u); });
            };
        return Add(std::move(p));
    }

    // Event property (a handler such as std::function<void(TObject*)>); read and written as
    // std::any holding that handler type, an empty std::any clearing it.
    template <class G, class S = std::nullptr_t>
    Prop Event(const QString& name, const QString& typeName, G get, S set = nullptr)
    {
        using F = kilnar_typeinfo::GetResult<T, G>;
        TPropInfo p = Make(name, TTypeInfo::Method(typeName));
        p.GetMethod = [get](const TObject* o) -> std::any {
            const F& f = kilnar_typeinfo::CallGet<T>(get, o);
            return f ? std::any(f) : std::any();
        };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetMethod = [set, name](TObject* o, const std::any& v) {
                F f = MethodValue<F>(name, v);
                kilnar_typeinfo::CallSet<T, F>(set, o, [&f]<class A>() { return A(f); });
            };
        return Add(std::move(p));
    }

    // The complete list of published properties in this order (inherited ones included). Every
    // property must be named exactly once.
    void Order(std::initializer_list<const char*> names)
    {
        order_.clear();
        for (const char* n : names)
            order_ << QString::fromUtf8(n);
    }

    const QStringList& OrderList() const { return order_; }

private:
    template <class F>
    static F MethodValue(const QString& name, const std::any& v)
    {
        if (!v.has_value())
            return F{};
        if (const F* f = std::any_cast<F>(&v))
            return *f;
        throw EPropertyConvertError(QStringLiteral("Invalid property type: %1").arg(name));
    }

    template <class G, class S>
    Prop Ordinal(const QString& name, const TTypeInfo* type, G get, S set)
    {
        using V = kilnar_typeinfo::GetResult<T, G>;
        TPropInfo p = Make(name, type);
        p.GetOrd = [get](const TObject* o) {
            return kilnar_typeinfo::ToOrd(V(kilnar_typeinfo::CallGet<T>(get, o)));
        };
        if constexpr (!std::is_null_pointer_v<S>)
            p.SetOrd = [set](TObject* o, qint64 v) {
                kilnar_typeinfo::CallSet<T, V>(
                    set, o, [v]<class A>() { return kilnar_typeinfo::FromOrd<A>(v); });
            };
        return Add(std::move(p));
    }

    static TPropInfo Make(const QString& name, const TTypeInfo* type)
    {
        TPropInfo p;
        p.Name = name;
        p.kind_ = type->Kind;
        p.type_.type = type;
        return p;
    }

    Prop Add(TPropInfo p)
    {
        auto& props = info_.props_;
        for (size_t i = 0; i < props.size(); ++i)
            if (props[i].Name.compare(p.Name, Qt::CaseInsensitive) == 0) {
                props[i] = std::move(p);
                return Prop(info_, i);
            }
        props.push_back(std::move(p));
        return Prop(info_, props.size() - 1);
    }

    TClassInfo& info_;
    QStringList order_;
};

template <class T, class P>
TClassInfo TClassInfo::For(const char* name)
{
    TClassInfo info;
    info.ClassName = QString::fromUtf8(name);
    info.Parent = P::StaticClass();
    info.ancestors_ = info.Parent->ancestors_;
    info.ancestors_.push_back(info.Parent);
    info.props_ = info.Parent->props_;
    QStringList order;
    if constexpr (requires(TPublisher<T>& p) { T::PublishProperties(p); }) {
        TPublisher<T> publisher(info);
        T::PublishProperties(publisher);
        order = publisher.OrderList();
    }
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_constructible_v<T, TComponent*>)
            info.newComponent_ = [](TComponent* owner) -> TComponent* { return new T(owner); };
        if constexpr (std::is_constructible_v<T, TCollection*>)
            info.newItem_ = [](TCollection* c) -> TCollectionItem* { return new T(c); };
        if constexpr (std::is_default_constructible_v<T>)
            info.newObject_ = []() -> TObject* { return new T(); };
    }
    info.Finish(order);
    return info;
}
