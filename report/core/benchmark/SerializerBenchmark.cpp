// Microseconds per object of what the prepared pages repeat for every printed object: the
// attribute text of an object with 40 stored properties (ObjToXML), and an object made again
// from its class name and five attributes (ReadComponentStr). Not run by ctest.

#include <benchmark/benchmark.h>

#include <array>

#include "report/core/ObjectTree.h"
#include "report/core/Serializer.h"

namespace {

enum TBenchKind { bkOne, bkTwo, bkThree };

// 40 stored properties: 4 geometry, 8 more floats, 10 integers, 5 booleans, 5 enumerations,
// 3 strings and the font's 5.
class TBenchView : public TfrxComponent
{
    KILNAR_CLASS(TBenchView, TfrxComponent)
public:
    explicit TBenchView(TComponent *owner) : TfrxComponent(owner) {}
    // Each property gets a getter and a setter. The lambdas capture i by value, because they are
    // called after the loop variable is gone.
    static void PublishProperties(TPublisher<TBenchView> &p)
    {
        using V = TBenchView;
        p.Float("Left", &V::Left, &V::SetLeft);
        p.Float("Top", &V::Top, &V::SetTop);
        p.Float("Width", &V::Width, &V::SetWidth);
        p.Float("Height", &V::Height, &V::SetHeight);
        for (int i = 0; i < 8; ++i)
            p.Float(QStringLiteral("F%1").arg(i), [i](const V &v) { return v.floats[i]; },
                    [i](V &v, double x) { v.floats[i] = x; });
        for (int i = 0; i < 10; ++i)
            p.Integer(QStringLiteral("I%1").arg(i), [i](const V &v) { return v.ints[i]; },
                      [i](V &v, qint32 x) { v.ints[i] = x; });
        for (int i = 0; i < 5; ++i)
            p.Boolean(QStringLiteral("B%1").arg(i), [i](const V &v) { return v.bools[i]; },
                      [i](V &v, bool x) { v.bools[i] = x; })
                .Default(false);
        // The names stand in the order of the enumerators, and one type description serves all
        // five properties.
        const TTypeInfo *kind = TTypeInfo::Enumeration(QStringLiteral("TBenchKind"), {"bkOne", "bkTwo", "bkThree"});
        for (int i = 0; i < 5; ++i)
            p.Enum(QStringLiteral("E%1").arg(i), kind, [i](const V &v) { return v.kinds[i]; },
                   [i](V &v, TBenchKind x) { v.kinds[i] = x; })
                .Default(bkOne);
        for (int i = 0; i < 3; ++i)
            p.String(QStringLiteral("S%1").arg(i), [i](const V &v) { return v.strings[i]; },
                     [i](V &v, const QString &x) { v.strings[i] = x; });
        p.Object("Font", &V::Font, &V::SetFont).Stored(&V::IsFontStored);
        p.Boolean("ParentFont", &V::ParentFont, &V::SetParentFont).Default(true);
    }
    // The empty braces zero the numbers, flags and kinds; without them a new object would hold
    // indeterminate values.
    std::array<double, 8> floats{};
    std::array<qint32, 10> ints{};
    std::array<bool, 5> bools{};
    std::array<TBenchKind, 5> kinds{};
    std::array<QString, 3> strings;
};

void ObjToXML(benchmark::State &state)
{
    TBenchView view(nullptr);
    view.SetBounds(10.5, 20.25, 100, 18.9);
    // F0 to F7 run from 0 to 10.5 in steps of 1.5, and I0 to I9 from 0 to 9000, so the texts
    // differ in length.
    for (int i = 0; i < 8; ++i)
        view.floats[i] = i * 1.5;
    for (int i = 0; i < 10; ++i)
        view.ints[i] = i * 1000;
    // true and bkThree differ from the declared defaults false and bkOne, as ParentFont false
    // below differs from its default true.
    for (int i = 0; i < 5; ++i) {
        view.bools[i] = true;
        view.kinds[i] = bkThree;
    }
    // One text outside ASCII, one with an ampersand, which needs escaping in an attribute, and one
    // plain.
    view.strings = {QStringLiteral("Печь"), QStringLiteral("a & b"), QStringLiteral("text")};
    view.SetParentFont(false);
    // Made once outside the loop, so its construction is not part of the measured time.
    TfrxXMLSerializer serializer(nullptr);
    for (auto _ : state) {
        QString text = serializer.ObjToXML(&view);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(ObjToXML)->Unit(benchmark::kMicrosecond);

void ReadComponentStr(benchmark::State &state)
{
    // The text names the class only as a string, so the class is registered before the first read.
    RegisterClass(TBenchView::StaticClass());
    const QString text = QStringLiteral(R"(TBenchView Left="10.5" Top="20.25" Width="100" Height="18.9" S0="Печь")");
    TfrxXMLSerializer serializer(nullptr);
    for (auto _ : state) {
        TfrxComponent *obj = serializer.ReadComponentStr(nullptr, text);
        benchmark::DoNotOptimize(obj);
        // The object has no owner and is freed here. This happens inside the loop, so the time
        // covers destruction as well as creation.
        delete obj;
    }
}
BENCHMARK(ReadComponentStr)->Unit(benchmark::kMicrosecond);

} // namespace

// Expands to main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
