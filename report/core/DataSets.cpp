/*
 * Keeps the row position and range logic of report datasets, forwards their events, and resolves
 * datasets by user name. Rows are walked with First, then Next until Eof says true; a count range
 * is handled here, while other ranges rely on OnCheckEOF or on overrides. A dataset enters the
 * process-wide list in its constructor and leaves it in its destructor, which also clears the
 * collection items that point at it. Look-ups start at FindDataSet, which goes either to that list
 * or to the report's own collection. One mutex guards the list and the register of live items.
 */
#include "report/core/DataSets.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/rtl/Filer.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"

namespace {

// Null before frxCreateGlobalDataSetList and after frxFreeGlobalDataSetList. A dataset made while
// it is null is not added later, so name look-ups through the list do not find it.
TfrxGlobalDataSetList *globalList = nullptr;
// Dataset items alive now, so that a dataset going away can clear the ones that point at it.
std::vector<TfrxDataSetItem *> liveItems;
// Guards both lists.
std::recursive_mutex listsLock;

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

const TTypeInfo *RangeBeginType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxRangeBegin"), {"rbFirst", "rbCurrent"});
}

const TTypeInfo *RangeEndType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxRangeEnd"), {"reLast", "reCurrent", "reCount"});
}

// ---- TfrxDialogComponent ----

TfrxDialogComponent::TfrxDialogComponent(TComponent *owner)
    : TfrxReportComponent(owner)
{
    SetWidth(28);
    SetHeight(28);
    // The style is read, reduced by one flag and stored back, so the other flags set by the base
    // class stay.
    TfrxComponentStyle style = ObjectStyle();
    style.Exclude(csPreviewVisible);
    SetObjectStyle(style);
}

void TfrxDialogComponent::Draw(TCanvas *, Extended, Extended, Extended, Extended)
{
    // Drawn only by a designer, which this program does not have.
}

void TfrxDialogComponent::DefineProperties(TFiler *filer)
{
    TfrxReportComponent::DefineProperties(filer);
    // The flag decides whether the records are written. Positions are stored as whole numbers, so
    // a Left of 10.6 comes back as 11.
    const bool ofReport = GetReport() != nullptr;
    filer->DefineProperty(
        QStringLiteral("pLeft"), [this](TReader *r) { SetLeft(Extended(r->ReadInteger())); },
        [this](TWriter *w) { w->WriteInteger(Round(Left())); }, ofReport);
    filer->DefineProperty(
        QStringLiteral("pTop"), [this](TReader *r) { SetTop(Extended(r->ReadInteger())); },
        [this](TWriter *w) { w->WriteInteger(Round(Top())); }, ofReport);
}

// ---- TfrxDataSet ----

TfrxDataSet::TfrxDataSet(TComponent *owner)
    : TfrxDialogComponent(owner)
{
    const std::lock_guard guard(listsLock);
    if (globalList)
        globalList->Add(this);
}

TfrxDataSet::~TfrxDataSet()
{
    // One hold of the lock covers both steps, so no look-up under the lock can see the dataset in
    // the list after its items were cleared, or the reverse. The items lose the pointer but keep
    // the stored name, which DataSetName then reports.
    const std::lock_guard guard(listsLock);
    if (globalList)
        globalList->Remove(this);
    for (TfrxDataSetItem *item : liveItems)
        if (item->DataSet() == this)
            item->DataSetFreed();
}

void TfrxDataSet::PublishProperties(TPublisher<TfrxDataSet> &p)
{
    using D = TfrxDataSet;
    p.String("Description", &D::Description, &D::SetDescription);
    p.Boolean("Enabled", &D::Enabled, &D::Enabled).Default(true);
    p.Enum("RangeBegin", RangeBeginType(), &D::RangeBegin, &D::RangeBegin).Default(rbFirst);
    p.Enum("RangeEnd", RangeEndType(), &D::RangeEnd, &D::RangeEnd).Default(reLast);
    p.Integer("RangeEndCount", &D::RangeEndCount, &D::RangeEndCount).Default(0);
    p.String("UserName", &D::UserName, &D::SetUserName);
    p.Event("OnCheckEOF", QStringLiteral("TfrxCheckEOFEvent"), &D::OnCheckEOF, &D::OnCheckEOF);
    p.Event("OnFirst", QStringLiteral("TNotifyEvent"), &D::OnFirst, &D::OnFirst);
    p.Event("OnNext", QStringLiteral("TNotifyEvent"), &D::OnNext, &D::OnNext);
    p.Event("OnPrior", QStringLiteral("TNotifyEvent"), &D::OnPrior, &D::OnPrior);
}

void TfrxDataSet::SetName(const QString &name)
{
    TfrxDialogComponent::SetName(name);
    if (!name.isEmpty() && (FUserName.isEmpty() || FUserName == name))
        SetUserName(name);
}

void TfrxDataSet::SetUserName(const QString &value)
{
    // Only the test trims. The value is stored with its outer blanks, and look-ups compare the
    // whole string, so they must contain the same blanks.
    if (value.trimmed().isEmpty())
        throw Exception(frxResources()->Get(QStringLiteral("prInvProp")));
    FUserName = value;
}

void TfrxDataSet::Open()
{
    if (OnOpen)
        OnOpen(this);
}

void TfrxDataSet::Close()
{
    if (OnClose)
        OnClose(this);
}

void TfrxDataSet::First()
{
    // The position is reset before the event, so the handler already sees record 0.
    RecNo = 0;
    AtEnd = false;
    if (OnFirst)
        OnFirst(this);
}

void TfrxDataSet::Next()
{
    AtEnd = false;
    ++RecNo;
    // With RangeEndCount 3 the rows are 0, 1 and 2. The third call raises RecNo to 3, puts it back
    // to 2 and sets AtEnd, so Eof turns true while RecNo still names the last row. OnNext is not
    // called for that step.
    if (RangeEnd == reCount && RecNo >= RangeEndCount) {
        RecNo = RangeEndCount - 1;
        AtEnd = true;
        return;
    }
    if (OnNext)
        OnNext(this);
}

void TfrxDataSet::Prior()
{
    --RecNo;
    if (OnPrior)
        OnPrior(this);
}

bool TfrxDataSet::Eof()
{
    // The count range gives the first answer and the handler receives it by reference, so it can
    // overturn it either way. For the other range ends the answer starts as false, and in this
    // class only OnCheckEOF can end the rows.
    bool result = RangeEnd == reCount && (RecNo >= RangeEndCount || AtEnd);
    if (OnCheckEOF)
        OnCheckEOF(this, result);
    return result;
}

int TfrxDataSet::RecordCount()
{
    // A zero also stands for a number of rows that is not known in advance, as with reLast.
    return RangeBegin == rbFirst && RangeEnd == reCount ? RangeEndCount : 0;
}

bool TfrxDataSet::HasField(const QString &fieldName)
{
    // The field list is fetched anew for each call through the virtual GetFieldList, so a
    // descendant only has to override that one.
    TStringList list;
    GetFieldList(&list);
    for (int i = 0; i < list.Count(); ++i)
        if (SameName(list.Strings(i), fieldName))
            return true;
    return false;
}

// ---- TfrxUserDataSet ----

TfrxUserDataSet::TfrxUserDataSet(TComponent *owner)
    : TfrxDataSet(owner)
{
}

void TfrxUserDataSet::PublishProperties(TPublisher<TfrxUserDataSet> &p)
{
    using D = TfrxUserDataSet;
    p.Object("Fields", &D::Fields, &D::SetFields);
    p.Event("OnGetValue", QStringLiteral("TfrxGetValueEvent"), &D::OnGetValue, &D::OnGetValue);
    p.Event("OnNewGetValue", QStringLiteral("TfrxNewGetValueEvent"), &D::OnNewGetValue, &D::OnNewGetValue);
}

Variant TfrxUserDataSet::GetValue(const QString &fieldName)
{
    // Both events work on the same variant: the second handler sees what the first one set and may
    // keep or replace it. Without handlers the value is Null.
    Variant result = Variant::MakeNull();
    if (OnGetValue)
        OnGetValue(fieldName, result);
    if (OnNewGetValue)
        OnNewGetValue(this, fieldName, result);
    return result;
}

QString TfrxUserDataSet::GetDisplayText(const QString &fieldName)
{
    QString result;
    // Unlike in GetValue, each handler starts from its own Null. With both assigned, the text of
    // the second one replaces the first, even when it leaves the value Null.
    if (OnGetValue) {
        Variant v = Variant::MakeNull();
        OnGetValue(fieldName, v);
        result = VarToStr(v);
    }
    if (OnNewGetValue) {
        Variant v = Variant::MakeNull();
        OnNewGetValue(this, fieldName, v);
        result = VarToStr(v);
    }
    return result;
}

void TfrxUserDataSet::GetFieldList(TStrings *list)
{
    list->Assign(FFields.get());
}

int TfrxUserDataSet::FieldsCount()
{
    return FFields->Count();
}

// ---- TfrxCustomDBDataSet ----

TfrxCustomDBDataSet::TfrxCustomDBDataSet(TComponent *owner)
    : TfrxDataSet(owner),
      FFields(std::make_unique<TStringList>())
{
    // A string list honours its duplicates setting only while it is sorted, so both settings
    // belong together.
    FFields->SetSorted(true);
    FFields->SetDuplicates(dupIgnore);
}

// The open and close switches and events published here are members of TfrxDataSet; the base class
// does not publish them, so they are stored from this level down.
void TfrxCustomDBDataSet::PublishProperties(TPublisher<TfrxCustomDBDataSet> &p)
{
    using D = TfrxCustomDBDataSet;
    p.Boolean("CloseDataSource", &D::CloseDataSource, &D::CloseDataSource).Default(false);
    p.Object("FieldAliases", &D::FieldAliases, &D::SetFieldAliases);
    p.Boolean("OpenDataSource", &D::OpenDataSource, &D::OpenDataSource).Default(true);
    p.Event("OnClose", QStringLiteral("TNotifyEvent"), &D::OnClose, &D::OnClose);
    p.Event("OnOpen", QStringLiteral("TNotifyEvent"), &D::OnOpen, &D::OnOpen);
}

// For the line "CUST_ID=Customer", the field "cust_id" gives "Customer". The first matching line
// wins, and a field without a line is its own alias.
QString TfrxCustomDBDataSet::GetAlias(const QString &fieldName) const
{
    for (int i = 0; i < FAliases->Count(); ++i)
        if (SameName(FAliases->Names(i), fieldName))
            return FAliases->ValueFromIndex(i);
    return fieldName;
}

// The reverse of GetAlias. When two fields share an alias, the first line decides; an unknown
// alias is returned as it came and so passes for a field name.
QString TfrxCustomDBDataSet::ConvertAlias(const QString &alias) const
{
    for (int i = 0; i < FAliases->Count(); ++i)
        if (SameName(FAliases->ValueFromIndex(i), alias))
            return FAliases->Names(i);
    return alias;
}

int TfrxCustomDBDataSet::FieldsCount()
{
    TStringList list;
    GetFieldList(&list);
    return list.Count();
}

// ---- TfrxCustomDatabase ----

TfrxCustomDatabase::TfrxCustomDatabase(TComponent *owner)
    : TfrxDialogComponent(owner)
{
}

// ---- TfrxDataSetItem, TfrxReportDataSets ----

TfrxDataSetItem::TfrxDataSetItem(TCollection *collection)
    : TCollectionItem(collection)
{
    const std::lock_guard guard(listsLock);
    liveItems.push_back(this);
}

TfrxDataSetItem::~TfrxDataSetItem()
{
    const std::lock_guard guard(listsLock);
    liveItems.erase(std::remove(liveItems.begin(), liveItems.end(), this), liveItems.end());
}

void TfrxDataSetItem::PublishProperties(TPublisher<TfrxDataSetItem> &p)
{
    using D = TfrxDataSetItem;
    p.Object("DataSet", &D::DataSet, &D::SetDataSet);
    p.String("DataSetName", &D::DataSetName, &D::SetDataSetName);
}

void TfrxDataSetItem::SetDataSet(TfrxDataSet *value)
{
    // The user name is copied beside the pointer so that a name remains once the dataset is freed.
    FDataSet = value;
    FDataSetName = value ? value->UserName() : QString();
}

QString TfrxDataSetItem::DataSetName() const
{
    // While the dataset lives its present user name is given, so a rename shows at once; the
    // stored copy serves only when there is no pointer.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TfrxDataSetItem::SetDataSetName(const QString &value)
{
    // The name is stored before the look-up, so one that cannot be resolved yet is still reported.
    // Without a report behind the collection the pointer stays as it was.
    FDataSetName = value;
    if (value.isEmpty()) {
        FDataSet = nullptr;
        return;
    }
    auto *sets = dynamic_cast<TfrxReportDataSets *>(Collection());
    TfrxComponent *report = sets ? sets->Report() : nullptr;
    if (report)
        FDataSet = FindDataSet(report, FDataSet, value);
}

TfrxReportDataSets::TfrxReportDataSets(TfrxComponent *report)
    : TCollection(TfrxDataSetItem::StaticClass()),
      FReport(report)
{
}

TfrxReportDataSets::~TfrxReportDataSets() = default;

void TfrxReportDataSets::Add(TfrxDataSet *dataSet)
{
    TCollection::Add<TfrxDataSetItem>()->SetDataSet(dataSet);
}

TfrxDataSetItem *TfrxReportDataSets::Find(TfrxDataSet *dataSet) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataSet() == dataSet)
            return Items(i);
    return nullptr;
}

TfrxDataSetItem *TfrxReportDataSets::Find(const QString &name) const
{
    // Items whose dataset is unresolved are passed over, even if their stored name matches.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataSet() && SameName(Items(i)->DataSet()->UserName(), name))
            return Items(i);
    return nullptr;
}

void TfrxReportDataSets::Delete(const QString &name)
{
    // The comparison here is exact, while Find ignores letter case. The loop ends right after the
    // first deletion, since the later items have moved down by one.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataSet() && Items(i)->DataSet()->UserName() == name) {
            TCollection::Delete(i);
            return;
        }
}

void TfrxReportDataSets::Initialize()
{
    for (int i = 0; i < Count(); ++i)
        if (TfrxDataSet *ds = Items(i)->DataSet()) {
            // The report is set first so that the dataset's Initialize can already use it.
            ds->ReportRef = FReport;
            ds->Initialize();
        }
}

void TfrxReportDataSets::Finalize()
{
    for (int i = 0; i < Count(); ++i)
        if (TfrxDataSet *ds = Items(i)->DataSet())
            ds->Finalize();
}

// ---- process-wide list and look-ups ----

void TfrxGlobalDataSetList::Lock()
{
    // The mutex is recursive: a thread that holds this lock can still create datasets or call
    // frxGetDataSetList. Each Lock needs its own Unlock.
    listsLock.lock();
}

void TfrxGlobalDataSetList::Unlock()
{
    listsLock.unlock();
}

TfrxGlobalDataSetList *frxGlobalDataSetList()
{
    return globalList;
}

void frxCreateGlobalDataSetList()
{
    const std::lock_guard guard(listsLock);
    if (!globalList)
        globalList = new TfrxGlobalDataSetList;
}

void frxFreeGlobalDataSetList()
{
    const std::lock_guard guard(listsLock);
    // Datasets still alive are not freed; their destructors find the null pointer and skip the
    // removal.
    delete globalList;
    globalList = nullptr;
}

TfrxDataSet *frxFindDataSet(TfrxDataSet *current, const QString &name, TComponent *owner)
{
    if (name.isEmpty())
        return nullptr;
    if (!owner || !globalList)
        return current;
    const std::lock_guard guard(listsLock);
    auto *ownerReport = dynamic_cast<TfrxComponent *>(owner);
    const bool ownerIsReport = ownerReport && ownerReport->IsReport();
    for (int i = 0; i < globalList->Count(); ++i) {
        TfrxDataSet *ds = globalList->Items(i);
        if (!SameName(ds->UserName(), name))
            continue;
        auto *dsReport = dynamic_cast<TfrxComponent *>(ds->Owner());
        // If two reports each own an "Orders", a search for the second one skips the first one's.
        // Datasets with no owner, or one that is not a report, pass the test, and the earliest
        // created match wins. When the searching owner is not a report, nothing is filtered.
        if (ownerIsReport && dsReport && dsReport->IsReport() && dsReport != ownerReport)
            continue;
        return ds;
    }
    return current;
}

void frxGetDataSetList(TStrings *list)
{
    list->Clear();
    // The lock ends with this function, so the attached pointers stay good only as long as the
    // datasets live; a caller that needs them longer can hold Lock around the call and their use.
    const std::lock_guard guard(listsLock);
    if (!globalList)
        return;
    for (int i = 0; i < globalList->Count(); ++i) {
        TfrxDataSet *ds = globalList->Items(i);
        if (!ds->UserName().isEmpty() && ds->Enabled)
            list->AddObject(ds->UserName(), ds);
    }
}

TfrxDataSet *FindDataSet(TfrxComponent *object, TfrxDataSet *current, const QString &name)
{
    TfrxComponent *report = object->IsReport() ? object : object->GetReport();
    auto *source = dynamic_cast<TfrxDataSetSource *>(report);
    // An object outside a report also takes this way; its null owner makes frxFindDataSet return
    // the current dataset.
    if (!report || !source || source->SearchGlobalDataSets())
        return frxFindDataSet(current, name, report);
    TfrxReportDataSets *sets = source->ReportDataSets();
    TfrxDataSetItem *item = sets ? sets->Find(name) : nullptr;
    // Here a name that is not found gives null, whereas the process-wide search falls back to the
    // current dataset.
    return item ? item->DataSet() : nullptr;
}

void frxReferDataSet(TComponent *holder, TfrxDataSet *&field, TfrxDataSet *value)
{
    if (field == value)
        return;
    // The old dataset's notice is withdrawn before the field changes, so its end no longer reaches
    // the holder on account of this field.
    if (field)
        field->RemoveFreeNotification(holder);
    field = value;
    if (field)
        field->FreeNotification(holder);
}
