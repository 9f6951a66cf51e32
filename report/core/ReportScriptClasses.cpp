/*
 * Opens the report's objects to scripts. Building the report module declares constants, enums,
 * classes and members to the script; later uses come back through CallMethod, GetProp and SetProp,
 * which pick a branch by class and then by upper-case member name. Indexed properties arrive as
 * method calls named with .GET or .SET. A declaration in the constructor and its branch in a
 * handler therefore belong together and change together. Calls that would free objects under a
 * running engine, or place bands without one, raise an exception. The registration functions at
 * the end add and remove the modules.
 */
#include "report/core/ReportScriptClasses.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/Bands.h"
#include "report/core/CheckBoxView.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Services.h"
#include "report/core/Styles.h"
#include "report/core/Subreport.h"
#include "report/core/Variables.h"
#include "report/core/Views.h"
#include "report/core/WideStrings.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Graphic.h"
#include "script/ClassesModule.h"
#include "script/ModuleSupport.h"
#include "script/graphics/GraphicsModule.h"

#include <QSet>

namespace frxClassRTTI {

namespace {

// The comparison is case-sensitive, so names must arrive in upper case and each literal in the
// handlers must be written that way; one with a small letter would never match.
bool Named(const QString& name, const char* upper)
{
    return name == QLatin1String(upper);
}

// The report an object belongs to; nullptr for an object outside every report.
TfrxReport* OwningReport(TfrxComponent* component)
{
    // A report counts as its own owner. For anything else the dynamic cast gives null when
    // GetReport does not answer with a TfrxReport, and callers test for that.
    if (component && component->IsReport())
        return static_cast<TfrxReport*>(component);
    return component ? dynamic_cast<TfrxReport*>(component->GetReport()) : nullptr;
}

// Loading or clearing a report, or any of its objects, while the report prepares would free the
// pages and bands the engine is walking: refused, nothing changes.
void RefuseWhilePreparing(TfrxComponent* component, const char* call)
{
    // An object outside every report passes, as no engine can be walking it. The call name is used
    // only in the message.
    TfrxReport* report = OwningReport(component);
    if (report && report->Preparing())
        throw Exception(QStringLiteral("%1 cannot run while the report prepares").arg(QLatin1String(call)));
}

// Engine calls that place bands need a running preparation.
TfrxCustomEngine* RunningEngine(TObject* instance, const char* call)
{
    auto* engine = static_cast<TfrxCustomEngine*>(instance);
    // A missing engine, an engine without a report and a report at rest all end in the same error.
    // On success the engine is returned, so the caller can go straight on to the placing call.
    auto* report = engine ? dynamic_cast<TfrxReport*>(engine->Report()) : nullptr;
    if (!report || !report->Preparing())
        throw Exception(QStringLiteral("%1 can only be called while the report prepares").arg(QLatin1String(call)));
    return engine;
}

Variant CallWideStrings(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    // Handled before the cast below, because in a constructor call the instance only serves to
    // tell which class the script named.
    if (Named(name, "CREATE")) {
        const TClass named = fsConstructedClass(instance);
        // The match must be exact. A derived class that inherits this constructor would otherwise
        // be answered with a plain TWideStrings, so it is refused.
        if (named != TWideStrings::StaticClass())
            fsCannotCreate(named);
        return fsScriptMade(new TWideStrings);
    }
    auto* list = static_cast<TWideStrings*>(instance);
    if (Named(name, "ADD"))
        return Variant(list->Add(fsArgString(caller, 0)));
    if (Named(name, "ADDOBJECT"))
        return Variant(list->AddObject(fsArgString(caller, 0), fsArgObject<TObject>(caller, 1)));
    // From here the names form one chain. Those that yield a value return at once, and the others
    // fall through to the common result. For the .SET forms the index is argument 0 and the new
    // value argument 1.
    if (Named(name, "CLEAR"))
        list->Clear();
    else if (Named(name, "DELETE"))
        list->Delete(fsArgInteger(caller, 0));
    else if (Named(name, "INDEXOF"))
        return Variant(list->IndexOf(fsArgString(caller, 0)));
    else if (Named(name, "INSERT"))
        list->Insert(fsArgInteger(caller, 0), fsArgString(caller, 1));
    else if (Named(name, "LOADFROMFILE"))
        list->LoadFromFile(fsArgString(caller, 0));
    else if (Named(name, "LOADFROMSTREAM"))
        list->LoadFromStream(fsArgObject<TStream>(caller, 0));
    else if (Named(name, "SAVETOFILE"))
        list->SaveToFile(fsArgString(caller, 0));
    else if (Named(name, "SAVETOSTREAM"))
        list->SaveToStream(fsArgObject<TStream>(caller, 0));
    else if (Named(name, "OBJECTS.GET"))
        return fsObjectToVariant(list->GetObject(fsArgInteger(caller, 0)));
    else if (Named(name, "OBJECTS.SET"))
        list->PutObject(fsArgInteger(caller, 0), fsArgObject<TObject>(caller, 1));
    else if (Named(name, "STRINGS.GET"))
        return Variant(list->Get(fsArgInteger(caller, 0)));
    else if (Named(name, "STRINGS.SET"))
        list->Put(fsArgInteger(caller, 0), fsArgString(caller, 1));
    // Procedures have no result of their own, so they share this 0; a name that matched nothing
    // ends here too, without an error.
    return Variant(0);
}

// Works on the report's own dataset object, not on a copy, so First, Next and Prior in a script
// also move the record the report reads. The indexed properties take a field name as their index,
// and the field type goes back as its ordinal number.
Variant CallDataSet(TfrxDataSet* ds, const QString& name, TfsMethodHelper* caller)
{
    if (Named(name, "OPEN"))
        ds->Open();
    else if (Named(name, "CLOSE"))
        ds->Close();
    else if (Named(name, "FIRST"))
        ds->First();
    else if (Named(name, "NEXT"))
        ds->Next();
    else if (Named(name, "PRIOR"))
        ds->Prior();
    else if (Named(name, "EOF"))
        return Variant(ds->Eof());
    else if (Named(name, "FIELDSCOUNT"))
        return Variant(ds->FieldsCount());
    else if (Named(name, "HASFIELD"))
        return Variant(ds->HasField(fsArgString(caller, 0)));
    else if (Named(name, "ISBLOBFIELD"))
        return Variant(ds->IsBlobField(fsArgString(caller, 0)));
    else if (Named(name, "RECORDCOUNT"))
        return Variant(ds->RecordCount());
    else if (Named(name, "GETFIELDLIST"))
        ds->GetFieldList(fsArgObject<TStrings>(caller, 0));
    else if (Named(name, "DISPLAYTEXT.GET"))
        return Variant(ds->GetDisplayText(fsArgString(caller, 0)));
    else if (Named(name, "DISPLAYWIDTH.GET"))
        return Variant(ds->GetDisplayWidth(fsArgString(caller, 0)));
    else if (Named(name, "FIELDTYPE.GET"))
        return Variant(int(ds->GetFieldType(fsArgString(caller, 0))));
    else if (Named(name, "VALUE.GET"))
        return ds->GetValue(fsArgString(caller, 0));
    return Variant(0);
}

Variant CallComponent(TfrxComponent* c, const QString& name, TfsMethodHelper* caller)
{
    if (Named(name, "CLEAR")) {
        // The check comes first, since Clear would already have freed objects by the time an error
        // could be raised. LoadFromStream below follows the same order.
        RefuseWhilePreparing(c, "Clear");
        c->Clear();
    } else if (Named(name, "LOADFROMSTREAM")) {
        RefuseWhilePreparing(c, "LoadFromStream");
        c->LoadFromStream(fsArgObject<TStream>(caller, 0));
    } else if (Named(name, "FINDOBJECT")) {
        return fsObjectToVariant(c->FindObject(fsArgString(caller, 0)));
    } else if (Named(name, "SAVETOSTREAM")) {
        // The argument is read raw because an omitted one may arrive empty or null. Both count as
        // True, the default in the declaration, and only a real value is converted to Boolean.
        const Variant children = caller->GetVParam(1);
        const bool saveChildren = VarIsEmpty(children) || VarIsNull(children) ? true : children.AsBoolean();
        c->SaveToStream(fsArgObject<TStream>(caller, 0), saveChildren, false, false);
    } else if (Named(name, "SETBOUNDS")) {
        c->SetBounds(fsArgDouble(caller, 0), fsArgDouble(caller, 1), fsArgDouble(caller, 2), fsArgDouble(caller, 3));
    }
    return Variant(0);
}

Variant CallStyles(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    if (Named(name, "CREATE")) {
        const TClass named = fsConstructedClass(instance);
        // Only TfrxStyles itself can be made here, by the same exact test as for TWideStrings; the
        // report is the constructor's one argument.
        if (named != TfrxStyles::StaticClass())
            fsCannotCreate(named);
        return fsScriptMade(new TfrxStyles(fsArgObject<TfrxReport>(caller, 0)));
    }
    auto* styles = static_cast<TfrxStyles*>(instance);
    if (Named(name, "ITEMS.GET")) {
        // The range is checked here so that a script gets a readable error: with three styles, 0
        // to 2 are accepted, while -1 and 3 raise.
        const int index = fsArgInteger(caller, 0);
        if (index < 0 || index >= styles->Count())
            throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
        return fsObjectToVariant(styles->Items(index));
    }
    if (Named(name, "ADD"))
        return fsObjectToVariant(styles->Add());
    if (Named(name, "FIND"))
        return fsObjectToVariant(styles->Find(fsArgString(caller, 0)));
    if (Named(name, "APPLY"))
        styles->Apply();
    else if (Named(name, "GETLIST"))
        styles->GetList(fsArgObject<TStrings>(caller, 0));
    else if (Named(name, "LOADFROMFILE"))
        styles->LoadFromFile(fsArgString(caller, 0));
    else if (Named(name, "LOADFROMSTREAM"))
        styles->LoadFromStream(fsArgObject<TStream>(caller, 0));
    else if (Named(name, "SAVETOFILE"))
        styles->SaveToFile(fsArgString(caller, 0));
    else if (Named(name, "SAVETOSTREAM"))
        styles->SaveToStream(fsArgObject<TStream>(caller, 0));
    return Variant(0);
}

// Handles only what is declared on the report class itself. Clear, FindObject and the stream calls
// are declared on TfrxComponent and go to CallComponent, even for a report.
Variant CallReport(TfrxReport* report, const QString& name, TfsMethodHelper* caller)
{
    if (Named(name, "CALC"))
        return report->Calc(fsArgString(caller, 0), TfrxReport::ScriptCallScope());
    if (Named(name, "GETDATASET"))
        return fsObjectToVariant(report->GetDataset(fsArgString(caller, 0)));
    if (Named(name, "LOADFROMFILE")) {
        // Loading replaces the report's contents, so it falls under the same ban as Clear. Saving,
        // below, is not held back.
        RefuseWhilePreparing(report, "LoadFromFile");
        return Variant(report->LoadFromFile(fsArgString(caller, 0), false));
    }
    // ShowReport is declared to scripts without a parameter, so its flag is fixed here to true.
    if (Named(name, "SAVETOFILE"))
        report->SaveToFile(fsArgString(caller, 0));
    else if (Named(name, "SHOWREPORT"))
        report->ShowReport(true);
    return Variant(0);
}

Variant CallEngine(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    auto* engine = static_cast<TfrxCustomEngine*>(instance);
    // Without preview pages there is nowhere to keep an anchor, and the call does nothing.
    if (Named(name, "ADDANCHOR")) {
        if (TfrxCustomPreviewPages* pages = engine->PreviewPages())
            pages->AddAnchor(fsArgString(caller, 0));
    } else if (Named(name, "GETANCHORPAGE")) {
        TfrxCustomPreviewPages* pages = engine->PreviewPages();
        // Without preview pages the answer is page 1, so an expression that prints the number
        // still gets a usable value.
        return Variant(pages ? pages->GetAnchorPage(fsArgString(caller, 0)) : 1);
    } else if (Named(name, "NEWPAGE")) {
        // NewPage, NewColumn and ShowBand pass through RunningEngine. Anchors, FreeSpace and
        // StopReport do not, and can be called at any time.
        RunningEngine(instance, "NewPage")->NewPage();
    } else if (Named(name, "NEWCOLUMN")) {
        RunningEngine(instance, "NewColumn")->NewColumn();
    } else if (Named(name, "FREESPACE")) {
        // The conversion to double is needed because Extended is not the type handed to the
        // Variant here.
        return Variant(double(engine->FreeSpace()));
    } else if (Named(name, "SHOWBAND")) {
        auto* band = fsArgObject<TfrxBand>(caller, 0);
        // Comes before the null test, so a call outside a preparation raises whatever the argument
        // is. During one, a null band is simply ignored.
        RunningEngine(instance, "ShowBand");
        if (band) {
            // A band shown again from its own events (the engine's current band, or one a script
            // is showing) would recurse without end.
            static QSet<TfrxBand*> showing;
            // CurrentBand belongs to TfrxEngine, so another kind of engine gives null here and
            // only the set of shown bands guards it.
            auto* running = dynamic_cast<TfrxEngine*>(engine);
            // The two tests cover two ways in. If the engine is printing a band and that band's
            // event shows it again, CurrentBand matches. If a script shows a band whose own event
            // shows it once more, the set already holds it.
            if (showing.contains(band) || (running && running->CurrentBand == band))
                throw Exception(QStringLiteral("ShowBand cannot show %1 while it is being shown").arg(band->Name()));
            // Entered before the call, because the events that could show the band again run
            // inside ShowBand.
            showing.insert(band);
            try {
                engine->ShowBand(band);
            } catch (...) {
                // The set is static and outlives the call, so the band must leave it on the error
                // path as well; one left behind would be refused from then on. The exception goes
                // on to the script unchanged.
                showing.remove(band);
                throw;
            }
            showing.remove(band);
        }
    } else if (Named(name, "STOPREPORT")) {
        engine->StopReport();
    }
    return Variant(0);
}

Variant CallOutline(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    auto* outline = static_cast<TfrxCustomOutline*>(instance);
    if (Named(name, "ADDITEM")) {
        // The new item remembers the height the engine has reached, rounded to a whole number: a
        // CurY of 120.4 is stored as 120. An outline without an engine uses 0.
        TfrxCustomEngine* engine = outline->Engine();
        const int top = engine ? int(Round(engine->CurY)) : 0;
        outline->AddItem(fsArgString(caller, 0), top);
    } else if (Named(name, "LEVELROOT")) {
        outline->LevelRoot();
    } else if (Named(name, "LEVELUP")) {
        outline->LevelUp();
    }
    return Variant(0);
}

Variant CallDateFunction(const QString& name, TfsMethodHelper* caller)
{
    // CallMethod sends everything it could not match to a class here, so the name is checked
    // before the argument is read. Another function's first argument need not be a date.
    if (!Named(name, "DAYOF") && !Named(name, "MONTHOF") && !Named(name, "YEAROF"))
        return Variant(0);
    int year = 0, month = 0, day = 0;
    // In a TDateTime the whole part counts days and the fraction is the time of day, so 10.25 and
    // 10.75 give the same day, month and year.
    DecodeDate(fsArgDouble(caller, 0), year, month, day);
    if (Named(name, "DAYOF"))
        return Variant(day);
    if (Named(name, "MONTHOF"))
        return Variant(month);
    if (Named(name, "YEAROF"))
        return Variant(year);
    return Variant(0);
}

// Every declaration is bound to the same callback; what tells the members apart later is the name
// the script engine passes to CallMethod.
void AddMethods(TfsClassVariable* c, const TfsCallMethodNewEvent& call, std::initializer_list<const char*> declarations)
{
    for (const char* declaration : declarations)
        c->AddMethod(QString::fromLatin1(declaration), call);
}

} // namespace

// The order of the declarations matters: an ancestor is given by name, and each ancestor declared
// here comes before its descendants, as TfrxStretcheable does before TfrxCustomMemoView. A
// property's type may name a class that follows later, such as TfrxPage for Page. A property
// declared without a set callback is read-only to scripts.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    // The callbacks are built around this module object, so it has to live as long as the script
    // can call them.
    const fsModuleCallbacks<TFunctions> r{this};
    const TfsCallMethodNewEvent call = r.Call();
    const TfsGetValueEvent get = r.Get();
    const TfsSetValueEvent set = r.Set();
    auto S = [](const char* text) { return QString::fromLatin1(text); };

    // Factors from a length to pixels at 96 to the inch: 96 / 25.4 gives 3.77953 for a millimetre,
    // ten times that for a centimetre. A script can thus write 20 * fr01cm for 20 mm, about 75.59
    // pixels.
    script->AddConst(S("fr01cm"), S("Extended"), Variant(3.77953));
    script->AddConst(S("fr1cm"), S("Extended"), Variant(37.7953));
    script->AddConst(S("fr01in"), S("Extended"), Variant(9.6));
    script->AddConst(S("fr1in"), S("Extended"), Variant(96));
    script->AddConst(S("fr1CharX"), S("Extended"), Variant(9.6));
    script->AddConst(S("fr1CharY"), S("Extended"), Variant(17));
    // Written as a literal rather than taken from the constant of the same name that the pages
    // use, so the two have to be kept equal by hand.
    script->AddConst(S("clTransparent"), S("Integer"), Variant(0x1FFFFFFF));
    script->AddConst(S("crHand"), S("Integer"), Variant(150));
    script->AddConst(S("crZoom"), S("Integer"), Variant(151));
    script->AddConst(S("crFormat"), S("Integer"), Variant(152));

    // The names in each string stand for values by position, so a new name belongs where the C++
    // type has it. Putting one in the middle shifts the meaning of those after it.
    script->AddEnum(S("TfrxStretchMode"), S("smDontStretch, smActualHeight, smMaxHeight"));
    script->AddEnum(S("TfrxShiftMode"), S("smDontShift, smAlways, smWhenOverlapped"));
    script->AddEnum(S("TfrxDuplexMode"), S("dmNone, dmVertical, dmHorizontal, dmSimplex"));
    script->AddEnum(S("TfrxAlign"), S("baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient"));
    script->AddEnum(S("TfrxFrameStyle"), S("fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble"));
    // Declared as a set and not as an enum, since several of these names can hold at once, such as
    // ftLeft together with ftTop. The same goes for the restrictions and the dot-matrix font
    // styles below.
    script->AddEnumSet(S("TfrxFrameTypes"), S("ftLeft, ftRight, ftTop, ftBottom"));
    script->AddEnum(S("TfrxHAlign"), S("haLeft, haRight, haCenter, haBlock"));
    script->AddEnum(S("TfrxVAlign"), S("vaTop, vaBottom, vaCenter"));
    script->AddEnumSet(S("TfrxRestrictions"), S("rfDontModify, rfDontSize, rfDontMove, rfDontDelete"));
    script->AddEnum(S("TfrxShapeKind"),
                    S("skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2"));
    // The preview-button type's values in their order: each constant is the bit the options use.
    script->AddEnumSet(S("TfrxPreviewButtons"),
                       S("pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, "
                         "pbEdit, pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail"));
    script->AddEnum(S("TfrxZoomMode"), S("zmDefault, zmWholePage, zmPageWidth, zmManyPages"));
    script->AddEnum(S("TfrxPrintPages"), S("ppAll, ppOdd, ppEven"));
    script->AddEnumSet(S("TfrxDMPFontStyles"), S("fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, "
                                                 "fsxCondensed, fsxWide, fsx12cpi, fsx15cpi"));
    script->AddEnum(S("TfrxRangeBegin"), S("rbFirst, rbCurrent"));
    script->AddEnum(S("TfrxRangeEnd"), S("reLast, reCurrent, reCount"));
    // The FieldType property of a dataset returns the bare ordinal from CallDataSet, so these
    // names must stay in the order of the C++ type for comparisons in scripts to be right.
    script->AddEnum(S("TfrxFieldType"), S("fftNumeric, fftString, fftBoolean"));
    script->AddEnum(S("TfrxFormatKind"), S("fkText, fkNumeric, fkDateTime, fkBoolean"));

    // TGraphic is not declared here; it has to be known to the script before this module is built,
    // which is why the graphics module is registered first.
    script->AddClass(TJPEGImage::StaticClass(), S("TGraphic"));
    // The PNG picture class lives above the core: present when its library registered it.
    if (TClass png = GetClass(S("TPNGObject")))
        script->AddClass(png, S("TGraphic"));

    // Where the script does not know TPersistent, TWideStrings is left out. The inner test guards
    // the members in the same way: they are added only when AddClass gives a class.
    if (script->FindClass(S("TPersistent"))) {
        if (TfsClassVariable* c = script->AddClass(TWideStrings::StaticClass(), S("TPersistent"))) {
            c->AddConstructor(S("constructor Create"), call);
            AddMethods(c, call, {
                "function Add(const S: string): Integer",
                "function AddObject(const S: string; AObject: TObject): Integer",
                "procedure Clear",
                "procedure Delete(Index: Integer)",
                "function IndexOf(const S: string): Integer",
                "procedure Insert(Index: Integer; const S: string)",
                "procedure LoadFromFile(const FileName: string)",
                "procedure LoadFromStream(Stream: TStream)",
                "procedure SaveToFile(const FileName: string)",
                "procedure SaveToStream(Stream: TStream)",
            });
            // Count has no set callback and so cannot be assigned, whereas Text can be read and
            // written. Both go through GetProp and SetProp.
            c->AddProperty(S("Count"), S("Integer"), get);
            // Indexed properties use the method callback, not the property ones, since they carry
            // arguments. They reach CallWideStrings as OBJECTS.GET and OBJECTS.SET.
            c->AddIndexProperty(S("Objects"), S("Integer"), S("TObject"), call);
            // The default property lets a script write List[0] for List.Strings[0]; the handler
            // sees STRINGS.GET or STRINGS.SET either way.
            c->AddDefaultProperty(S("Strings"), S("Integer"), S("string"), call);
            c->AddProperty(S("Text"), S("string"), get, set);
        }
    }

    if (TfsClassVariable* c = script->AddClass(TfrxDataSet::StaticClass(), S("TComponent"))) {
        AddMethods(c, call, {
            "procedure Open",
            "procedure Close",
            "procedure First",
            "procedure Next",
            "procedure Prior",
            "function Eof: Boolean",
            "function FieldsCount: Integer",
            "function HasField(const fName: String): Boolean",
            "function IsBlobField(const fName: String): Boolean",
            "function RecordCount: Integer",
            "procedure GetFieldList(List: TStrings)",
        });
        c->AddProperty(S("RecNo"), S("Integer"), get);
        // These four pass an extra true and have only a .GET branch in CallDataSet: a script can
        // read a field through them but not write it.
        c->AddIndexProperty(S("DisplayText"), S("String"), S("String"), call, true);
        c->AddIndexProperty(S("DisplayWidth"), S("String"), S("Integer"), call, true);
        c->AddIndexProperty(S("FieldType"), S("String"), S("TfrxFieldType"), call, true);
        c->AddIndexProperty(S("Value"), S("String"), S("Variant"), call, true);
    }
    // The members declared on TfrxDataSet serve these two by inheritance, so neither needs a
    // branch of its own in the handlers.
    script->AddClass(TfrxUserDataSet::StaticClass(), S("TfrxDataSet"));
    script->AddClass(TfrxCustomDBDataSet::StaticClass(), S("TfrxDataSet"));

    if (TfsClassVariable* c = script->AddClass(TfrxComponent::StaticClass(), S("TComponent"))) {
        AddMethods(c, call, {
            "procedure Clear",
            "function FindObject(s: String): TfrxComponent",
            "procedure LoadFromStream(Stream: TStream)",
            "procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)",
            "procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)",
        });
        c->AddProperty(S("Objects"), S("TList"), get);
        c->AddProperty(S("AllObjects"), S("TList"), get);
        // The one property here that a script may assign; doing so moves the object under another
        // parent through SetParent. The positions and lists are read-only.
        c->AddProperty(S("Parent"), S("TfrxComponent"), get, set);
        c->AddProperty(S("Page"), S("TfrxPage"), get);
        c->AddProperty(S("AbsLeft"), S("Extended"), get);
        c->AddProperty(S("AbsTop"), S("Extended"), get);
    }
    script->AddClass(TfrxReportComponent::StaticClass(), S("TfrxComponent"));
    script->AddClass(TfrxDialogComponent::StaticClass(), S("TfrxReportComponent"));
    // SetFocus is declared so that a script naming it is accepted; its branch in CallMethod
    // answers without any effect.
    if (TfsClassVariable* c = script->AddClass(TfrxDialogControl::StaticClass(), S("TfrxReportComponent")))
        c->AddMethod(S("procedure SetFocus"), call);
    script->AddClass(TfrxFrameLine::StaticClass(), S("TPersistent"));
    script->AddClass(TfrxFrame::StaticClass(), S("TPersistent"));
    if (TfsClassVariable* c = script->AddClass(TfrxView::StaticClass(), S("TfrxReportComponent")))
        c->AddProperty(S("TagStr"), S("String"), get, set);
    script->AddClass(TfrxShapeView::StaticClass(), S("TfrxView"));
    // CalcHeight is declared once on this class and so serves memos and lines alike. CallMethod
    // calls it through TfrxStretcheable, and the object's own version runs if that method is
    // virtual.
    if (TfsClassVariable* c = script->AddClass(TfrxStretcheable::StaticClass(), S("TfrxView")))
        c->AddMethod(S("function CalcHeight: Extended"), call);
    script->AddClass(TfrxHighlight::StaticClass(), S("TPersistent"));
    script->AddClass(TfrxFormat::StaticClass(), S("TPersistent"));
    // Adds what memos have beyond their ancestors. Lines is typed as TWideStrings, so it is of use
    // only where that class was declared above. Value has no set callback, as it reports the
    // memo's current value.
    if (TfsClassVariable* c = script->AddClass(TfrxCustomMemoView::StaticClass(), S("TfrxStretcheable"))) {
        c->AddMethod(S("function CalcWidth: Extended"), call);
        c->AddProperty(S("Text"), S("String"), get, set);
        c->AddProperty(S("AnsiText"), S("String"), get, set);
        c->AddProperty(S("Lines"), S("TWideStrings"), get, set);
        c->AddProperty(S("Value"), S("Variant"), get);
    }
    script->AddClass(TfrxMemoView::StaticClass(), S("TfrxCustomMemoView"));
    script->AddClass(TfrxSysMemoView::StaticClass(), S("TfrxCustomMemoView"));
    script->AddClass(TfrxDMPMemoView::StaticClass(), S("TfrxCustomMemoView"));
    script->AddClass(TfrxCustomLineView::StaticClass(), S("TfrxStretcheable"));
    script->AddClass(TfrxLineView::StaticClass(), S("TfrxCustomLineView"));
    script->AddClass(TfrxDMPLineView::StaticClass(), S("TfrxCustomLineView"));
    script->AddClass(TfrxDMPCommand::StaticClass(), S("TfrxView"));
    if (TfsClassVariable* c = script->AddClass(TfrxPictureView::StaticClass(), S("TfrxView")))
        c->AddMethod(S("procedure LoadFromFile(filename: String)"), call);
    script->AddClass(TfrxSubreport::StaticClass(), S("TfrxView"));
    if (TfsClassVariable* c = script->AddClass(TfrxBand::StaticClass(), S("TfrxReportComponent")))
        c->AddProperty(S("Overflow"), S("Boolean"), get);
    script->AddClass(TfrxDataBand::StaticClass(), S("TfrxBand"));
    script->AddClass(TfrxHeader::StaticClass(), S("TfrxBand"));
    script->AddClass(TfrxFooter::StaticClass(), S("TfrxBand"));
    // These bands add no members of their own and are declared only so that scripts can name them.
    // They are grouped by ancestor: the data bands under TfrxDataBand here, the others under
    // TfrxBand in the next loop.
    for (TClass data : {TfrxMasterData::StaticClass(), TfrxDetailData::StaticClass(),
                        TfrxSubdetailData::StaticClass(), TfrxDataBand4::StaticClass(),
                        TfrxDataBand5::StaticClass(), TfrxDataBand6::StaticClass()})
        script->AddClass(data, S("TfrxDataBand"));
    for (TClass band : {TfrxPageHeader::StaticClass(), TfrxPageFooter::StaticClass(),
                        TfrxColumnHeader::StaticClass(), TfrxColumnFooter::StaticClass(),
                        TfrxGroupHeader::StaticClass(), TfrxGroupFooter::StaticClass(),
                        TfrxReportTitle::StaticClass(), TfrxReportSummary::StaticClass(),
                        TfrxChild::StaticClass(), TfrxOverlay::StaticClass()})
        script->AddClass(band, S("TfrxBand"));
    script->AddClass(TfrxPage::StaticClass(), S("TfrxComponent"));
    script->AddClass(TfrxReportPage::StaticClass(), S("TfrxPage"));
    // ModalResult can be written as well as read, so an event handler can set it. ShowModal
    // replaces it with the window's answer when the window closes.
    if (TfsClassVariable* c = script->AddClass(TfrxDialogPage::StaticClass(), S("TfrxPage"))) {
        c->AddMethod(S("function ShowModal: Integer"), call);
        c->AddProperty(S("ModalResult"), S("Integer"), get, set);
    }
    script->AddClass(TfrxDMPPage::StaticClass(), S("TfrxReportPage"));
    script->AddClass(TfrxDataPage::StaticClass(), S("TfrxPage"));
    if (TfsClassVariable* c = script->AddClass(TfrxEngineOptions::StaticClass(), S("TPersistent")))
        c->AddProperty(S("DestroyForms"), S("Boolean"), get, set);
    script->AddClass(TfrxPrintOptions::StaticClass(), S("TPersistent"));
    script->AddClass(TfrxPreviewOptions::StaticClass(), S("TPersistent"));
    script->AddClass(TfrxReportOptions::StaticClass(), S("TPersistent"));
    script->AddClass(TfrxVariable::StaticClass(), S("TCollectionItem"));
    // Indexed by variable name, so a script writes Variables['Total']. The array class further
    // down has the same shape but takes a Variant as its index.
    if (TfsClassVariable* c = script->AddClass(TfrxVariables::StaticClass(), S("TCollection"))) {
        c->AddConstructor(S("constructor Create"), call);
        c->AddDefaultProperty(S("Variables"), S("String"), S("Variant"), call);
    }
    script->AddClass(TfrxStyleItem::StaticClass(), S("TCollectionItem"));
    if (TfsClassVariable* c = script->AddClass(TfrxStyles::StaticClass(), S("TCollection"))) {
        c->AddConstructor(S("constructor Create(AReport: TfrxReport)"), call);
        c->AddDefaultProperty(S("Items"), S("Integer"), S("TfrxStyleItem"), call);
        AddMethods(c, call, {
            "function Add: TfrxStyleItem",
            "function Find(const Name: String): TfrxStyleItem",
            "procedure Apply",
            "procedure GetList(List: TStrings)",
            "procedure LoadFromFile(const FileName: String)",
            "procedure LoadFromStream(Stream: TStream)",
            "procedure SaveToFile(const FileName: String)",
            "procedure SaveToStream(Stream: TStream)",
        });
    }
    if (TfsClassVariable* c = script->AddClass(TfrxArray::StaticClass(), S("TCollection"))) {
        c->AddConstructor(S("constructor Create"), call);
        c->AddDefaultProperty(S("Variables"), S("Variant"), S("Variant"), call);
    }
    script->AddObject(S("frxGlobalVariables"), frxGlobalVariables());
    // Variables and Styles are read-only as properties, so a script can change what is in them but
    // cannot put another object in their place. Terminated can be assigned.
    if (TfsClassVariable* c = script->AddClass(TfrxReport::StaticClass(), S("TfrxComponent"))) {
        AddMethods(c, call, {
            "function Calc(const Expr: String): Variant",
            "function GetDataset(const Alias: String): TfrxDataset",
            "function LoadFromFile(const FileName: String): Boolean",
            "procedure SaveToFile(const FileName: String)",
            "procedure ShowReport",
        });
        c->AddProperty(S("Terminated"), S("Boolean"), get, set);
        c->AddProperty(S("Variables"), S("TfrxVariables"), get);
        c->AddProperty(S("Styles"), S("TfrxStyles"), get);
    }
    // The methods sit on the abstract level, so TfrxEngine below inherits them, and CallEngine
    // casts no further than TfrxCustomEngine except where it needs CurrentBand.
    if (TfsClassVariable* c = script->AddClass(TfrxCustomEngine::StaticClass(), S("TPersistent"))) {
        AddMethods(c, call, {
            "procedure AddAnchor(const Text: String)",
            "procedure NewPage",
            "procedure NewColumn",
            "procedure ShowBand(Band: TfrxBand)",
            "procedure StopReport",
            "function FreeSpace: Extended",
            "function GetAnchorPage(const Text: String): Integer",
        });
    }
    script->AddClass(TfrxEngine::StaticClass(), S("TfrxCustomEngine"));
    if (TfsClassVariable* c = script->AddClass(TfrxCustomOutline::StaticClass(), S("TPersistent"))) {
        AddMethods(c, call, {
            "procedure AddItem(const Text: String)",
            "procedure LevelRoot",
            "procedure LevelUp",
        });
    }
    // The preview's outline lives above the core: present when its library registered it.
    if (TClass outline = GetClass(S("TfrxOutline")))
        script->AddClass(outline, S("TfrxCustomOutline"));

    // Functions without a class: they match none of the class tests in CallMethod and reach
    // CallDateFunction at its end.
    for (const char* declaration : {"function DayOf(Date: TDateTime): Integer",
                                    "function MonthOf(Date: TDateTime): Integer",
                                    "function YearOf(Date: TDateTime): Integer"})
        script->AddMethod(S(declaration), call, S("ctDate"), QString());
    script->AddMethod(S("function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant"), call, S("ctOther"),
                      QString());
    for (const char* declaration : {"function SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                                    "function AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                                    "function MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                                    "function MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                                    "function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant"})
        script->AddMethod(S(declaration), call, S("ctAggregate"), QString());
}

Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    const QString& name = methodName;
    // The class tested is the one that declared the member, not the instance's own class. The
    // tests have to be exact: a memo is also a TfrxComponent, so a test by inheritance would catch
    // CalcWidth in the component branch and never reach the memo's.
    if (fsIsClass<TWideStrings>(classType))
        return CallWideStrings(instance, name, caller);
    if (fsIsClass<TfrxDataSet>(classType))
        return CallDataSet(static_cast<TfrxDataSet*>(instance), name, caller);
    if (fsIsClass<TfrxComponent>(classType))
        return CallComponent(static_cast<TfrxComponent*>(instance), name, caller);
    if (fsIsClass<TfrxDialogControl>(classType))
        return Variant(0);  // SetFocus: a dialog control here has no window to focus
    // A member inherited by a memo or a line still arrives here, under the class that declared it.
    // The height goes back as a double.
    if (fsIsClass<TfrxStretcheable>(classType)) {
        if (Named(name, "CALCHEIGHT"))
            return Variant(double(static_cast<TfrxStretcheable*>(instance)->CalcHeight()));
        return Variant(0);
    }
    if (fsIsClass<TfrxCustomMemoView>(classType)) {
        if (Named(name, "CALCWIDTH"))
            return Variant(double(static_cast<TfrxCustomMemoView*>(instance)->CalcWidth()));
        return Variant(0);
    }
    // The file is loaded into the picture held by the view; the script deals only with the view.
    // An error from loading is not caught here.
    if (fsIsClass<TfrxPictureView>(classType)) {
        if (Named(name, "LOADFROMFILE"))
            static_cast<TfrxPictureView*>(instance)->Picture()->LoadFromFile(fsArgString(caller, 0));
        return Variant(0);
    }
    // The script waits here until the dialog closes. Without an installed window factory ShowModal
    // raises, and that reaches the script as an error.
    if (fsIsClass<TfrxDialogPage>(classType)) {
        if (Named(name, "SHOWMODAL"))
            return Variant(static_cast<TfrxDialogPage*>(instance)->ShowModal());
        return Variant(0);
    }
    if (fsIsClass<TfrxVariables>(classType)) {
        if (Named(name, "CREATE")) {
            // As with the string list, only the exact class can be constructed; TfrxArray below
            // repeats the test for itself.
            const TClass named = fsConstructedClass(instance);
            if (named != TfrxVariables::StaticClass())
                fsCannotCreate(named);
            return fsScriptMade(new TfrxVariables);
        }
        auto* variables = static_cast<TfrxVariables*>(instance);
        if (Named(name, "VARIABLES.GET"))
            return variables->GetVariable(fsArgString(caller, 0));
        // The value is passed on as the raw Variant, so a number stays a number and is not turned
        // into text on the way.
        if (Named(name, "VARIABLES.SET"))
            variables->SetVariable(fsArgString(caller, 0), caller->GetVParam(1));
        return Variant(0);
    }
    if (fsIsClass<TfrxArray>(classType)) {
        if (Named(name, "CREATE")) {
            const TClass named = fsConstructedClass(instance);
            if (named != TfrxArray::StaticClass())
                fsCannotCreate(named);
            return fsScriptMade(new TfrxArray);
        }
        // Unlike the variables above, the index is passed on untouched as a Variant, so it need
        // not be text.
        auto* array = static_cast<TfrxArray*>(instance);
        if (Named(name, "VARIABLES.GET"))
            return array->GetVariable(caller->GetVParam(0));
        if (Named(name, "VARIABLES.SET"))
            array->SetVariable(caller->GetVParam(0), caller->GetVParam(1));
        return Variant(0);
    }
    if (fsIsClass<TfrxReport>(classType))
        return CallReport(static_cast<TfrxReport*>(instance), name, caller);
    if (fsIsClass<TfrxCustomEngine>(classType))
        return CallEngine(instance, name, caller);
    if (fsIsClass<TfrxCustomOutline>(classType))
        return CallOutline(instance, name, caller);
    if (fsIsClass<TfrxStyles>(classType))
        return CallStyles(instance, name, caller);
    // The last resort for every call no class claimed; CallDateFunction checks the name itself and
    // answers 0 for one it does not know.
    return CallDateFunction(name, caller);
}

// Sorts by declaring class in the same way as CallMethod. A property that finds no branch reads as
// 0, so one newly declared with the get callback also needs its line here.
Variant TFunctions::GetProp(TObject* instance, TClass classType, const QString& propName)
{
    const QString& name = propName;
    if (fsIsClass<TWideStrings>(classType)) {
        auto* list = static_cast<TWideStrings*>(instance);
        if (Named(name, "COUNT"))
            return Variant(list->Count());
        if (Named(name, "TEXT"))
            return Variant(list->GetTextStr());
    } else if (fsIsClass<TfrxDataSet>(classType)) {
        // RecNo is a field of the dataset and is returned as it stands, without any adjustment for
        // scripts that count from 1.
        if (Named(name, "RECNO"))
            return Variant(static_cast<TfrxDataSet*>(instance)->RecNo);
    } else if (fsIsClass<TfrxComponent>(classType)) {
        auto* c = static_cast<TfrxComponent*>(instance);
        // Returns the component's own list rather than a copy made for the script. AllObjects
        // below asks GetAllObjects for its list instead.
        if (Named(name, "OBJECTS"))
            return fsObjectToVariant(c->Objects());
        if (Named(name, "ALLOBJECTS"))
            return fsObjectToVariant(c->GetAllObjects());
        if (Named(name, "PARENT"))
            return fsObjectToVariant(c->Parent());
        if (Named(name, "PAGE"))
            return fsObjectToVariant(c->GetPage());
        // Absolute positions are worked out by the component on each read; they have no
        // counterpart in SetProp and follow from the object and its parents.
        if (Named(name, "ABSLEFT"))
            return Variant(double(c->AbsLeft()));
        if (Named(name, "ABSTOP"))
            return Variant(double(c->AbsTop()));
    } else if (fsIsClass<TfrxView>(classType)) {
        if (Named(name, "TAGSTR"))
            return Variant(static_cast<TfrxView*>(instance)->TagStr);
    } else if (fsIsClass<TfrxCustomMemoView>(classType)) {
        auto* memo = static_cast<TfrxCustomMemoView*>(instance);
        if (Named(name, "TEXT"))
            return Variant(memo->Text());
        // 8-bit text reaches scripts as text in the system's ANSI code page.
        if (Named(name, "ANSITEXT"))
            return Variant(AnsiToUnicode(memo->AnsiText()));
        // Hands out the memo's own list, so a script that calls Memo.Lines.Add changes the memo at
        // once, without assigning Lines.
        if (Named(name, "LINES"))
            return fsObjectToVariant(memo->Memo());
        if (Named(name, "VALUE"))
            return memo->CurrentValue;
    } else if (fsIsClass<TfrxBand>(classType)) {
        if (Named(name, "OVERFLOW"))
            return Variant(static_cast<TfrxBand*>(instance)->Overflow);
    } else if (fsIsClass<TfrxDialogPage>(classType)) {
        if (Named(name, "MODALRESULT"))
            return Variant(static_cast<TfrxDialogPage*>(instance)->ModalResult());
    } else if (fsIsClass<TfrxReport>(classType)) {
        auto* report = static_cast<TfrxReport*>(instance);
        if (Named(name, "TERMINATED"))
            return Variant(report->Terminated());
        if (Named(name, "VARIABLES"))
            return fsObjectToVariant(report->Variables());
        if (Named(name, "STYLES"))
            return fsObjectToVariant(report->Styles());
    } else if (fsIsClass<TfrxEngineOptions>(classType)) {
        if (Named(name, "DESTROYFORMS"))
            return Variant(static_cast<TfrxEngineOptions*>(instance)->DestroyForms);
    }
    // Reached when the class is unknown, and also when the class matched but none of its names
    // did.
    return Variant(0);
}

// Has a branch for exactly the properties declared with a set callback. A name without one is
// passed over silently, so a property made writable in the constructor needs its line here as
// well.
void TFunctions::SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value)
{
    const QString& name = propName;
    if (fsIsClass<TWideStrings>(classType)) {
        if (Named(name, "TEXT"))
            static_cast<TWideStrings*>(instance)->SetTextStr(value.AsString());
    } else if (fsIsClass<TfrxComponent>(classType)) {
        // The value is converted to a component first, since a script holds object references as
        // Variants. SetParent then does the relinking.
        if (Named(name, "PARENT"))
            static_cast<TfrxComponent*>(instance)->SetParent(fsVariantToObjectAs<TfrxComponent>(value));
    } else if (fsIsClass<TfrxView>(classType)) {
        if (Named(name, "TAGSTR"))
            static_cast<TfrxView*>(instance)->TagStr = value.AsString();
    } else if (fsIsClass<TfrxCustomMemoView>(classType)) {
        // AnsiText is turned into the system code page here, the reverse of the conversion in
        // GetProp, so characters outside that page do not survive. Lines is copied into the memo's
        // own list, which stays the same object, so the script's list remains separate.
        auto* memo = static_cast<TfrxCustomMemoView*>(instance);
        // Text is Unicode throughout: stored as given, whatever the font's charset.
        if (Named(name, "TEXT"))
            memo->SetText(value.AsString());
        else if (Named(name, "ANSITEXT"))
            memo->SetAnsiText(UnicodeToAnsi(value.AsString()));
        else if (Named(name, "LINES"))
            memo->Memo()->Assign(fsVariantToObjectAs<TPersistent>(value));
    } else if (fsIsClass<TfrxDialogPage>(classType)) {
        // Changes only the value kept by the page; it does not close a window that is open.
        if (Named(name, "MODALRESULT"))
            static_cast<TfrxDialogPage*>(instance)->SetModalResult(value.AsInteger());
    } else if (fsIsClass<TfrxReport>(classType)) {
        if (Named(name, "TERMINATED"))
            static_cast<TfrxReport*>(instance)->SetTerminated(value.AsBoolean());
    } else if (fsIsClass<TfrxEngineOptions>(classType)) {
        if (Named(name, "DESTROYFORMS"))
            static_cast<TfrxEngineOptions*>(instance)->DestroyForms = value.AsBoolean();
    }
}

} // namespace frxClassRTTI

namespace frxChBoxRTTI {

// A module of names only: it declares no methods or properties that need callbacks. TfrxView must
// already be declared, which the report module does.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    script->AddEnum(QStringLiteral("TfrxCheckStyle"), QStringLiteral("csCross, csCheck, csLineCross, csPlus"));
    script->AddEnum(QStringLiteral("TfrxUncheckStyle"), QStringLiteral("usEmpty, usCross, usLineCross, usMinus"));
    script->AddClass(TfrxCheckBoxView::StaticClass(), QStringLiteral("TfrxView"));
}

} // namespace frxChBoxRTTI

void frxRegisterReportScriptModules()
{
    // The order follows the ancestors: the classes module and the graphics module come first
    // because the report module builds on types it does not declare itself, such as TPersistent
    // and TGraphic. The check box module builds on TfrxView and so takes the later rank.
    fsRegisterClassesModule();
    fsRegisterGraphicsModule();
    fsRegisterRTTIModule(&fsModuleClass<frxClassRTTI::TFunctions>, fsRankReport);
    fsRegisterRTTIModule(&fsModuleClass<frxChBoxRTTI::TFunctions>, fsRankReportExtra);
}

void frxUnregisterReportScriptModules()
{
    // The list may be missing, and then there is nothing to take out. Only the two report modules
    // are removed, with every entry they have; the classes and graphics modules registered
    // alongside them stay.
    if (QList<TfsRTTIModuleClass>* modules = fsRTTIModules()) {
        modules->removeAll(&fsModuleClass<frxClassRTTI::TFunctions>);
        modules->removeAll(&fsModuleClass<frxChBoxRTTI::TFunctions>);
    }
}
