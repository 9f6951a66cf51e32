// Template streaming of report objects: loading and saving through the serializer, copying
// through the template XML and the whole-object attribute text of prepared copies.

#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/ObjectTree.h"
#include "report/core/Serializer.h"

void TfrxComponent::LoadFromStream(TStream *stream)
{
    // The old content goes before anything is read, so a failed load does not bring it back.
    Clear();
    TfrxComponent *report = GetReport();
    TfrxXMLSerializer serializer(stream);
    serializer.SetOwner(report);
    if (report)
        report->SetCurrentReader(&serializer);
    // Runs on each way out of the load. It hands the collected error texts to the report and
    // clears the current reader, which points to a local serializer and would dangle after the
    // return.
    auto finish = [&] {
        if (report) {
            if (TStrings *errors = report->ErrorList())
                errors->AddStrings(serializer.ErrorTexts());
            report->SetCurrentReader(nullptr);
        }
    };
    try {
        serializer.ReadRootComponent(this);
    } catch (const Exception &e) {
        finish();
        if (report && report->WorkerThreadMode()) {
            // Recorded rather than raised: a broken template must not pass for a loaded one.
            if (TStrings *errors = report->ErrorList())
                errors->Add(e.Message());
            return;
        }
        throw;
    } catch (...) {
        // Anything not derived from Exception goes on to the caller, in worker mode too.
        finish();
        throw;
    }
    finish();
}

void TfrxComponent::SaveToStream(TStream *stream, bool saveChildren, bool saveDefaultValues, bool streaming)
{
    TfrxXMLSerializer serializer(stream);
    serializer.SetOwner(GetReport());
    serializer.WriteDefaultValues = saveDefaultValues;
    // Only a report answers questions about ancestors; for other objects the serializer gets no
    // such callback.
    if (IsReport())
        serializer.OnGetAncestor = [this](const QString &name) { return DoGetAncestor(name); };
    serializer.WriteRootComponent(this, saveChildren, nullptr, streaming);
}

void TfrxComponent::Assign(TPersistent *source)
{
    // A null source, or one that is not a report component, changes nothing.
    auto *from = dynamic_cast<TfrxComponent *>(source);
    if (!from)
        return;
    TMemoryStream stream;
    // Children stay out, but default values are written, so that a property at its default in the
    // source still overwrites a different value here.
    from->SaveToStream(&stream, false, true);
    stream.SetPosition(0);
    LoadFromStream(&stream);
}

void TfrxComponent::AssignAll(TfrxComponent *source, bool streaming)
{
    TMemoryStream stream;
    // As in Assign, but with the children, and the source must not be null.
    source->SaveToStream(&stream, true, true, streaming);
    stream.SetPosition(0);
    LoadFromStream(&stream);
}

QString TfrxComponent::AllDiff(TfrxComponent *templ)
{
    TMemoryStream stream;
    TfrxXMLSerializer serializer(&stream);
    serializer.SetOwner(GetReport());
    serializer.WriteComponent(this);
    const QString element = QString::fromUtf8(stream.Bytes());
    // The first blank ends the class name. For <A b="1"/>, ten characters with the blank at 2, the
    // text taken is five characters from 3: b="1". Without a blank there are no attributes and the
    // result starts empty.
    const qsizetype blank = element.indexOf(u' ');
    // "<Class attributes/>": the attributes without the closing "/>".
    QString result = blank < 0 ? QString() : element.mid(blank + 1, element.size() - blank - 3);
    if (templ)
        result += u' ' + InternalDiff(templ);
    if (AllDiffAlwaysWritesPosition())
        result += QStringLiteral(" l=\"") + FloatToStr(Left()) + QStringLiteral("\" t=\"") + FloatToStr(Top())
                  + u'"';
    return result;
}
