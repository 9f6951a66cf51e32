/*
 * Evaluates and assigns script designators, the chains of links such as a variable, its member and
 * an index. Finalize gives a chain its type and picks a shortcut kind for plain variables, string
 * characters and array elements; other chains are walked link by link in DoCalc, which hands each
 * link's value to the next. Array and string helpers act as links that work on the parent record
 * or value DoCalc sets in them before the access. A chain with a LateSource is built at its first
 * read or write, through a replaceable builder. Value lists, with single entries and ranges, are
 * tested and turned into arrays at the end.
 */
#include "script/Designators.h"

#include "script/Expressions.h"
#include "script/ILParser.h"
#include "script/XmlModel.h"

#include <array>
#include <optional>

namespace {

TfsDesignatorBuilder& DesignatorBuilder()
{
    // Being local to the function, the builder is set up at the first call, so an earlier or later
    // fsSetDesignatorBuilder finds it ready.
    static TfsDesignatorBuilder builder = fsBuildLateDesignator;
    return builder;
}

// The stored values of a recursively called procedure's variables and parameters, put back when
// the inner call is done (also when it raises). Read raw: GetValue would call the host's hook.
class SavedLocals
{
public:
    explicit SavedLocals(TfsProcVariable* proc)
    {
        TfsScript* local = proc->LocalScope;
        for (int i = 0; i < local->Count(); ++i) {
            TObject* item = local->GetItem(i);
            if (!dynamic_cast<TfsVariable*>(item) && !dynamic_cast<TfsParamItem*>(item))
                continue;
            auto* record = static_cast<TfsCustomVariable*>(item);
            // A string variable keeps its text in Str, apart from Value, so both have to be saved.
            auto* text = dynamic_cast<TfsStringVariable*>(record);
            FSaved.push_back({record, record->Value, text ? text->Str : QString()});
        }
    }
    ~SavedLocals() { Restore(); }

    // May run before the destructor, when DoCalc needs the caller's values back early.
    void Restore()
    {
        for (const Saved& saved : FSaved) {
            saved.record->Value = saved.value;
            if (auto* text = dynamic_cast<TfsStringVariable*>(saved.record))
                text->Str = saved.text;
        }
        // Emptying the list makes the destructor's second Restore do nothing. Otherwise it would
        // overwrite var parameter results that DoCalc has just written into these same variables.
        FSaved.clear();
    }

private:
    struct Saved
    {
        TfsCustomVariable* record;
        Variant value;
        QString text;
    };
    std::vector<Saved> FSaved;
};

// The member of record's name and kind in the class of the object value holds, when that object
// is not of the class record belongs to and its class has one with as many parameters; else
// record, whose own check then names the mismatch.
TfsCustomVariable* MemberOfHeldClass(const TfsScript* scope, TfsCustomVariable* record, const Variant& value)
{
    // Without a host class, or with a value that can't stand for an object, there is nothing to
    // compare and the bound record stays.
    const TClass hostClass = fsMemberHostClass(record);
    if (!hostClass || !(VarIsObject(value) || VarIsOrdinal(value)))
        return record;
    const TObject* object = fsVariantToInstance(value);
    if (!object)
        return record;
    TClass held = fsUnconstructedClass(object);
    if (!held)
        held = object->ClassType();
    if (held->InheritsFrom(hostClass))
        return record;
    const TfsClassVariable* cls = fsClassRecordOf(scope, held);
    TfsCustomVariable* member = cls ? cls->Find(record->Name) : nullptr;
    // The record class must agree so that, for example, a method is not swapped for a property,
    // and the count because DoCalc assigns arguments to parameters by position.
    if (!member || member->ClassType() != record->ClassType() || member->Count() != record->Count())
        return record;
    return member;
}

} // namespace

// An empty builder brings back fsBuildLateDesignator, so the stored one is callable after this.
void fsSetDesignatorBuilder(TfsDesignatorBuilder builder)
{
    DesignatorBuilder() = builder ? std::move(builder) : TfsDesignatorBuilder(fsBuildLateDesignator);
}

namespace {

// The position in text of a script index counted from 1; ERangeError naming the index and the
// length when it is outside the text.
int CheckedIndex(const QString& text, int index)
{
    // For "abc", index 3 gives position 2, while 0 and 4 raise. An empty text has no valid index.
    if (index < 1 || index > text.size())
        throw ERangeError(QStringLiteral("String index %1 out of range (length %2)")
                              .arg(index)
                              .arg(text.size()));
    return index - 1;
}

// text with the character at the script index replaced by the first character of value's text
// (an empty value text leaves it as it is).
void PutChar(QString& text, int index, const Variant& value)
{
    // Checked before the value is looked at, so a bad index raises even when the value text is
    // empty.
    const int at = CheckedIndex(text, index);
    const QString with = value.AsString();
    if (!with.isEmpty())
        text[at] = with.at(0);
}

} // namespace

// ---- links ------------------------------------------------------------------------------------

TfsCustomExpression* TfsDesignatorItem::GetItem(int index) const
{
    return static_cast<TfsCustomExpression*>(Items(index));
}

// ---- the general designator -------------------------------------------------------------------

TfsDesignator::TfsDesignator(TfsScript* scope)
    : TfsCustomVariable(QString(), fvtVariant, QString()), MainScope(scope), Scope(scope)
{
    // The nearest scope marked as main program wins, starting with scope itself; if none is
    // marked, MainScope stays the scope passed in.
    for (TfsScript* s = scope; s; s = s->ParentScript)
        if (s->IsMainProgram) {
            MainScope = s;
            break;
        }
    if (scope && MainScope)
        scope->LateClassBinding = MainScope->LateClassBinding;
}

TfsDesignator::~TfsDesignator()
{
    // Still set only when the designator was never bound; CheckLateBinding clears it after use.
    fsFreeObject(LateSource);
}

// To be called once the links are in place, since the type comes from the last link and the kind
// from the number and sort of links.
void TfsDesignator::Finalize()
{
    const int n = Count();
    Kind = dkOther;
    if (n == 0)
        return;
    const TfsCustomVariable* last = GetItem(n - 1)->LinkRecord;
    if (!last)
        return;
    VarTyp = last->VarTyp;
    TypeName = last->TypeName;
    // A constructor call yields an object of the class named by the link before it, so the type
    // name is taken from there.
    if (VarTyp == fvtConstructor && n > 1 && GetItem(n - 2)->LinkRecord) {
        VarTyp = fvtClass;
        TypeName = GetItem(n - 2)->LinkRecord->TypeName;
    }
    ReadOnly = last->ReadOnly;

    auto* first = dynamic_cast<TfsVariable*>(GetItem(0)->LinkRecord);
    if (n == 1 && first) {
        Kind = dkVariable;
        Target = first;
    } else if (n == 2 && dynamic_cast<TfsStringVariable*>(first) && GetItem(1)->Count() > 0) {
        // Needs at least one index argument, because Aux is the index expression itself here. In
        // the array kind below, Aux is the accessor record instead and IndexItem holds the
        // arguments.
        Kind = dkStringArray;
        Target = first;
        Aux = GetItem(1)->GetItem(0);
    } else if (n == 2 && first && first->VarTyp == fvtArray && first->Target) {
        Kind = dkArray;
        Target = first;
        Aux = first->Target;
        IndexItem = GetItem(1);
    }
}

void TfsDesignator::Borrow(TfsDesignator* other)
{
    // Swapping hands this designator's old links to other, which disposes of them. Aux and
    // IndexItem may point into the links taken over, so they have to be copied along with them.
    // Scope and LateSource stay this object's own.
    FItems.swap(other->FItems);
    Kind = other->Kind;
    Aux = other->Aux;
    IndexItem = other->IndexItem;
    VarTyp = other->VarTyp;
    TypeName = other->TypeName;
    ReadOnly = other->ReadOnly;
    Target = other->Target;
    BoundByValue = other->BoundByValue;
}

// Walks the links from left to right, with current as the value so far and previous as the record
// that gave it. When assigning, the links before the last are read and the last one is written.
Variant TfsDesignator::DoCalc(const Variant& value, bool assign)
{
    Variant current = Null;
    TfsCustomVariable* previous = nullptr;
    const int n = Count();
    for (int k = 0; k < n; ++k) {
        TfsDesignatorItem* link = GetItem(k);
        const bool lastLink = k == n - 1;
        if (BoundByValue && k > 0)
            if (TfsCustomVariable* member = MemberOfHeldClass(Scope, link->LinkRecord, current);
                member != link->LinkRecord) {
                // The replacement is kept in the link, so the next evaluation starts from it and
                // compares it with the object held then.
                link->LinkRecord = member;
                if (lastLink) {
                    VarTyp = member->VarTyp;
                    TypeName = member->TypeName;
                }
            }
        TfsCustomVariable* record = link->LinkRecord;

        if (auto* nested = dynamic_cast<TfsDesignator*>(record)) {
            current = nested->GetValue();
            previous = nested;
            continue;
        }

        // Taken before the arguments overwrite the parameters, and living for one pass of the
        // loop, so the values return before the next link is evaluated.
        std::optional<SavedLocals> saved;
        if (auto* proc = dynamic_cast<TfsProcVariable*>(record); proc && proc->InCall)
            saved.emplace(proc);

        // Every argument is computed before any parameter is assigned, so that an argument
        // reading a parameter of the callee (a recursive call passing n - 1) reads the caller's.
        const int params = std::min(record->Count(), link->Count());
        if (params > 0) {
            // Up to four arguments fit here without a heap allocation; longer lists use the
            // vector.
            std::array<Variant, 4> few;
            std::vector<Variant> many;
            Variant* values = few.data();
            if (params > int(few.size())) {
                many.resize(params);
                values = many.data();
            }
            for (int i = 0; i < params; ++i) {
                TfsCustomExpression* argument = link->GetItem(i);
                // A macro function receives the argument's source text and the argument is not
                // evaluated.
                values[i] = record->IsMacroFunction ? Variant(argument->Source) : argument->GetValue();
            }
            for (int i = 0; i < params; ++i)
                record->GetParam(i)->SetValue(values[i]);
        }

        if (auto* helper = dynamic_cast<TfsCustomHelper*>(record)) {
            // Must precede the access below: array helpers reach their array through ParentRecord,
            // string helpers read ParentValue and store through ParentRecord.
            helper->ParentRecord = previous;
            helper->ParentValue = current;
            helper->Scope = Scope;
        }
        previous = record;

        if (assign && lastLink) {
            record->SetValue(value);
        } else {
            // The next link needs the value of an inner one, so only the last link passes on the
            // caller's wish.
            record->ResultWanted = lastLink ? ResultWanted : true;
            current = record->GetValue();
        }

        // Var parameters go back to their arguments once the callee's own values are restored:
        // the argument may be a local of the same procedure (a recursive call).
        bool anyVarParam = false;
        for (int i = 0; i < params && !anyVarParam; ++i)
            anyVarParam = record->GetParam(i)->VarParam;
        if (!anyVarParam)
            continue;
        // Collected before Restore, which puts the caller's values back into these same
        // parameters.
        std::vector<std::pair<int, Variant>> results;
        for (int i = 0; i < params; ++i)
            if (record->GetParam(i)->VarParam)
                results.emplace_back(i, record->GetParam(i)->Value);
        if (saved)
            saved->Restore();
        for (const auto& [i, result] : results)
            link->GetItem(i)->SetValue(result);
    }
    return current;
}

void TfsDesignator::CheckLateBinding()
{
    if (!LateSource)
        return;
    const TfsDesignatorBuilder& builder = DesignatorBuilder();
    if (!builder)
        throw Exception(QStringLiteral("No script parser is installed"));
    // If the builder raises, LateSource is still set and the next access tries again.
    std::unique_ptr<TfsDesignator> built(builder(Scope, LateSource));
    Borrow(built.get());
    built.reset();
    fsFreeObject(LateSource);
    LateSource = nullptr;
}

Variant TfsDesignator::GetValue()
{
    CheckLateBinding();
    return DoCalc(Null, false);
}

void TfsDesignator::SetValue(const Variant& value)
{
    CheckLateBinding();
    DoCalc(value, true);
}

// ---- shortcut kinds ---------------------------------------------------------------------------

Variant TfsStringDesignator::GetValue()
{
    const QString& text = static_cast<TfsStringVariable*>(Target)->Str;
    return Variant(QString(text.at(CheckedIndex(text, Aux->GetValue().AsInteger()))));
}

void TfsStringDesignator::SetValue(const Variant& value)
{
    // The index is computed before the text is touched, so an index expression that raises leaves
    // the string unchanged.
    const int index = Aux->GetValue().AsInteger();
    PutChar(static_cast<TfsStringVariable*>(Target)->Str, index, value);
}

void TfsArrayDesignator::SetIndexes()
{
    auto* accessor = static_cast<TfsCustomHelper*>(Aux);
    accessor->ParentRecord = Target;
    const int n = std::min(IndexItem->Count(), accessor->Count());
    std::array<Variant, 3> indexes;
    if (n > int(indexes.size())) {
        for (int i = 0; i < n; ++i)
            accessor->GetParam(i)->SetValue(IndexItem->GetItem(i)->GetValue());
        return;
    }
    // All indexes are computed before any is stored. In a[1, a[2, 3]] the inner access uses the
    // same accessor and would replace a 1 already stored with 2.
    for (int i = 0; i < n; ++i)
        indexes[i] = IndexItem->GetItem(i)->GetValue();
    for (int i = 0; i < n; ++i)
        accessor->GetParam(i)->SetValue(indexes[i]);
}

Variant TfsArrayDesignator::GetValue()
{
    SetIndexes();
    return Aux->GetValue();
}

void TfsArrayDesignator::SetValue(const Variant& value)
{
    SetIndexes();
    Aux->SetValue(value);
}

// ---- accessors --------------------------------------------------------------------------------

TfsArrayHelper::TfsArrayHelper(const QString& name, int dimensions, TfsVarType typ,
                               const QString& typeName)
    : TfsCustomHelper(name, typ, typeName), FDimensions(dimensions)
{
    // With -1 the number of dimensions is known only from the array itself, so three parameters
    // are made, the most that Indexes accepts.
    const int count = dimensions == -1 ? 3 : dimensions;
    for (int i = 0; i < count; ++i)
        Add(new TfsParamItem(QString(), fvtInt, QStringLiteral("Integer"), dimensions == -1 && i > 0,
                             false));
}

// Gives the indexes for as many dimensions as the array has: a helper made with -1 over a
// two-dimensional array uses its first two parameters. On false, GetValue returns Null and
// SetValue does nothing.
bool TfsArrayHelper::Indexes(QList<int>& indexes) const
{
    int count = FDimensions;
    if (count == -1)
        count = ParentRecord ? VarArrayDimCount(*ParentRecord->GetPValue()) : 0;
    if (count < 1 || count > 3 || count > Count())
        return false;
    for (int i = 0; i < count; ++i)
        indexes.append(GetParam(i)->Value.AsInteger());
    return true;
}

Variant TfsArrayHelper::GetValue()
{
    QList<int> indexes;
    if (!ParentRecord || !Indexes(indexes))
        return Null;
    return ParentRecord->GetPValue()->GetElement(indexes);
}

void TfsArrayHelper::SetValue(const Variant& value)
{
    QList<int> indexes;
    if (ParentRecord && Indexes(indexes))
        ParentRecord->GetPValue()->PutElement(indexes, value);
}

TfsStringHelper::TfsStringHelper()
    : TfsCustomHelper(QStringLiteral("__StringHelper"), fvtChar, QStringLiteral("Char"))
{
    Add(new TfsParamItem(QString(), fvtInt, QStringLiteral("Integer"), false, false));
}

Variant TfsStringHelper::GetValue()
{
    const QString text = VarToStr(ParentValue);
    return Variant(QString(text.at(CheckedIndex(text, GetParam(0)->Value.AsInteger()))));
}

void TfsStringHelper::SetValue(const Variant& value)
{
    // A changed copy of the whole text is stored back in the parent: "cat" with index 1 and "b"
    // assigns "bat".
    QString text = VarToStr(ParentValue);
    PutChar(text, GetParam(0)->Value.AsInteger(), value);
    if (ParentRecord)
        ParentRecord->SetValue(Variant(text));
}

// ---- value lists ------------------------------------------------------------------------------

TfsCustomExpression* TfsSetExpression::GetItem(int index) const
{
    return static_cast<TfsCustomExpression*>(Items(index));
}

bool TfsSetExpression::Check(const Variant& value)
{
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        TfsCustomExpression* entry = GetItem(i);
        // A null entry marks a range between its neighbours. The list 1, 5..9 is held as 1, 5,
        // null, 9: 1 is compared alone, then 5 is followed by null, so the value is tested against
        // 5 to 9, both included.
        if (i == n - 1 || GetItem(i + 1)) {
            if (entry && value == entry->GetValue())
                return true;
        } else {
            TfsCustomExpression* upper = i + 2 < n ? GetItem(i + 2) : nullptr;
            if (entry && upper && value >= entry->GetValue() && value <= upper->GetValue())
                return true;
            // Together with the loop's own step this passes the null marker and the upper bound.
            i += 2;
        }
    }
    return false;
}

Variant TfsSetExpression::GetValue()
{
    const int n = Count();
    // Handled apart because the bounds below would be 0 and -1.
    if (n == 0)
        return VarArrayOf({});
    Variant result = VarArrayCreate({0, n - 1}, varVariant);
    // Range markers stay in the array as Null, so 1, 5..9 gives four elements and is not expanded.
    for (int i = 0; i < n; ++i)
        result.PutElement({i}, GetItem(i) ? GetItem(i)->GetValue() : Null);
    return result;
}
