#pragma once

// The base of every report object: the parent/child tree, names, geometry in pixels, the font that
// children inherit, design restrictions and the attribute text ("Diff") with which prepared pages
// record how a printed copy differs from its template object.
//
// Two structures share one lifetime. The class-library owner of an object is its report (the
// nearest object up the tree that IsReport(), found when the object is made), so names are unique
// per report without regard to case; the tree (Parent, Objects) owns the children. A parent frees
// its children, and an object that goes first leaves its parent and its owner; whichever side
// frees an object, it is freed once.
//
// Later classes (pages, the report, bands, views, memos) tell the base what they are through the
// virtual questions below (IsReport, IsPage, IsDialogPage, IsView, GetAlign, DiffAlwaysWritesTop,
// DiffWritesWidth, AllDiffAlwaysWritesPosition, StoresChildrenInForm, AsBand), so the base names no
// later class.

#include <QString>

#include <functional>
#include <memory>

#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Extended.h"
#include "platform/rtl/List.h"
#include "report/core/Utils.h"

class TCanvas;
class TfrxBand;
class TStream;
class TStrings;
class TfrxXMLSerializer;

enum TfrxRestriction { rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit };
using TfrxRestrictions = TSet<TfrxRestriction>;

enum TfrxComponentStyleItem { csContainer, csPreviewVisible, csDefaultDiff };
using TfrxComponentStyle = TSet<TfrxComponentStyleItem>;

// How a view places itself in its parent (AlignChildren).
enum TfrxAlign { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient };

const TTypeInfo *RestrictionsType();
const TTypeInfo *AlignType();

// Renaming to a name that another object of the same report bears.
KILNAR_EXCEPTION_CLASS(EDuplicateName, Exception)

// The charset report fonts start with.
constexpr TFontCharset frxCharset = DEFAULT_CHARSET;

// Stem of generated names: the class name without its first "Tfrx" and then its first "View"
// ("TfrxMemoView" gives "Memo", "TfrxMasterData" gives "MasterData").
QString frxNameBaseOf(const QString &className);

// Helpers of the attribute texts that later classes share: geometry compared within 1e-4, an
// item " name=\"value\"", and a boolean as "1" or "0".
bool frxDiffers(Extended a, Extended b);
QString frxDiffItem(const QString &name, const QString &value);
// Appends the item to an attribute text, in place.
void frxAppendDiffItem(QString &text, QLatin1StringView name, const QString &value);
QString frxDiffBool(bool value);

// to = from; nothing is done when to holds from's very text already.
inline void frxAssignString(QString &to, const QString &from)
{
    if (to.constData() != from.constData() || to.size() != from.size() || to.isNull() != from.isNull())
        to = from;
}
// Whether the fonts hold the same values.
bool frxSameFontValues(const TFont &a, const TFont &b);
// Every value of from into to, as a font made with them would hold them; to's change
// notification is not called.
void frxCopyFontValues(TFont *to, const TFont &from);

class TfrxComponent : public TComponent
{
    KILNAR_CLASS(TfrxComponent, TComponent)
public:
    // With a report object as owner, the object's owner is that object's report (none when it has
    // none) and the object becomes the last child of the given one.
    explicit TfrxComponent(TComponent *owner);
    // The design constructor: the owner constructor, then InDesigner set. A subclass's own design
    // constructor reads the flags (shape kind, diagonal line).
    TfrxComponent(TComponent *owner, quint16 flags);
    ~TfrxComponent() override;

    // ---- tree ----
    TfrxComponent *Parent() const { return FParent; }
    // Moves the object to the end of the new parent's children (or out of the tree for none).
    // A parent that is the object itself or one of its descendants raises EComponentError and
    // leaves the tree as it was.
    virtual void SetParent(TfrxComponent *parent);
    // The children in insertion order (the order of the template XML). The list belongs to the
    // object; change it only through SetParent.
    TList *Objects() const { return &FObjects; }
    TfrxComponent *Child(int index) const { return FObjects.Item<TfrxComponent>(index); }
    int ChildCount() const { return FObjects.Count(); }
    // Every descendant, depth first (each child, then its descendants); not the object itself.
    // Rebuilt by each call.
    TList *GetAllObjects();
    TList *AllObjects() const { return &FAllObjects; }
    // The first descendant of that name (letter case ignored), else nullptr.
    TfrxComponent *FindObject(const QString &name);
    virtual TList *GetContainerObjects() { return &FObjects; }
    // The object itself or its nearest ancestor that is a page (a report), else nullptr.
    TfrxComponent *GetPage() const;
    TfrxComponent *GetReport() const;
    // Children that came from an ancestor template (class-library ancestor flag) are cleared and
    // kept; all others are freed.
    virtual void Clear();

    // ---- geometry ----
    Extended Left() const { return FLeft; }
    Extended Top() const { return FTop; }
    Extended Width() const { return FWidth; }
    Extended Height() const { return FHeight; }
    // Moving is refused under InDesigner with rfDontMove, sizing with rfDontSize.
    virtual void SetLeft(Extended value);
    virtual void SetTop(Extended value);
    virtual void SetWidth(Extended value);
    virtual void SetHeight(Extended value);
    void SetBounds(Extended left, Extended top, Extended width, Extended height);
    // Position on the page: Left plus the parent's AbsLeft; an object without parent or on a
    // dialog page answers its Left.
    Extended AbsLeft() const;
    Extended AbsTop() const;
    // Places the view children by their Align: left and width neighbours, then right neighbours,
    // then centre, bottom and client.
    virtual void AlignChildren();

    // ---- font ----
    TFont *Font() const { return &FFont; }
    // Copies the font; the object no longer follows its parent's font.
    virtual void SetFont(TFont *font);
    bool ParentFont() const { return FParentFont; }
    virtual void SetParentFont(bool value);
    // The stored rule of a published Font: only a font of its own is written.
    bool IsFontStored() const { return !FParentFont; }

    // ---- state ----
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    qint32 GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(qint32 value) { FGroupIndex = value; }
    TfrxRestrictions Restrictions() const { return FRestrictions; }
    void SetRestrictions(TfrxRestrictions value) { FRestrictions = value; }
    const QString &Description() const { return FDescription; }
    void SetDescription(const QString &value) { FDescription = value; }
    TfrxComponentStyle ObjectStyle() const { return FObjectStyle; }
    void SetObjectStyle(TfrxComponentStyle value) { FObjectStyle = value; }
    // Stem of generated names; derived from the class name unless a class sets its own.
    QString NameBase() const;
    void SetNameBase(const QString &value) { FNameBase = value; }

    bool InDesigner() const { return FInDesigner; }
    void SetInDesigner(bool value) { FInDesigner = value; }
    // Set by the serializer while it builds the object from XML.
    bool IsLoading() const;
    void SetLoadingFlag(bool value) { FLoading = value; }
    bool PrintingPage() const { return FPrintingPage; }
    void SetPrintingPage(bool value) { FPrintingPage = value; }
    bool Writing() const { return FWriting; }
    void SetWriting(bool value) { FWriting = value; }
    bool FromAncestor() const { return FFromAncestor; }
    void SetFromAncestor(bool value) { FFromAncestor = value; }
    // Introduced by an ancestor template (class-library ancestor flag or FromAncestor).
    bool IsAncestor() const;

    // Kept for the prepared pages: a template object's alias, a prepared copy's template.
    const QString &SourceAlias() const { return FSourceAlias; }
    void SetSourceAlias(const QString &value) { FSourceAlias = value; }
    TfrxComponent *SourceObject() const { return FSourceObject; }
    void SetSourceObject(TfrxComponent *value) { FSourceObject = value; }
    // Bounds kept by BeforePrint: Left, Top, Width, Height in that field order.
    const TfrxRect &SavedBounds() const { return FSavedBounds; }
    void SetSavedBounds(const TfrxRect &value) { FSavedBounds = value; }
    // The band an object moved from into a vertical band.
    TfrxComponent *HomeBand() const { return FHomeBand; }
    void SetHomeBand(TfrxComponent *value) { FHomeBand = value; }

    // ---- names ----
    // A change of letter case alone is ignored; within a report, a name another object bears
    // raises EDuplicateName ("prDupl") and an object from an ancestor template cannot be renamed
    // ("clCantRen"); then the class library's identifier and owner checks apply.
    void SetName(const QString &name) override;
    // The name of the object this one was made from, so an identifier already: outside a report
    // and without an owner nothing else can bear it, and it is set without checks; elsewhere as
    // SetName sets it. A class whose SetName does more overrides this as well.
    virtual void TakeName(const QString &name);
    // NameBase followed by the smallest number that no object of the report bears.
    void CreateUniqueName();

    // ---- attribute text of prepared copies ----
    // Items " l=", " t=", " w=", " h=", " Visible=", the font items (only without ParentFont),
    // " ParentFont=", " Tag=", each only where the object differs from the template.
    QString InternalDiff(TfrxComponent *templ);
    // Font.Name, Font.Size, Font.Color, Font.Style, Font.Charset where they differ, each after
    // the prefix.
    static QString DiffFont(TFont *font, TFont *templFont, const QString &prefix);
    // The class's whole attribute text; the base answers InternalDiff.
    virtual QString Diff(TfrxComponent *templ);

    // ---- template streaming (ComponentStreaming.cpp) ----
    // Clear, then the object and its children from the template XML. The report's error list gets
    // what the serializer collected; under WorkerThreadMode an exception while reading goes into
    // the error list instead of being raised.
    virtual void LoadFromStream(TStream *stream);
    virtual void SaveToStream(TStream *stream, bool saveChildren = true, bool saveDefaultValues = false,
                              bool streaming = false);
    // From another report object: its stored state (without children) through the template XML.
    void Assign(TPersistent *source) override;
    // The same with the children.
    void AssignAll(TfrxComponent *source, bool streaming = false);
    // The whole object's attribute text (all stored properties), then InternalDiff against the
    // template when one is given.
    QString AllDiff(TfrxComponent *templ);

    // ---- what the report answers (the report component overrides these) ----
    virtual TStrings *ErrorList() { return nullptr; }
    // The serializer that is reading the report just now (collections read inside it use it).
    virtual TfrxXMLSerializer *CurrentReader() const { return nullptr; }
    virtual void SetCurrentReader(TfrxXMLSerializer *reader) { (void)reader; }
    virtual bool WorkerThreadMode() const { return false; }
    // A report derived from another template answers the ancestor's object of a name.
    virtual TPersistent *DoGetAncestor(const QString &name) { (void)name; return nullptr; }

    // ---- memo text (the memo view overrides these) ----
    virtual bool IsMemo() const { return false; }
    virtual QString GetMemoText() const { return QString(); }
    virtual void SetMemoText(const QString &text) { (void)text; }

    // ---- hooks ----
    virtual QString GetDescription() const { return ClassName(); }
    virtual void AddSourceObjects() {}
    virtual void BeforeStartReport() {}
    virtual void OnNotify(TObject *sender) { (void)sender; }
    virtual void OnPaste() {}
    virtual bool ContainerAdd() { return false; }
    virtual bool ContainerMouseDown(TObject *, int, int) { return false; }
    virtual void ContainerMouseMove(TObject *, int, int) {}
    virtual void ContainerMouseUp(TObject *, int, int) {}

    // Class-library streaming of a template kept with its owner: the owner of the children and
    // the children in Objects order (none when StoresChildrenInForm says so).
    virtual TComponent *GetChildOwner() { return this; }
    virtual void GetChildren(const std::function<void(TComponent *)> &proc, TComponent *root);

    // ---- what the object is, answered by later classes ----
    virtual bool IsReport() const { return false; }
    virtual bool IsPage() const { return false; }
    // Objects on a dialog page are placed relative to the dialog, not to the page.
    virtual bool IsDialogPage() const { return false; }
    // Views take part in AlignChildren; GetAlign is their Align.
    virtual bool IsView() const { return false; }
    virtual TfrxAlign GetAlign() const { return baNone; }
    // A band always writes " t=" in InternalDiff.
    virtual bool DiffAlwaysWritesTop() const { return false; }
    // A memo that sizes its own width never writes " w=".
    virtual bool DiffWritesWidth() const { return true; }
    // A null band's whole-object text always ends with " l=" and " t=".
    virtual bool AllDiffAlwaysWritesPosition() const { return false; }
    // A report that keeps its template out of its owner's stream lists no children.
    virtual bool StoresChildrenInForm() const { return true; }
    // The object as a band, for the engine's band operations; nullptr for any other object.
    virtual TfrxBand *AsBand() { return nullptr; }

protected:
    // The font's change notification: the object has its own font now, and every child that
    // follows its parent's font takes it.
    virtual void FontChanged();
    // For an object made again from a page's text: its own fields as like's, an unused object of
    // the same class read without owner. The object is out of every tree and has no children (the
    // caller sees to that); its place in a tree comes afterwards, as the constructor's does.
    void TakeStateOf(const TfrxComponent &like);

private:
    static TComponent *ClassLibraryOwner(TComponent *owner);
    // Stores the value unless the restriction holds under InDesigner.
    void SetRestricted(Extended &field, Extended value, TfrxRestriction restriction);
    void CollectDescendants(TList *list) const;
    const TfrxComponent *FindUp(bool (TfrxComponent::*test)() const) const;
    void FreeChildren(bool keepAncestors);

    // Held in place (an object is made for every object of every page); parts of the object's
    // state, reached for change through const objects too.
    mutable TFont FFont;
    mutable TList FObjects;
    mutable TList FAllObjects;
    TfrxComponent *FParent = nullptr;
    Extended FLeft = 0;
    Extended FTop = 0;
    Extended FWidth = 0;
    Extended FHeight = 0;
    bool FParentFont = true;
    qint32 FGroupIndex = 0;
    bool FInDesigner = false;
    bool FLoading = false;
    bool FPrintingPage = false;
    bool FWriting = false;
    TfrxRestrictions FRestrictions;
    bool FVisible = true;
    QString FDescription;
    bool FFromAncestor = false;
    TfrxComponentStyle FObjectStyle{csPreviewVisible};
    QString FSourceAlias;
    QString FNameBase;
    TfrxComponent *FSourceObject = nullptr;
    TfrxRect FSavedBounds;
    TfrxComponent *FHomeBand = nullptr;
};

// Base of the printable objects: script event names, the engine's stretch working fields and the
// bounds kept around one output.
class TfrxReportComponent : public TfrxComponent
{
    KILNAR_CLASS(TfrxReportComponent, TfrxComponent)
public:
    explicit TfrxReportComponent(TComponent *owner);
    TfrxReportComponent(TComponent *owner, quint16 flags);
    ~TfrxReportComponent() override;

    virtual void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                      Extended offsetY) = 0;
    // Keeps the bounds (SavedBounds); AfterPrint puts them back through SetBounds.
    virtual void BeforePrint();
    virtual void GetData() {}
    virtual void AfterPrint();
    virtual QString GetComponentText() { return QString(); }
    // AbsLeft, AbsTop, AbsLeft + Width, AbsTop + Height.
    virtual TfrxRect GetRealBounds();

    // Names of script procedures; stored and copied, never run here.
    QString OnAfterData;
    QString OnAfterPrint;
    QString OnBeforePrint;
    QString OnPreviewClick;
    QString OnPreviewDblClick;

    // How much the object grew in the engine's last stretch step.
    Extended GrowBy = 0;
    // The objects the engine moves down when this one grows (not owned).
    TList *ShiftedObjects() const { return FShiftedObjects.get(); }

protected:
    void TakeStateOf(const TfrxReportComponent &like);

private:
    std::unique_ptr<TList> FShiftedObjects = std::make_unique<TList>();
};
