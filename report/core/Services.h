#pragma once

// The services the report core reaches only through abstract bases: its engine, the store of
// prepared pages with their outline, the preview control, and the declarations of crypter, wizard
// and designer (none of which this program implements). Operations are listed in their fixed
// order; the pure virtual ones have no base behaviour.

#include <QString>

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Extended.h"
#include "platform/rtl/List.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "report/core/Utils.h"

class TCanvas;
class TStream;
class TfrxBand;
class TfrxComponent;
class TfrxCustomExportFilter;
class TfrxCustomOutline;
class TfrxCustomPreviewPages;
class TfrxPictureView;
class TfrxReport;
class TfrxReportPage;
class TfrxXMLItem;

enum TfrxProgressType { ptRunning, ptExporting, ptPrinting };
enum TfrxAddPageAction { apWriteOver, apAdd };

// Mouse button and modifier keys of a click on a prepared page; the preview maps its toolkit's
// buttons and modifiers to these.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

// Cursor numbers of the preview's own cursors (hand, zoom glass, format painter).
constexpr TCursor crHand = 150;
constexpr TCursor crZoom = 151;
constexpr TCursor crFormat = 152;

// The engine that turns a report template into prepared pages.
class TfrxCustomEngine : public TPersistent
{
    KILNAR_CLASS(TfrxCustomEngine, TPersistent)
public:
    // The report is the root object of the template tree that the engine prepares.
    explicit TfrxCustomEngine(TfrxComponent *report);
    ~TfrxCustomEngine() override;
    static void PublishProperties(TPublisher<TfrxCustomEngine> &p);

    virtual Extended GetPageHeight() { return FPageHeight; }
    virtual void EndPage() = 0;
    // Ends every open keep-together block; the base has none.
    virtual void BreakAllKeep() {}
    virtual void NewColumn() = 0;
    virtual void NewPage() = 0;
    virtual void ShowBand(TfrxBand *band) = 0;
    virtual void ShowBand(TClass bandClass) = 0;
    virtual Extended HeaderHeight() = 0;
    virtual Extended FooterHeight() = 0;
    virtual Extended FreeSpace() = 0;
    virtual Variant GetAggregateValue(const QString &name, const QString &expression, TfrxBand *band,
                                      int flags) = 0;
    virtual bool Run() = 0;

    // Shows the band of that name; a name no object bears, or an object that is no band, shows
    // nothing (ShowBand gets nullptr).
    void ShowBandByName(const QString &name);
    // Ends the run: sets the report's Terminated flag, which the engine reads before each page,
    // row and band loop.
    void StopReport();
    // The report's EngineOptions.DoublePass (read-only).
    bool DoublePass() const;

    TfrxComponent *Report() const { return FReport; }
    TfrxCustomPreviewPages *PreviewPages() const { return FPreviewPages; }
    void SetPreviewPages(TfrxCustomPreviewPages *pages) { FPreviewPages = pages; }
    // Objects whose OnNotify hears of every band shown (not owned).
    TList *NotifyList() const { return FNotifyList.get(); }

    int CurColumn = 0;
    int CurVColumn = 0;
    Extended CurX = 0;
    Extended CurY = 0;
    bool FinalPass = false;
    Extended PageWidth = 0;
    TDateTime StartDate = 0;
    TDateTime StartTime = 0;
    int TotalPages = 0;
    bool SecondScriptCall = false;
    // Set while the engine prepares; the prepared pages then rebuild pages without their cache.
    bool IsRunning = false;
    void SetPageHeight(Extended value) { FPageHeight = value; }

private:
    TfrxComponent *FReport;
    TfrxCustomPreviewPages *FPreviewPages = nullptr;
    std::unique_ptr<TList> FNotifyList = std::make_unique<TList>();
    Extended FPageHeight = 0;
};

// The outline (table of contents) of a prepared report.
class TfrxCustomOutline : public TPersistent
{
    KILNAR_CLASS(TfrxCustomOutline, TPersistent)
public:
    explicit TfrxCustomOutline(TfrxCustomPreviewPages *pages) : FPreviewPages(pages) {}

    // Children of the current item.
    virtual int GetCount() = 0;
    virtual void AddItem(const QString &text, int top) = 0;
    virtual void LevelDown(int index) = 0;
    virtual void LevelRoot() = 0;
    virtual void LevelUp() = 0;
    virtual void GetItem(int index, QString &text, int &page, int &top) = 0;
    virtual void ShiftItems(TfrxXMLItem *from, int newTop) = 0;
    virtual TfrxXMLItem *GetCurPosition() = 0;

    TfrxCustomPreviewPages *PreviewPages() const { return FPreviewPages; }
    // The engine of the prepared pages' report.
    TfrxCustomEngine *Engine() const;

private:
    TfrxCustomPreviewPages *FPreviewPages;
};

// Makes the outline of new prepared pages. Installed by the library of prepared pages; while none
// is installed, prepared pages have no outline.
using TfrxOutlineClass = TfrxCustomOutline *(*)(TfrxCustomPreviewPages *pages);
extern TfrxOutlineClass frxOutlineClass;

// The store of prepared pages.
class TfrxCustomPreviewPages : public TObject
{
    KILNAR_CLASS(TfrxCustomPreviewPages, TObject)
public:
    virtual int GetCount() = 0;
    virtual TfrxReportPage *GetPage(int index) = 0;
    // Width and height of a page in pixels.
    virtual TfrxPoint GetPageSize(int index) = 0;
    // Stores the report and makes the outline through frxOutlineClass.
    explicit TfrxCustomPreviewPages(TfrxReport *report);
    ~TfrxCustomPreviewPages() override;
    virtual void Clear() = 0;
    virtual void Initialize() = 0;
    virtual void AddObject(TfrxComponent *object) = 0;
    virtual void AddPage(TfrxReportPage *page) = 0;
    virtual void AddSourcePage(TfrxReportPage *page) = 0;
    virtual void AddToSourcePage(TfrxComponent *object) = 0;
    virtual void BeginPass() = 0;
    virtual void ClearFirstPassPages() = 0;
    virtual void CutObjects(int position) = 0;
    // Removes the objects of the current page from the position on.
    virtual void DeleteObjects(int position) = 0;
    virtual void Finish() = 0;
    virtual void IncLogicalPageNumber() = 0;
    virtual void ResetLogicalPageNumber() = 0;
    virtual void PasteObjects(Extended x, Extended y) = 0;
    virtual void ShiftAnchors(int from, int newTop) = 0;
    virtual void AddPicture(TfrxPictureView *picture) = 0;
    virtual bool BandExists(TfrxBand *band) = 0;
    virtual int GetCurPosition() = 0;
    virtual int GetAnchorCurPosition() = 0;
    virtual Extended GetLastY(Extended columnPosition) = 0;
    virtual int GetLogicalPageNo() = 0;
    virtual int GetLogicalTotalPages() = 0;
    virtual void AddEmptyPage(int index) = 0;
    virtual void DeletePage(int index) = 0;
    virtual void ModifyPage(int index, TfrxReportPage *page) = 0;
    virtual void DrawPage(int index, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                          Extended offsetY) = 0;
    // Answers whether the point is over an object; cursor receives the cursor to show.
    virtual bool ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, Extended scale,
                            Extended offsetX, Extended offsetY, bool click, TCursor &cursor) = 0;
    virtual void AddFrom(TfrxReport *report) = 0;
    virtual void LoadFromStream(TStream *stream, bool allInOne = false) = 0;
    virtual void SaveToStream(TStream *stream) = 0;
    virtual bool LoadFromFile(const QString &fileName, bool exceptionIfNotFound = false) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual bool Print() = 0;
    virtual bool Export(TfrxCustomExportFilter *filter) = 0;
    // Anchors (named positions for hyperlinks) and the size of an endless page. The base keeps no
    // anchors: GetAnchorPage answers 1.
    virtual void AddAnchor(const QString &text) { (void)text; }
    virtual int GetAnchorPage(const QString &text) { (void)text; return 1; }
    // Width and height in pixels of the current prepared page of an endless template page.
    virtual void UpdatePageDimensions(TfrxReportPage *page, Extended width, Extended height)
    {
        (void)page; (void)width; (void)height;
    }

    TfrxReport *Report() const { return FReport; }
    TfrxCustomEngine *Engine() const { return FEngine; }
    void SetEngine(TfrxCustomEngine *engine) { FEngine = engine; }
    TfrxCustomOutline *Outline() const { return FOutline.get(); }

    // Index of the output page being filled.
    int CurrentPage = 0;
    // Index of the first output page of the current run (set by the engine).
    int RunFirstPage = 0;
    // The page the preview shows (from 1), set by the preview before printing or exporting.
    int PreviewPageNo = 1;
    TfrxAddPageAction AddPageAction = apAdd;

private:
    TfrxReport *FReport;
    TfrxCustomEngine *FEngine = nullptr;
    std::unique_ptr<TfrxCustomOutline> FOutline;
};

// The preview control a report can be bound to. The widget itself derives from this and from the
// toolkit's widget class in the preview library.
class TfrxCustomPreview : public TComponent
{
    KILNAR_CLASS(TfrxCustomPreview, TComponent)
public:
    explicit TfrxCustomPreview(TComponent *owner) : TComponent(owner) {}

    // Bound by the report (SetPreview, ShowPreparedReport): its prepared pages and itself.
    TfrxCustomPreviewPages *Pages = nullptr;
    TfrxReport *Report = nullptr;
    // The hit test may switch the control's hints on for objects that have their own.
    bool UseReportHints = true;

    virtual void Init() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void RefreshReport() = 0;
    virtual void InternalOnProgressStart(TfrxReport *report, TfrxProgressType type, int progress) = 0;
    virtual void InternalOnProgress(TfrxReport *report, TfrxProgressType type, int progress) = 0;
    virtual void InternalOnProgressStop(TfrxReport *report, TfrxProgressType type, int progress) = 0;
};

// Encrypts and decrypts report files. Declared for the interfaces that name it; this program has
// none, so frxCrypterClass stays empty.
class TfrxCustomCrypter : public TComponent
{
    KILNAR_CLASS(TfrxCustomCrypter, TComponent)
public:
    using TComponent::TComponent;
    virtual bool Decrypt(TStream *source, const QString &key) = 0;
    virtual void Crypt(TStream *dest, const QString &key) = 0;

protected:
    TStream *FStream = nullptr;
};

class TfrxCustomDesigner;

// A report wizard. Declared only; this program has none.
class TfrxCustomWizard : public TComponent
{
    KILNAR_CLASS(TfrxCustomWizard, TComponent)
public:
    using TComponent::TComponent;
    virtual QString GetDescription() const { return QString(); }
    virtual bool Execute() = 0;

protected:
    TfrxCustomDesigner *FDesigner = nullptr;
    TfrxReport *FReport = nullptr;
};

// The report designer. Declared only; this program has none, so frxDesignerClass stays empty.
class TfrxCustomDesigner : public TComponent
{
    KILNAR_CLASS(TfrxCustomDesigner, TComponent)
public:
    using TComponent::TComponent;
    virtual QStringList GetCode() = 0;
    virtual bool InsertExpression(QString &expression) = 0;
    virtual void Lock() = 0;
    virtual void ReloadPages(int index) = 0;
    virtual void ReloadReport() = 0;
    virtual void UpdateDataTree() = 0;
    virtual void UpdatePage() = 0;
    // Marks the design modified; True marks the report modified as well.
    virtual void SetModified(bool value) = 0;

protected:
    TfrxReport *FReport = nullptr;
    bool FIsPreviewDesigner = false;
    std::unique_ptr<TList> FObjects;
    std::unique_ptr<TList> FSelectedObjects;
    TfrxComponent *FPage = nullptr;
    bool FModified = false;
};

// Class slots that stay empty in this program.
extern TClass frxCrypterClass;
extern TClass frxDesignerClass;
extern TfrxCustomExportFilter *frxDotMatrixExport;
