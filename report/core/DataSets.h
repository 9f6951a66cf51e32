#pragma once

// Row sources of reports: the non-visual object base, the dataset base with its range logic, the
// user dataset whose rows and values come from events, the database bases, a report's dataset
// collection and the process-wide list of live datasets.

#include <QString>

#include <functional>
#include <memory>

#include "platform/rtl/Collection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/ObjectTree.h"

class TfrxDataSet;
class TfrxReportDataSets;

// A non-visual object: 28 x 28 pixels, not shown in previews. Its position travels as the integer
// records "pLeft" and "pTop", written for objects of a report only.
class TfrxDialogComponent : public TfrxReportComponent
{
    KILNAR_CLASS(TfrxDialogComponent, TfrxReportComponent)
public:
    explicit TfrxDialogComponent(TComponent *owner);
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    void DefineProperties(TFiler *filer) override;
};

enum TfrxRangeBegin { rbFirst, rbCurrent };
enum TfrxRangeEnd { reLast, reCurrent, reCount };
enum TfrxFieldType { fftNumeric, fftString, fftBoolean };

const TTypeInfo *RangeBeginType();
const TTypeInfo *RangeEndType();

using TfrxNotifyEvent = std::function<void(TObject *sender)>;
using TfrxCheckEOFEvent = std::function<void(TObject *sender, bool &eof)>;
using TfrxGetValueEvent = std::function<void(const QString &varName, Variant &value)>;
using TfrxNewGetValueEvent = std::function<void(TObject *sender, const QString &varName, Variant &value)>;

// What a report answers to dataset look-ups; the report component implements it.
class TfrxDataSetSource
{
public:
    virtual ~TfrxDataSetSource() = default;
    // The engine option: look datasets up in the process-wide list rather than DataSets.
    virtual bool SearchGlobalDataSets() const = 0;
    virtual TfrxReportDataSets *ReportDataSets() = 0;
};

class TfrxDataSet : public TfrxDialogComponent
{
    KILNAR_CLASS(TfrxDataSet, TfrxDialogComponent)
public:
    explicit TfrxDataSet(TComponent *owner);
    ~TfrxDataSet() override;
    static void PublishProperties(TPublisher<TfrxDataSet> &p);

    // A new non-empty name becomes the user name when that is empty or equal to the name.
    void SetName(const QString &name) override;
    void TakeName(const QString &name) override { SetName(name); }

    virtual QString GetDisplayText(const QString &fieldName) { (void)fieldName; return QString(); }
    virtual int GetDisplayWidth(const QString &fieldName) { (void)fieldName; return 10; }
    virtual TfrxFieldType GetFieldType(const QString &fieldName) { (void)fieldName; return fftNumeric; }
    virtual Variant GetValue(const QString &fieldName) { (void)fieldName; return Variant::MakeNull(); }
    // A name that is blank after trimming raises "prInvProp" and keeps the old one.
    virtual void SetUserName(const QString &value);
    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Open();
    virtual void Close();
    virtual void First();
    virtual void Next();
    virtual void Prior();
    virtual bool Eof();
    virtual int FieldsCount() { return 0; }
    virtual bool IsBlobField(const QString &fieldName) { (void)fieldName; return false; }
    virtual int RecordCount();
    virtual void AssignBlobTo(const QString &fieldName, TObject *target) { (void)fieldName; (void)target; }
    virtual void GetFieldList(TStrings *list) { list->Clear(); }
    bool HasField(const QString &fieldName);

    bool CloseDataSource = false;
    bool Enabled = true;
    bool AtEnd = false;
    bool OpenDataSource = true;
    TfrxRangeBegin RangeBegin = rbFirst;
    TfrxRangeEnd RangeEnd = reLast;
    qint32 RangeEndCount = 0;
    TfrxComponent *ReportRef = nullptr;
    const QString &UserName() const { return FUserName; }
    TfrxCheckEOFEvent OnCheckEOF;
    TfrxNotifyEvent OnFirst, OnNext, OnPrior, OnOpen, OnClose;
    int RecNo = 0;

private:
    QString FUserName;
};

class TfrxUserDataSet : public TfrxDataSet
{
    KILNAR_CLASS(TfrxUserDataSet, TfrxDataSet)
public:
    explicit TfrxUserDataSet(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxUserDataSet> &p);

    Variant GetValue(const QString &fieldName) override;
    QString GetDisplayText(const QString &fieldName) override;
    void GetFieldList(TStrings *list) override;
    int FieldsCount() override;

    TStringList *Fields() const { return FFields.get(); }
    void SetFields(TStringList *value) { FFields->Assign(value); }
    TfrxGetValueEvent OnGetValue;
    TfrxNewGetValueEvent OnNewGetValue;

private:
    std::unique_ptr<TStringList> FFields = std::make_unique<TStringList>();
};

// Base of datasets over a database table; this program has none of its own.
class TfrxCustomDBDataSet : public TfrxDataSet
{
    KILNAR_CLASS(TfrxCustomDBDataSet, TfrxDataSet)
public:
    explicit TfrxCustomDBDataSet(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxCustomDBDataSet> &p);

    // Lines "field=alias": the alias of a field, and the field of an alias (letter case ignored).
    QString GetAlias(const QString &fieldName) const;
    QString ConvertAlias(const QString &alias) const;
    int FieldsCount() override;

    TStrings *FieldAliases() const { return FAliases.get(); }
    void SetFieldAliases(TStrings *value) { FAliases->Assign(value); }
    // Sorted, without duplicates.
    TStringList *FieldList() const { return FFields.get(); }

private:
    std::unique_ptr<TStringList> FAliases = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> FFields;
};

// Base of database connections; this program has none of its own.
class TfrxCustomDatabase : public TfrxDialogComponent
{
    KILNAR_CLASS(TfrxCustomDatabase, TfrxDialogComponent)
public:
    explicit TfrxCustomDatabase(TComponent *owner);
    virtual bool GetConnected() { return false; }
    virtual void SetConnected(bool value) { (void)value; }
    virtual QString GetDatabaseName() { return QString(); }
    virtual void SetDatabaseName(const QString &value) { (void)value; }
    virtual bool GetLoginPrompt() { return false; }
    virtual void SetLoginPrompt(bool value) { (void)value; }
    virtual void SetParams(TStrings *value) { (void)value; }
    // Connect hooks: the report's OnBeforeConnect / OnAfterDisconnect, once a report is there.
    std::function<void(TfrxCustomDatabase *, bool &)> BeforeConnect;
    std::function<void(TfrxCustomDatabase *)> AfterDisconnect;
};

// One dataset a report uses, kept by reference and by name.
class TfrxDataSetItem : public TCollectionItem
{
    KILNAR_CLASS(TfrxDataSetItem, TCollectionItem)
public:
    explicit TfrxDataSetItem(TCollection *collection);
    ~TfrxDataSetItem() override;
    static void PublishProperties(TPublisher<TfrxDataSetItem> &p);

    TfrxDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TfrxDataSet *value);
    QString DataSetName() const;
    // Resolved through the report's FindDataSet; an empty name clears the dataset.
    void SetDataSetName(const QString &value);
    // The dataset is going away.
    void DataSetFreed() { FDataSet = nullptr; }

private:
    TfrxDataSet *FDataSet = nullptr;
    QString FDataSetName;
};

class TfrxReportDataSets : public TCollection
{
    KILNAR_CLASS(TfrxReportDataSets, TCollection)
public:
    explicit TfrxReportDataSets(TfrxComponent *report = nullptr);
    ~TfrxReportDataSets() override;
    TfrxComponent *Report() const { return FReport; }
    void Add(TfrxDataSet *dataSet);
    TfrxDataSetItem *Find(TfrxDataSet *dataSet) const;
    TfrxDataSetItem *Find(const QString &name) const;
    void Delete(const QString &name);
    void Initialize();
    void Finalize();
    TfrxDataSetItem *Items(int index) const { return TCollection::Items<TfrxDataSetItem>(index); }

private:
    TfrxComponent *FReport;
};

// Every live dataset of the process, in order of creation.
// Datasets are made and freed on several threads at once (a data band's own dataset, when pages
// are rebuilt on workers): the list changes and is read under its lock.
class TfrxGlobalDataSetList : public TList
{
public:
    void Lock();
    void Unlock();
    TfrxDataSet *Items(int index) const { return Item<TfrxDataSet>(index); }
};

TfrxGlobalDataSetList *frxGlobalDataSetList();
// Made and freed with the report core (CoreUnit).
void frxCreateGlobalDataSetList();
void frxFreeGlobalDataSetList();

// The dataset of a user name (letter case ignored) that no other report owns; the current one
// when none matches or when there is no owner; none for an empty name.
TfrxDataSet *frxFindDataSet(TfrxDataSet *current, const QString &name, TComponent *owner);
// User names of the enabled, named datasets with the datasets attached.
void frxGetDataSetList(TStrings *list);
// The dataset an object of a report finds by name (SearchGlobalDataSets, else the report's list).
TfrxDataSet *FindDataSet(TfrxComponent *object, TfrxDataSet *current, const QString &name);

// Points a holder's dataset field at a dataset and asks to hear of its end (FreeNotification), so
// that the holder's Notification can forget it.
void frxReferDataSet(TComponent *holder, TfrxDataSet *&field, TfrxDataSet *value);
