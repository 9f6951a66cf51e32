// libFuzzer target: the serializer on hostile input. The first byte chooses the form: a whole
// template document, an attribute text read into a report object, or PropData (the bytes as
// hexadecimal, or taken as the hexadecimal text itself) on objects whose defined properties read
// collections, wide-string lists and pictures. Built with clang and the address and
// undefined-behaviour sanitizers.

#include "platform/rtl/Exceptions.h"
#include "platform/testmain/FuzzCheck.h"
#include "report/core/tests/SerializerFixtures.h"

#include <cstdint>

using namespace sfixture;

namespace {

// A report with a memo and a view, so that names, references and the memo rules have targets.
void Populate(TTestReport &report)
{
    auto *band = new TTestBand(&report);
    band->SetName("Band1");
    (new TTestMemo(band))->SetName("Memo1");
    (new TTestView(band))->SetName("View1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool registered = (RegisterTestClasses(), true);
    (void)registered;
    if (size == 0)
        return 0;
    const int mode = data[0] % 4;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TTestReport report;
    Populate(report);
    try {
        switch (mode) {
        case 0: {
            TMemoryStream stream;
            stream.WriteBuffer(bytes);
            stream.SetPosition(0);
            TfrxXMLSerializer s(&stream);
            s.ReadRootComponent(&report);
            break;
        }
        case 1: {
            TfrxXMLSerializer s(nullptr);
            s.ReadPersistentStr(&report, report.FindObject("Memo1"), QString::fromUtf8(bytes));
            break;
        }
        default: {
            const QString hex = mode == 2 ? QString::fromLatin1(bytes.toHex()) : QString::fromLatin1(bytes);
            TfrxXMLSerializer s(nullptr);
            s.SetOwner(&report);
            s.Reader()->Root = &report;
            s.Reader()->BeginReferences();
            s.XMLToObj(QStringLiteral("PropData=\"") + hex + u'"', &report);
            s.XMLToObj(QStringLiteral("Picture.PropData=\"") + hex + u'"', report.FindObject("View1"));
            TWideStrings lines;
            s.XMLToObj(QStringLiteral("PropData=\"") + hex + u'"', &lines);
            s.FixupReferences();
            break;
        }
        }
    } catch (const Exception &) {
        // Broken XML raises; anything else must have been collected.
    }
    // Whatever was read writes again and reads back.
    TMemoryStream out;
    report.SaveToStream(&out);
    out.SetPosition(0);
    TTestReport again;
    TfrxXMLSerializer s(&out);
    try {
        s.ReadRootComponent(&again);
    } catch (const Exception &) {
        CHECK(false);
    }
    for (int i = 0; i < report.GetAllObjects()->Count(); ++i)
        CHECK(!report.AllObjects()->Item<TfrxComponent>(i)->IsLoading());
    return 0;
}
