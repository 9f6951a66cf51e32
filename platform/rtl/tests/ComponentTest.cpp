/*
 * Checks how components own, name and notify one another, and how collections keep, move and copy
 * their items. A tracked component writes its name to a shared log when it is destroyed, so the
 * order of destruction can be compared as a list, and it holds one reference that a removal notice
 * clears. A counting collection records how often it is told of a change.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/rtl/Classes.h"
#include "platform/testmain/ExceptionMessage.h"

namespace {

// Records its end and holds one reference that it drops when the target goes.
class TTracked : public TComponent
{
    KILNAR_CLASS(TTracked, TComponent)
public:
    TTracked(TComponent* owner, const QString& name, QStringList* log)
        : TComponent(owner), log_(log)
    {
        SetName(name);
    }
    // This body runs before the base destructor frees the owned components, so an owner's entry
    // precedes theirs in the log. The suffix shows that ref was still set at that moment.
    ~TTracked() override
    {
        if (log_)
            *log_ << Name() + (ref ? "(still holds a reference)" : "");
    }

    TComponent* ref = nullptr;
    // Storing the pointer and asking for the notice belong together: without FreeNotification, a
    // target under another owner could go without this object hearing of it, and ref would point
    // at freed memory.
    void Refer(TComponent* target)
    {
        ref = target;
        if (target)
            target->FreeNotification(this);
    }
    void Notification(TComponent* c, TOperation op) override
    {
        TComponent::Notification(c, op);
        if (op == opRemove && c == ref)
            ref = nullptr;
    }

private:
    QStringList* log_;
};

// Returns the message of a refused rename, or an empty string when the name was accepted.
QString RenameError(TComponent* c, const QString& name)
{
    try {
        c->SetName(name);
    } catch (const EComponentError& e) {
        return e.Message();
    }
    return QString();
}

class TItem : public TCollectionItem
{
    KILNAR_CLASS(TItem, TCollectionItem)
public:
    explicit TItem(TCollection* c) : TCollectionItem(c) {}
    QString text;
    // Copies the text alone, so the item keeps its own ID and place. A source of another class is
    // left to the base Assign.
    void Assign(TPersistent* source) override
    {
        if (auto* i = dynamic_cast<TItem*>(source)) {
            text = i->text;
            return;
        }
        TCollectionItem::Assign(source);
    }
};

class TCountingCollection : public TCollection
{
    KILNAR_CLASS(TCountingCollection, TCollection)
public:
    TCountingCollection() : TCollection(TItem::StaticClass()) {}
    int updates = 0;

protected:
    // Called by the collection after a change; the count shows whether several changes were
    // gathered into one call.
    void Update(TCollectionItem*) override { ++updates; }
};

// Gives text, # and ID in index order, such as z#2,a#0,b#1, so one comparison covers both position
// and identity.
QString Texts(const TCollection& c)
{
    QStringList r;
    for (int i = 0; i < c.Count(); ++i)
        r << c.Items<TItem>(i)->text + QLatin1Char('#') + QString::number(c.Items(i)->ID());
    return r.join(QLatin1Char(','));
}

}  // namespace

TEST(Component, OwnerFreesItsComponentsLastFirst)
{
    QStringList log;
    auto* form = new TTracked(nullptr, "Form", &log);
    new TTracked(form, "A", &log);
    auto* b = new TTracked(form, "B", &log);
    new TTracked(b, "B1", &log);
    new TTracked(form, "C", &log);
    // B1 belongs to B, so the form counts three components. B1 is freed within B's own
    // destruction, which puts it between B and A in the log.
    EXPECT_EQ(form->ComponentCount(), 3);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(form->Components(2)->Name(), "C");
    delete form;
    EXPECT_EQ(log, QStringList({"Form", "C", "B", "B1", "A"}));
}

TEST(Component, FreeingAnOwnerClearsEveryReferenceToItsComponents)
{
    QStringList log;
    auto* form = new TTracked(nullptr, "Form", &log);
    auto* early = new TTracked(form, "Early", &log);  // freed after the target
    auto* target = new TTracked(form, "Target", &log);
    auto* late = new TTracked(form, "Late", &log);    // freed before the target
    TTracked outside(nullptr, "Outside", nullptr);
    TComponent otherForm(nullptr);
    auto* elsewhere = new TTracked(&otherForm, "Elsewhere", nullptr);

    early->Refer(target);
    late->Refer(target);
    outside.Refer(target);
    elsewhere->Refer(target);
    EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));

    delete form;
    // Late goes first, while the target still exists, so its reference is still set. The target's
    // end then clears the one in Early, which is freed last and logs no suffix.
    EXPECT_EQ(log, QStringList({"Form", "Late(still holds a reference)", "Target", "Early"}));
    EXPECT_EQ(outside.ref, nullptr);
    EXPECT_EQ(elsewhere->ref, nullptr);
}

TEST(Component, DeletingOneComponentClearsReferencesAndLeavesTheOwner)
{
    TComponent form(nullptr);
    auto* target = new TTracked(&form, "Target", nullptr);
    auto* sibling = new TTracked(&form, "Sibling", nullptr);
    TTracked outside(nullptr, "Outside", nullptr);
    sibling->Refer(target);
    outside.Refer(target);
    delete target;
    EXPECT_EQ(sibling->ref, nullptr);
    EXPECT_EQ(outside.ref, nullptr);
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.FindComponent("Target"), nullptr);
}

TEST(Component, AHolderFreedFirstIsNotCalledLater)
{
    TComponent form(nullptr);
    auto* target = new TTracked(&form, "Target", nullptr);
    auto* holder = new TTracked(nullptr, "Holder", nullptr);
    holder->Refer(target);
    delete holder;  // unlinks itself from the target
    delete target;  // must not notify the freed holder (the address sanitizer run checks this)
    EXPECT_EQ(form.ComponentCount(), 0);
}

TEST(Component, RemoveFreeNotificationUnlinks)
{
    TComponent f1(nullptr), f2(nullptr);
    auto* target = new TTracked(&f1, "Target", nullptr);
    // Different owners leave the notification link as the only tie between the two, so once it is
    // removed the holder hears nothing.
    auto* holder = new TTracked(&f2, "Holder", nullptr);
    holder->Refer(target);
    target->RemoveFreeNotification(holder);
    delete target;
    EXPECT_NE(holder->ref, nullptr);  // nobody told it any more
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner)
{
    TComponent form(nullptr);
    auto* a = new TTracked(&form, "Memo1", nullptr);
    auto* b = new TTracked(&form, "", nullptr);
    struct Row
    {
        const char* name;
        const char* error;
    } rows[] = {
        {"Memo2", ""},
        {"_x9", ""},
        {"", ""},
        {"1abc", "\"1abc\" is not a valid component name"},
        {"a b", "\"a b\" is not a valid component name"},
        {"Мемо", "\"Мемо\" is not a valid component name"},
        {"memo1", "A component named memo1 already exists"},
        {"MEMO1", "A component named MEMO1 already exists"},
    };
    for (const Row& r : rows) {
        // Each row starts from a known name, so a refused rename can be seen to leave it in place.
        b->SetName("Start");
        EXPECT_EQ(RenameError(b, r.name), QString(r.error)) << r.name;
        EXPECT_EQ(b->Name(), QString(*r.error ? "Start" : r.name)) << r.name;
    }
    // A change of letter case alone is fine; unnamed components do not clash.
    EXPECT_EQ(RenameError(a, "MEMO1"), "");
    EXPECT_EQ(a->Name(), "MEMO1");
    b->SetName("");
    new TTracked(&form, "", nullptr);
    // The lookup ignores letter case, and an empty name finds nothing although two components are
    // unnamed.
    EXPECT_EQ(form.FindComponent("memo1"), a);
    EXPECT_EQ(form.FindComponent(""), nullptr);
    // Another owner may use the same name; taking such a component over is refused.
    TComponent other(nullptr);
    auto* twin = new TTracked(&other, "Memo1", nullptr);
    try {
        form.InsertComponent(twin);
        FAIL();
    } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), "A component named Memo1 already exists");
    }
    // The refusal must come before the old owner lets go, so a failed insertion leaves ownership
    // as it was. Once the name is free, the same call moves the component over.
    EXPECT_EQ(twin->Owner(), &other);
    twin->SetName("Memo7");
    form.InsertComponent(twin);
    EXPECT_EQ(twin->Owner(), &form);
    EXPECT_EQ(other.ComponentCount(), 0);
}

TEST(Component, RemovedComponentOutlivesItsFormerOwner)
{
    QStringList log;
    auto* form = new TTracked(nullptr, "Form", &log);
    auto* kept = new TTracked(form, "Kept", &log);
    // Removal passes the component to the caller: the form's end no longer frees it, so the test
    // deletes it itself.
    form->RemoveComponent(kept);
    EXPECT_EQ(kept->Owner(), nullptr);
    delete form;
    EXPECT_EQ(log, QStringList({"Form"}));
    delete kept;
}

TEST(Component, StateFlags)
{
    TComponent form(nullptr);
    auto* child = new TComponent(&form);
    // The designing and ancestor states spread from an owner to a component it already has, while
    // the loading state is switched on the child itself.
    form.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    form.SetAncestor(true);
    EXPECT_TRUE(child->ComponentState().Contains(csAncestor));
    child->Loading();
    EXPECT_TRUE(child->ComponentState().Contains(csLoading));
    child->Loaded();
    EXPECT_FALSE(child->ComponentState().Contains(csLoading));
}

TEST(Persistent, AssignWithoutAMatchRaisesTheCannotAssignError)
{
    TStringList list;
    TCountingCollection coll;
    EXPECT_EQ(MessageOf<EConvertError>([&] { list.Assign(&coll); }),
              "Cannot assign a TCountingCollection to a TStringList");
    EXPECT_EQ(MessageOf<EConvertError>([&] { list.Assign(nullptr); }), "Cannot assign a nil to a TStringList");
    EXPECT_EQ(MessageOf<EConvertError>([&] { coll.Assign(&list); }),
              "Cannot assign a TStringList to a TCountingCollection");
}

TEST(Collection, ItemsAddInsertDeleteAndKeepTheirIds)
{
    TCountingCollection c;
    EXPECT_EQ(c.ItemClass(), TItem::StaticClass());
    c.Add<TItem>()->text = "a";
    c.Add<TItem>()->text = "b";
    // Putting an item into the collection it is already in must change nothing: z stays at index
    // 0. Its ID is 2 because it is the third item created.
    c.Insert(0)->SetCollection(&c);
    c.Items<TItem>(0)->text = "z";
    EXPECT_EQ(Texts(c), "z#2,a#0,b#1");
    EXPECT_EQ(c.Items(0)->ClassName(), "TItem");
    EXPECT_EQ(c.Items(2)->Index(), 2);
    EXPECT_EQ(c.FindItemID(1), c.Items(2));
    EXPECT_EQ(c.FindItemID(7), nullptr);

    c.Delete(1);
    EXPECT_EQ(Texts(c), "z#2,b#1");
    c.Add<TItem>()->text = "c";
    EXPECT_EQ(Texts(c), "z#2,b#1,c#3");  // IDs are not reused

    // The index is the place after the move: the others close up, so z,b,c becomes b,c,z.
    c.Items(0)->SetIndex(2);
    EXPECT_EQ(Texts(c), "b#1,c#3,z#2");

    delete c.Items(1);  // an item freed on its own leaves the collection
    EXPECT_EQ(Texts(c), "b#1,z#2");

    try {
        c.Items(2);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (2)");
    }
    EXPECT_THROW(c.Delete(-1), EListError);
    EXPECT_THROW(c.Items(0)->SetIndex(5), EListError);

    TItem* moved = c.Items<TItem>(0);
    TCountingCollection other;
    // The same object changes hands and is not copied, so c loses it and other counts it.
    moved->SetCollection(&other);
    EXPECT_EQ(Texts(c), "z#2");
    EXPECT_EQ(other.Count(), 1);
    EXPECT_EQ(moved->Collection(), &other);

    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

TEST(Collection, AssignCopiesItemsAndUpdatesOnce)
{
    TCountingCollection a, b;
    a.Add<TItem>()->text = "x";
    a.Add<TItem>()->text = "y";
    b.Add<TItem>()->text = "old";
    // Add has already counted an update, so the counter restarts to measure Assign alone.
    b.updates = 0;
    b.Assign(&a);
    EXPECT_EQ(b.Count(), 2);
    EXPECT_EQ(b.Items<TItem>(0)->text, "x");
    EXPECT_EQ(b.Items<TItem>(1)->text, "y");
    EXPECT_EQ(b.updates, 1);
    // Assigning a collection to itself must not empty it first, or nothing would be left to copy.
    b.Assign(&b);
    EXPECT_EQ(b.Count(), 2);

    b.updates = 0;
    // The add and the delete stay silent until EndUpdate, which reports them as one update. The
    // later Add outside the pair reports at once, giving 2.
    b.BeginUpdate();
    b.Add();
    b.Delete(0);
    EXPECT_EQ(b.updates, 0);
    b.EndUpdate();
    EXPECT_EQ(b.updates, 1);
    b.Add();
    EXPECT_EQ(b.updates, 2);
}
