/*
 * Gives scripts the drawing classes: building the module adds constants, enumerations and classes
 * to a script scope, and a member declared with a callback comes back here when a script uses it.
 * CallMethod, GetProp and SetProp choose by the class that declares the member and then by its
 * upper-case name; method calls on canvases, graphics and pictures go on to a helper of their own.
 * Objects a script constructs are handed out through fsScriptMade or fsConstructPlain, while parts
 * such as a bitmap's canvas stay with their owner. A new member therefore needs both a declaration
 * in the constructor and a matching branch.
 */
#include "script/graphics/GraphicsModule.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "script/ModuleSupport.h"

namespace GraphicsRTTI {

namespace {

// Handles a script may hold on the parts of a graphics object: they go with the object.
QList<TObject*> OwnedParts(TObject* object)
{
    // The casts go by the run-time type, so a class derived from TCanvas answers with its tools
    // too. Just the direct parts are listed: a bitmap names its canvas, and the canvas in turn
    // names its font, pen and brush.
    if (auto* canvas = dynamic_cast<TCanvas*>(object))
        return {canvas->Font(), canvas->Pen(), canvas->Brush()};
    if (auto* bitmap = dynamic_cast<TBitmap*>(object))
        return {bitmap->Canvas()};
    if (auto* picture = dynamic_cast<TPicture*>(object))
        return {picture->Graphic()};
    return {};
}

// Names are compared exactly and in upper case. Arguments are fetched by position, counted from 0
// in the order of the declaration.
Variant CallCanvas(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    // Construction has to be handled before the cast below: here the instance stands for the class
    // the script named, which fsConstructedClass reads, and not for an existing canvas.
    if (name == QLatin1String("CREATE")) {
        // The class must be TCanvas itself. A descendant that reached this constructor would
        // otherwise get a plain canvas under its own name.
        const TClass named = fsConstructedClass(instance);
        if (named != TCanvas::StaticClass())
            fsCannotCreate(named);
        // No device: it measures text, and drawing raises.
        return fsScriptMade(new TCanvas());
    }
    // The cast is unchecked and relies on CallMethod having picked this helper by the declaring
    // class.
    auto* canvas = static_cast<TCanvas*>(instance);
    auto arg = [caller](int i) { return fsArgInteger(caller, i); };
    // StretchDraw takes its right and bottom edges as exclusive, but a QRect built from two points
    // includes both corners, hence the - 1. StretchDraw(50, 26, 58, 34, S) spans x 50 to 57 and y
    // 26 to 33, which is 8 by 8 pixels.
    if (name == QLatin1String("DRAW"))
        canvas->Draw(arg(0), arg(1), fsArgObject<TGraphic>(caller, 2));
    else if (name == QLatin1String("ELLIPSE"))
        canvas->Ellipse(arg(0), arg(1), arg(2), arg(3));
    else if (name == QLatin1String("RECTANGLE"))
        canvas->Rectangle(arg(0), arg(1), arg(2), arg(3));
    else if (name == QLatin1String("ROUNDRECT"))
        canvas->RoundRect(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
    else if (name == QLatin1String("LINETO"))
        canvas->LineTo(arg(0), arg(1));
    else if (name == QLatin1String("MOVETO"))
        canvas->MoveTo(arg(0), arg(1));
    else if (name == QLatin1String("STRETCHDRAW"))
        canvas->StretchDraw(QRect(QPoint(arg(0), arg(1)), QPoint(arg(2) - 1, arg(3) - 1)),
                            fsArgObject<TGraphic>(caller, 4));
    else if (name == QLatin1String("TEXTOUT"))
        canvas->TextOut(arg(0), arg(1), fsArgString(caller, 2));
    else if (name == QLatin1String("TEXTHEIGHT"))
        return Variant(qint32(canvas->TextHeight(fsArgString(caller, 0))));
    else if (name == QLatin1String("TEXTWIDTH"))
        return Variant(qint32(canvas->TextWidth(fsArgString(caller, 0))));
    else if (name == QLatin1String("PIXELS.GET"))
        return Variant(qint32(canvas->Pixels(arg(0), arg(1))));
    else if (name == QLatin1String("PIXELS.SET"))
        canvas->SetPixels(arg(0), arg(1), arg(2));
    // Procedures end here as well as names without a branch, so a misspelt name in the chain shows
    // up as a silent 0 and not as an error.
    return Variant(0);
}

Variant CallGraphic(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    if (name == QLatin1String("CREATE")) {
        // The class the script named: TBitmap.Create builds a bitmap; TGraphic itself is abstract.
        const TClass named = fsConstructedClass(instance);
        // Refuses TGraphic itself, a class outside its family and a class that reports it cannot
        // be created. The exact comparison matters because InheritsFrom alone would not keep
        // TGraphic out.
        if (named == TGraphic::StaticClass() || !named->InheritsFrom(TGraphic::StaticClass()) || !named->CanCreate())
            fsCannotCreate(named);
        // Creating through the class reference lets this one branch serve TBitmap and TMetafile,
        // which declare no constructor of their own in this module.
        return fsScriptMade(named->Create());
    }
    auto* graphic = static_cast<TGraphic*>(instance);
    // Errors from loading or saving are not caught here, so a script sees them as exceptions, for
    // example EFOpenError for a missing file.
    if (name == QLatin1String("LOADFROMFILE"))
        graphic->LoadFromFile(fsArgString(caller, 0));
    else if (name == QLatin1String("SAVETOFILE"))
        graphic->SaveToFile(fsArgString(caller, 0));
    return Variant(0);
}

// There is no CREATE branch because the module declares no constructor for TPicture; a script
// works on pictures it is given.
Variant CallPicture(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    auto* picture = static_cast<TPicture*>(instance);
    if (name == QLatin1String("LOADFROMFILE")) {
        // The old graphic goes: so do the handles scripts hold on it.
        TGraphic* old = picture->Graphic();
        picture->LoadFromFile(fsArgString(caller, 0));
        if (old != picture->Graphic())
            fsReleaseTree(old);
    } else if (name == QLatin1String("SAVETOFILE"))
        picture->SaveToFile(fsArgString(caller, 0));
    return Variant(0);
}

} // namespace

// A parent class is named by string, so TCanvas and TGraphic are added before the classes that
// build on them. TPersistent must already be in the scope.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    // A static local is initialised once per process, so the parts function is registered a single
    // time however many scopes build this module.
    static const bool partsRegistered = (fsRegisterOwnedParts(&OwnedParts), true);
    (void)partsRegistered;

    GetColorValues([this](const QString& name) { AddColorConst(name); });

    // As a set, each name is worth one bit, in list order: 1, 2, 4 and 8. Bold with strikeout is 1
    // + 8 = 9, so reordering the names would change stored values.
    script->AddEnumSet(QStringLiteral("TFontStyles"), QStringLiteral("fsBold, fsItalic, fsUnderline, fsStrikeout"));
    script->AddEnum(QStringLiteral("TFontPitch"), QStringLiteral("fpDefault, fpVariable, fpFixed"));
    script->AddEnum(QStringLiteral("TPenStyle"),
                    QStringLiteral("psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame"));
    script->AddEnum(QStringLiteral("TPenMode"),
                    QStringLiteral("pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, "
                                   "pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, "
                                   "pmNotMask, pmXor, pmNotXor"));
    // Enumeration values count up from 0 in list order, which makes bsDiagCross, the eighth name,
    // 7. A new name in the middle would shift the ones after it.
    script->AddEnum(QStringLiteral("TBrushStyle"),
                    QStringLiteral("bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, "
                                   "bsCross, bsDiagCross"));

    // Binds the callbacks to this module object, so the declarations below lead back to its
    // CallMethod, GetProp and SetProp.
    const fsModuleCallbacks<TFunctions> r{this};
    for (TClass tool : {TFont::StaticClass(), TPen::StaticClass(), TBrush::StaticClass()})
        if (TfsClassVariable* c = script->AddClass(tool, QStringLiteral("TPersistent")))
            c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
    // AddClass may return null, and then the members are left out without an error.
    if (TfsClassVariable* c = script->AddClass(TCanvas::StaticClass(), QStringLiteral("TPersistent"))) {
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        // The name in each declaration must match a branch in CallCanvas once it is in upper case,
        // and the parameter order fixes the argument positions read there.
        for (const char* declaration : {
                 "procedure Draw(X, Y: Integer; Graphic: TGraphic)",
                 "procedure Ellipse(X1, Y1, X2, Y2: Integer)",
                 "procedure LineTo(X, Y: Integer)",
                 "procedure MoveTo(X, Y: Integer)",
                 "procedure Rectangle(X1, Y1, X2, Y2: Integer)",
                 "procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)",
                 "procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)",
                 "function TextHeight(const Text: string): Integer",
                 "procedure TextOut(X, Y: Integer; const Text: string)",
                 "function TextWidth(const Text: string): Integer",
             })
            c->AddMethod(QString::fromLatin1(declaration), r.Call());
        // One callback serves both directions: CallCanvas receives PIXELS.GET with the two
        // indices, or PIXELS.SET with the new colour as a third argument.
        c->AddIndexProperty(QStringLiteral("Pixels"), QStringLiteral("Integer, Integer"), QStringLiteral("TColor"),
                            r.Call());
    }
    if (TfsClassVariable* c = script->AddClass(TGraphic::StaticClass(), QStringLiteral("TPersistent"))) {
        c->AddConstructor(QStringLiteral("constructor Create"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadFromFile(const Filename: string)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToFile(const Filename: string)"), r.Call());
        // Height and Width are declared here once and inherited by TMetafile and TBitmap.
        c->AddProperty(QStringLiteral("Height"), QStringLiteral("Integer"), r.Get(), r.Set());
        c->AddProperty(QStringLiteral("Width"), QStringLiteral("Integer"), r.Get(), r.Set());
    }
    if (TfsClassVariable* c = script->AddClass(TPicture::StaticClass(), QStringLiteral("TPersistent"))) {
        c->AddMethod(QStringLiteral("procedure LoadFromFile(const Filename: string)"), r.Call());
        c->AddMethod(QStringLiteral("procedure SaveToFile(const Filename: string)"), r.Call());
        // Without a setter the size of a picture is read-only for scripts; it follows from the
        // graphic loaded into it.
        c->AddProperty(QStringLiteral("Height"), QStringLiteral("Integer"), r.Get());
        c->AddProperty(QStringLiteral("Width"), QStringLiteral("Integer"), r.Get());
    }
    script->AddClass(TMetafile::StaticClass(), QStringLiteral("TGraphic"));
    if (TfsClassVariable* c = script->AddClass(TMetafileCanvas::StaticClass(), QStringLiteral("TCanvas")))
        c->AddConstructor(QStringLiteral("constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)"),
                          r.Call());
    if (TfsClassVariable* c = script->AddClass(TBitmap::StaticClass(), QStringLiteral("TGraphic")))
        c->AddProperty(QStringLiteral("Canvas"), QStringLiteral("TCanvas"), r.Get());
}

void TFunctions::AddColorConst(const QString& name)
{
    TColor color = 0;
    // A name that IdentToColor does not know adds no constant. System colours have the top bit
    // set, so clBtnFace appears as -2147483633, which is $8000000F read as a signed number.
    if (IdentToColor(name, color))
        Script->AddConst(name, QStringLiteral("Integer"), Variant(qint32(color)));
}

// classType is the class that declares the member and not the object's own: a bitmap's Width
// arrives with TGraphic, its Canvas with TBitmap. The tests match one class exactly, which is why
// TMetafileCanvas can follow TCanvas in the chain.
Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    if (fsIsClass<TFont>(classType) || fsIsClass<TPen>(classType) || fsIsClass<TBrush>(classType)) {
        if (methodName == QLatin1String("CREATE"))
            return fsConstructPlain(instance);
    } else if (fsIsClass<TCanvas>(classType)) {
        return CallCanvas(instance, methodName, caller);
    } else if (fsIsClass<TGraphic>(classType)) {
        return CallGraphic(instance, methodName, caller);
    } else if (fsIsClass<TPicture>(classType)) {
        return CallPicture(instance, methodName, caller);
    } else if (fsIsClass<TMetafileCanvas>(classType) && methodName == QLatin1String("CREATE")) {
        fsConstructedClass(instance);
        // The reference device is the screen whatever the script passes: there are no device
        // handles here. The drawing reaches the metafile when the script frees the canvas.
        return fsScriptMade(new TMetafileCanvas(fsArgObject<TMetafile>(caller, 0), 0));
    }
    return Variant(0);
}

Variant TFunctions::GetProp(TObject* instance, TClass classType, const QString& propName)
{
    if (fsIsClass<TGraphic>(classType)) {
        auto* graphic = static_cast<TGraphic*>(instance);
        if (propName == QLatin1String("HEIGHT"))
            return Variant(qint32(graphic->Height()));
        if (propName == QLatin1String("WIDTH"))
            return Variant(qint32(graphic->Width()));
    } else if (fsIsClass<TPicture>(classType)) {
        auto* picture = static_cast<TPicture*>(instance);
        if (propName == QLatin1String("HEIGHT"))
            return Variant(qint32(picture->Height()));
        if (propName == QLatin1String("WIDTH"))
            return Variant(qint32(picture->Width()));
    } else if (fsIsClass<TBitmap>(classType) && propName == QLatin1String("CANVAS")) {
        // The script gets a handle on the bitmap's own canvas. It goes invalid with the bitmap,
        // through OwnedParts.
        return fsObjectToVariant(static_cast<TBitmap*>(instance)->Canvas());
    }
    return Variant(0);
}

void TFunctions::SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value)
{
    // TGraphic is the one class whose properties are declared with a setter, so writes for other
    // classes are ignored.
    if (!fsIsClass<TGraphic>(classType))
        return;
    auto* graphic = static_cast<TGraphic*>(instance);
    if (propName == QLatin1String("HEIGHT"))
        graphic->SetHeight(value.AsInteger());
    else if (propName == QLatin1String("WIDTH"))
        graphic->SetWidth(value.AsInteger());
}

} // namespace GraphicsRTTI

void fsRegisterGraphicsModule()
{
    // Passes on a function and builds no module yet; the rank sets the module's place among the
    // others, because its classes need their parents added first.
    fsRegisterRTTIModule(&fsModuleClass<GraphicsRTTI::TFunctions>, fsRankGraphics);
}
