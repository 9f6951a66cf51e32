/*
 * Lets scripts work with INI files by declaring three classes to a scope and carrying out the
 * calls made on them. The TFunctions constructor registers the declarations; at run time a call
 * comes back through CallMethod with a class, an instance and the member's name in upper case, and
 * goes on to a helper that fetches the arguments and calls the RTL object. Declarations and
 * dispatch meet only through these names, so the two have to change together. A string list is
 * stored as numbered keys plus a Count, a layout that the writing and the reading helper must
 * share. The code keeps no state between calls.
 */
#include "script/IniModule.h"

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "script/ModuleSupport.h"

#include <QHash>

namespace IniRTTI {

namespace {

// Prefix of the numbered keys: a list of two lines is stored as Items0, Items1 and Count=2. The
// reader compares in upper case, so the spelling here only affects what is written.
const QString ItemsKey = QStringLiteral("Items");

// Every line is checked before the section is erased, so a list the file cannot hold leaves the
// section as it was.
void WriteTStrings(TCustomIniFile* ini, const QString& section, TStrings* value, bool isClear)
{
    // An INI value ends with its line, so a text with a line break inside would come back cut,
    // with its rest read as a separate line.
    for (int i = 0; i < value->Count(); ++i) {
        const QString line = value->Strings(i);
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            throw IniFileError(QStringLiteral("Invalid INI value for \"%1%2\"").arg(ItemsKey).arg(i));
    }
    // Without clearing, keys of a longer earlier list stay behind, but the new Count hides them
    // from ReadTStrings: after five lines are overwritten by two, Items2 to Items4 remain and
    // Count=2 excludes them. Other keys of the section survive as well.
    if (isClear)
        ini->EraseSection(section);
    for (int i = 0; i < value->Count(); ++i)
        ini->WriteString(section, ItemsKey + QString::number(i), value->Strings(i));
    // Written after the lines. ReadTStrings ignores any index that is not below this number, so an
    // empty list is stored as Count=0 and reads back empty.
    ini->WriteInteger(section, QStringLiteral("Count"), value->Count());
}

// The section is read once. Lines go up to the highest "Items<i>" present below Count; missing
// ones in between read as empty texts.
void ReadTStrings(TCustomIniFile* ini, const QString& section, TStrings* value, bool isClear)
{
    TStringList lines;
    ini->ReadSectionValues(section, &lines);
    QHash<QString, QString> values;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        // The first "=" separates key and value, so a value may contain further ones. Without any
        // "=", eq is -1 and the whole line serves as both key and value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq).toUpper();
        // Keys are folded to upper case so that their spelling in the file does not matter, and
        // the first of several equal keys wins.
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1));
    }
    int count = 0;
    // A Count that does not parse is taken as 0; no index is below it then, and no lines are read.
    if (!IniFile::ParseInteger(values.value(QStringLiteral("COUNT")), count))
        count = 0;
    int lineCount = 0;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.key().startsWith(ItemsKey.toUpper()))
            continue;
        const QString digits = it.key().mid(ItemsKey.size());
        bool ok = false;
        const int index = digits.toInt(&ok);
        // Comparing the digits with the number written back rejects forms such as Items01: it
        // converts to 1, but the loop that adds the lines looks for ITEMS1 and would not find it.
        if (ok && digits == QString::number(index) && index >= 0 && index < count)
            lineCount = std::max(lineCount, index + 1);
    }
    // The list is touched only after the section has been read and evaluated. Without isClear the
    // lines are appended to what it already holds.
    if (isClear)
        value->Clear();
    for (int i = 0; i < lineCount; ++i)
        value->Add(values.value(ItemsKey.toUpper() + QString::number(i)));
}

// Each line's own value, after its "=".
void ReadSectionValuesEx(TCustomIniFile* ini, const QString& section, TStrings* strings)
{
    TStringList lines;
    ini->ReadSectionValues(section, &lines);
    strings->Clear();
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Strings(i);
        // Cuts at the first "=", so "a=b=c" gives "b=c". A line without one has index -1, which
        // makes the start 0 and keeps the whole line.
        strings->Add(line.mid(line.indexOf(QLatin1Char('=')) + 1));
    }
}

// The source depends on the kind of object: for a TIniFile the file on disk is read again, for a
// TMemIniFile the lines come from the object itself. With a null stream or another kind of ini
// object nothing is written.
void SaveIniFileToStream(TCustomIniFile* ini, TStream* stream)
{
    if (!stream)
        return;
    TStringList lines;
    if (auto* file = dynamic_cast<TIniFile*>(ini))
        lines.LoadFromFile(file->FileName());
    else if (auto* memory = dynamic_cast<TMemIniFile*>(ini))
        memory->GetStrings(&lines);
    else
        return;
    lines.SaveToStream(stream);
}

// Counterpart of SaveIniFileToStream. The content is replaced as a whole, not merged: in the file
// itself for a TIniFile, in the object for a TMemIniFile. The stream is read only inside the two
// branches, so for another kind of object its position does not move.
void LoadIniFileFromStream(TCustomIniFile* ini, TStream* stream)
{
    if (!stream)
        return;
    TStringList lines;
    if (auto* file = dynamic_cast<TIniFile*>(ini)) {
        lines.LoadFromStream(stream);
        QStringList texts;
        for (int i = 0; i < lines.Count(); ++i)
            texts.append(lines.Strings(i));
        IniFile(file->FileName()).ReplaceLines(texts);
    } else if (auto* memory = dynamic_cast<TMemIniFile*>(ini)) {
        lines.LoadFromStream(stream);
        memory->SetStrings(&lines);
    }
}

// The members TMemIniFile and TIniFile share.
Variant CallIniFile(TCustomIniFile* ini, const QString& name, TfsMethodHelper* caller)
{
    auto str = [caller](int i) { return fsArgString(caller, i); };
    if (name == QLatin1String("WRITESTRING"))
        ini->WriteString(str(0), str(1), str(2));
    else if (name == QLatin1String("READSTRING"))
        return Variant(ini->ReadString(str(0), str(1), str(2)));
    else if (name == QLatin1String("DELETEKEY"))
        ini->DeleteKey(str(0), str(1));
    else if (name == QLatin1String("READSECTION"))
        ini->ReadSection(str(0), fsArgObject<TStrings>(caller, 1));
    else if (name == QLatin1String("READSECTIONS"))
        ini->ReadSections(fsArgObject<TStrings>(caller, 0));
    else if (name == QLatin1String("READSECTIONVALUES"))
        ini->ReadSectionValues(str(0), fsArgObject<TStrings>(caller, 1));
    else if (name == QLatin1String("ERASESECTION"))
        ini->EraseSection(str(0));
    else if (name == QLatin1String("READSECTIONVALUESEX"))
        ReadSectionValuesEx(ini, str(0), fsArgObject<TStrings>(caller, 1));
    else if (name == QLatin1String("SAVEINIFILETOSTREAM"))
        SaveIniFileToStream(ini, fsArgObject<TStream>(caller, 0));
    else if (name == QLatin1String("LOADINIFILEFROMSTREAM"))
        LoadIniFileFromStream(ini, fsArgObject<TStream>(caller, 0));
    // Reached by the procedures, which have no result of their own, and by a name that matches no
    // branch.
    return Variant(0);
}

// Serves the members declared on TCustomIniFile, and Create for its descendants too. Create has to
// be handled before the instance is cast, because at that point there is no ini object behind it.
Variant CallCustomIniFile(TObject* instance, const QString& name, TfsMethodHelper* caller)
{
    if (name == QLatin1String("CREATE")) {
        // The class the script named decides what is built. Only the two concrete classes can be
        // made; any other, TCustomIniFile included, goes to fsCannotCreate.
        const TClass named = fsConstructedClass(instance);
        const QString fileName = fsArgString(caller, 0);
        if (named == TIniFile::StaticClass())
            return fsScriptMade(new TIniFile(fileName));
        if (named == TMemIniFile::StaticClass())
            return fsScriptMade(new TMemIniFile(fileName));
        fsCannotCreate(named);
    }
    auto* ini = static_cast<TCustomIniFile*>(instance);
    auto str = [caller](int i) { return fsArgString(caller, i); };
    // Dates and times use this as well as floats, since a TDateTime is a floating-point number of
    // days.
    auto dbl = [caller](int i) { return fsArgDouble(caller, i); };
    if (name == QLatin1String("READINTEGER"))
        return Variant(ini->ReadInteger(str(0), str(1), fsArgInteger(caller, 2)));
    if (name == QLatin1String("WRITEINTEGER"))
        ini->WriteInteger(str(0), str(1), fsArgInteger(caller, 2));
    else if (name == QLatin1String("READBOOL"))
        return Variant(ini->ReadBool(str(0), str(1), fsArgBoolean(caller, 2)));
    else if (name == QLatin1String("WRITEBOOL"))
        ini->WriteBool(str(0), str(1), fsArgBoolean(caller, 2));
    else if (name == QLatin1String("READDATE"))
        return Variant(ini->ReadDate(str(0), str(1), dbl(2)));
    else if (name == QLatin1String("WRITEDATE"))
        ini->WriteDate(str(0), str(1), dbl(2));
    else if (name == QLatin1String("READDATETIME"))
        return Variant(ini->ReadDateTime(str(0), str(1), dbl(2)));
    else if (name == QLatin1String("WRITEDATETIME"))
        ini->WriteDateTime(str(0), str(1), dbl(2));
    else if (name == QLatin1String("READFLOAT"))
        return Variant(ini->ReadFloat(str(0), str(1), dbl(2)));
    else if (name == QLatin1String("WRITEFLOAT"))
        ini->WriteFloat(str(0), str(1), dbl(2));
    else if (name == QLatin1String("READTIME"))
        return Variant(ini->ReadTime(str(0), str(1), dbl(2)));
    else if (name == QLatin1String("WRITETIME"))
        ini->WriteTime(str(0), str(1), dbl(2));
    else if (name == QLatin1String("READBINARYSTREAM"))
        return Variant(ini->ReadBinaryStream(str(0), str(1), fsArgObject<TStream>(caller, 2)));
    else if (name == QLatin1String("WRITEBINARYSTREAM"))
        ini->WriteBinaryStream(str(0), str(1), fsArgObject<TStream>(caller, 2));
    else if (name == QLatin1String("SECTIONEXISTS"))
        return Variant(ini->SectionExists(str(0)));
    else if (name == QLatin1String("VALUEEXISTS"))
        return Variant(ini->ValueExists(str(0), str(1)));
    else if (name == QLatin1String("WRITETSTRINGS"))
        WriteTStrings(ini, str(0), fsArgObject<TStrings>(caller, 1), fsArgBoolean(caller, 2));
    else if (name == QLatin1String("READTSTRINGS")) {
        ReadTStrings(ini, str(0), fsArgObject<TStrings>(caller, 1), fsArgBoolean(caller, 2));
        // Declared as a function with a String result, so it returns an empty text instead of the
        // 0 below. The lines themselves are delivered in the list argument.
        return Variant(QString());
    }
    return Variant(0);
}

// Declares the members that CallIniFile carries out. They are registered on TMemIniFile and on
// TIniFile separately, not on their common ancestor, so that CallMethod routes them by those
// classes. A declaration added here needs a branch in CallIniFile.
void AddFileMembers(TfsClassVariable* c, const TfsCallMethodNewEvent& call)
{
    for (const char* declaration : {
             "procedure WriteString(const Section, Ident, Value: String)",
             "function ReadString(const Section, Ident, Default: String): String;",
             "procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)",
             "procedure DeleteKey(const Section, Ident: String)",
             "procedure ReadSection(const Section: String; Strings: TStrings)",
             "procedure ReadSections(Strings: TStrings)",
             "procedure ReadSectionValues(const Section: String; Strings: TStrings)",
             "procedure EraseSection(const Section: String)",
         })
        c->AddMethod(QString::fromLatin1(declaration), call);
}

} // namespace

// Registers the classes with the ancestor first, because AddClass looks up the ancestor's record
// at that moment. AddClass returns null for a name the scope already knows, and then the members
// of that class are skipped too.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    const fsModuleCallbacks<TFunctions> r{this};
    if (TfsClassVariable* c = script->AddClass(TCustomIniFile::StaticClass(), QStringLiteral("TObject"))) {
        c->AddConstructor(QStringLiteral("constructor Create(const FileName: String)"), r.Call());
        // These names are answered in CallCustomIniFile. The two list operations default IsClear
        // to True, so a script that leaves it out replaces the old content instead of adding to
        // it.
        for (const char* declaration : {
                 "function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt",
                 "procedure WriteInteger(const Section, Ident: String; Value: LongInt)",
                 "function ReadBool(const Section, Ident: String; Default: Boolean): Boolean",
                 "procedure WriteBool(const Section, Ident: String; Value: Boolean)",
                 "function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteDate(const Section, Name: String; Value: TDateTime)",
                 "function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteDateTime(const Section, Name: String; Value: TDateTime)",
                 "function ReadFloat(const Section, Name: String; Default: Double): Double",
                 "procedure WriteFloat(const Section, Name: String; Value: Double)",
                 "function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteTime(const Section, Name: String; Value: TDateTime);",
                 "function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer",
                 "procedure WriteBinaryStream(const Section, Name: String; Value: TStream)",
                 "function SectionExists(const Section: String): Boolean",
                 "function ValueExists(const Section, Ident: String): Boolean",
                 "procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)",
                 "function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;",
             })
            c->AddMethod(QString::fromLatin1(declaration), r.Call());
        c->AddProperty(QStringLiteral("FileName"), QStringLiteral("String"), r.Get());
    }
    if (TfsClassVariable* c = script->AddClass(TMemIniFile::StaticClass(), QStringLiteral("TCustomIniFile"))) {
        c->AddConstructor(QStringLiteral("constructor Create(const FileName: String)"), r.Call());
        AddFileMembers(c, r.Call());
        for (const char* declaration : {
                 "procedure Clear",
                 "procedure GetStrings(List: TStrings)",
                 "procedure SetStrings(List: TStrings)",
                 "procedure SaveIniFileToStream(oStream: TStream)",
                 "procedure LoadIniFileFromStream(oStream: TStream)",
             })
            c->AddMethod(QString::fromLatin1(declaration), r.Call());
    }
    // No constructor is declared here; CallCustomIniFile builds a TIniFile when Create is called
    // through TCustomIniFile and this is the class named.
    if (TfsClassVariable* c = script->AddClass(TIniFile::StaticClass(), QStringLiteral("TCustomIniFile"))) {
        AddFileMembers(c, r.Call());
        c->AddMethod(QStringLiteral("procedure SaveIniFileToStream(oStream: TStream)"), r.Call());
        c->AddMethod(QStringLiteral("procedure LoadIniFileFromStream(oStream: TStream)"), r.Call());
    }
}

// The branches follow the registration: a member is looked for under the class that declared it,
// and what TMemIniFile does not handle itself falls through to the shared CallIniFile. A class
// that is none of the three yields 0.
Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    if (fsIsClass<TCustomIniFile>(classType))
        return CallCustomIniFile(instance, methodName, caller);
    if (fsIsClass<TMemIniFile>(classType)) {
        // The instance of a constructor is the class's placeholder, no ini file yet.
        if (methodName == QLatin1String("CREATE"))
            return CallCustomIniFile(instance, methodName, caller);
        auto* ini = static_cast<TMemIniFile*>(instance);
        if (methodName == QLatin1String("CLEAR"))
            ini->Clear();
        else if (methodName == QLatin1String("GETSTRINGS"))
            ini->GetStrings(fsArgObject<TStrings>(caller, 0));
        else if (methodName == QLatin1String("SETSTRINGS"))
            ini->SetStrings(fsArgObject<TStrings>(caller, 0));
        else
            return CallIniFile(ini, methodName, caller);
        return Variant(0);
    }
    if (fsIsClass<TIniFile>(classType))
        return CallIniFile(static_cast<TIniFile*>(instance), methodName, caller);
    return Variant(0);
}

// FileName is the only property registered, and it belongs to TCustomIniFile, so the descendants
// need no branch of their own.
Variant TFunctions::GetProp(TObject* instance, TClass classType, const QString& propName)
{
    if (fsIsClass<TCustomIniFile>(classType) && propName == QLatin1String("FILENAME"))
        return Variant(static_cast<TCustomIniFile*>(instance)->FileName());
    return Variant(0);
}

} // namespace IniRTTI

// The engine's module list starts out with this module in it, and registering a listed module does
// nothing. The call therefore has an effect only once the module has been taken out of that list.
void fsRegisterIniModule()
{
    fsRegisterRTTIModule(&fsModuleClass<IniRTTI::TFunctions>, fsRankIni);
}
