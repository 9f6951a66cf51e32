#pragma once

// Designators: every read or write of a name in a compiled program goes through a chain of links
// (a variable, a member, an index, a call). Three common shapes have shortcut classes: a plain
// variable, one character of a string variable, one element of an array variable. The element
// accessors of arrays and strings, and the value lists of case branches and set constructors, live
// here too.

#include "script/HostClasses.h"

#include <functional>

class TfsCustomExpression;
class TfsXMLItem;
class TfsDesignator;

enum TfsDesignatorKind { dkOther, dkVariable, dkStringArray, dkArray };

// Builds a designator for a scope from an intermediate-form element, for designators whose chain
// can only be bound while the program runs. An empty builder puts the engine's own back.
using TfsDesignatorBuilder = std::function<TfsDesignator*(TfsScript* scope, TfsXMLItem* source)>;
void fsSetDesignatorBuilder(TfsDesignatorBuilder builder);

// One link of a chain. Its children are the link's argument expressions, one per parameter of
// LinkRecord.
class TfsDesignatorItem : public TfsItemList
{
    KILNAR_CLASS(TfsDesignatorItem, TfsItemList)
public:
    TfsCustomExpression* GetItem(int index) const;

    // For the builder: the link's brackets have been used for an indexed property.
    bool Indexed = false;
    TfsCustomVariable* LinkRecord = nullptr;
    QString SourcePos;
};

class TfsDesignator : public TfsCustomVariable
{
    KILNAR_CLASS(TfsDesignator, TfsCustomVariable)
public:
    explicit TfsDesignator(TfsScript* scope);
    ~TfsDesignator() override;

    TfsDesignatorItem* GetItem(int index) const { return static_cast<TfsDesignatorItem*>(Items(index)); }
    // Takes the type, read-only flag and shortcut kind from the complete chain.
    void Finalize();
    // Exchanges the links with other's and copies its descriptors.
    void Borrow(TfsDesignator* other);
    // Reads the chain, or (assign) writes value through its last link.
    Variant DoCalc(const Variant& value, bool assign);
    // Builds the chain from LateSource on first use.
    void CheckLateBinding();
    Variant GetValue() override;
    void SetValue(const Variant& value) override;

    TfsDesignatorKind Kind = dkOther;
    TfsScript* MainScope;
    TfsScript* Scope;
    // dkStringArray: the index expression; dkArray: the array's element accessor.
    TfsCustomVariable* Aux = nullptr;
    // dkArray: the link holding the index expressions.
    TfsDesignatorItem* IndexItem = nullptr;
    // Owned; the element the chain is built from on first use.
    TfsXMLItem* LateSource = nullptr;
    // Some members of the chain were chosen by the class of the object a Variant held when it was
    // bound. A Variant may hold an object of another class on the next run: a member link then
    // takes the member of the same name and kind of that object's class.
    bool BoundByValue = false;
};

class TfsVariableDesignator : public TfsDesignator
{
    KILNAR_CLASS(TfsVariableDesignator, TfsDesignator)
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override { return Target->GetValue(); }
    void SetValue(const Variant& value) override { Target->SetValue(value); }
};

// One character of a string variable (Target), at the index Aux gives, counted from 1. An index
// outside the text raises ERangeError.
class TfsStringDesignator : public TfsDesignator
{
    KILNAR_CLASS(TfsStringDesignator, TfsDesignator)
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
};

// One element of an array variable (Target) through its accessor (Aux).
class TfsArrayDesignator : public TfsDesignator
{
    KILNAR_CLASS(TfsArrayDesignator, TfsDesignator)
public:
    using TfsDesignator::TfsDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;

private:
    void SetIndexes();
};

// The element accessor of arrays: works on the stored value of ParentRecord, a variant array of
// one to three dimensions. dimensions -1 gives the general accessor (three Integer indexes, the
// last two optional, as many used as the array has dimensions); n gives n required indexes.
class TfsArrayHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsArrayHelper, TfsCustomHelper)
public:
    TfsArrayHelper(const QString& name, int dimensions, TfsVarType typ, const QString& typeName);
    Variant GetValue() override;
    void SetValue(const Variant& value) override;

private:
    // The indexes, false when the count is not one to three.
    bool Indexes(QList<int>& indexes) const;
    int FDimensions;
};

// The character accessor of texts: one Integer index from 1 into ParentValue's text; a write
// puts the whole text back through ParentRecord.
class TfsStringHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsStringHelper, TfsCustomHelper)
public:
    TfsStringHelper();
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
};

// The values of a case branch or a set constructor. The children are expressions; an empty entry
// (nullptr) between two makes them the bounds of a range: 1, 3..5 is 1, 3, nullptr, 5.
class TfsSetExpression : public TfsCustomVariable
{
    KILNAR_CLASS(TfsSetExpression, TfsCustomVariable)
public:
    TfsSetExpression() : TfsCustomVariable(QString(), fvtVariant, QString()) {}
    TfsCustomExpression* GetItem(int index) const;
    bool Check(const Variant& value);
    // An array from index 0 with one element per entry, Null for an empty one.
    Variant GetValue() override;
};
