// Reading many objects from one taken-apart attribute text, each with its own attributes after
// it, against reading every object's whole text afresh: random texts over the report classes.

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

#include "platform/rtl/TypeInfo.h"
#include "platform/testmain/QtPrinters.h"
#include "report/core/Bands.h"
#include "report/core/CheckBoxView.h"
#include "report/core/CoreUnit.h"
#include "report/core/DMPObjects.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Serializer.h"
#include "report/core/Views.h"

namespace {

// Draws attribute texts for objects of one class: real names (dotted for sub-objects, in any
// letter case), the short names of prepared copies, unknown names, and values that convert and
// values that do not.
class AttributeDraw
{
public:
    // Every draw comes from one generator seeded here, so a seed gives the same texts again as
    // long as the order and number of draws stay as they are; an added Pick shifts all that
    // follow. The sample lives only until the constructor ends, while FNames keeps the property
    // records found through it, so those must outlive the object.
    AttributeDraw(TClass cls, unsigned seed) : FRandom(seed)
    {
        std::unique_ptr<TObject> sample(cls->CreateComponent(nullptr));
        Collect(static_cast<TPersistent *>(sample.get()), QString(), 0);
        for (const char *name : {"l", "t", "w", "h", "u", "x", "L", "U", "Text", "text", "TEXT", "Name",
                                 "Bogus", "Font.Bogus", "Bogus.Name", "Frame.", ".Left", "Font.Name.Size"})
            FNames.append({QString::fromLatin1(name), nullptr});
    }

    // A few of the names, for attributes that recur from object to object.
    QStringList Pool(int size)
    {
        // Drawn with replacement: a name can be in the pool twice, also in two spellings.
        QStringList pool;
        for (int i = 0; i < size; ++i) {
            const Named &named = FNames[Pick(FNames.size())];
            pool << CaseVariant(named.Name);
        }
        return pool;
    }

    // Gives 0 to most attributes separated by blanks, or an empty text. Names may repeat within
    // the text, with different values. The pool must not be empty once an attribute is drawn.
    QString Attributes(const QStringList &pool, int most)
    {
        QString text;
        const int count = Pick(most + 1);
        for (int i = 0; i < count; ++i) {
            const QString name = pool[Pick(pool.size())];
            text += (i ? QStringLiteral(" ") : QString()) + name + QStringLiteral("=\"") + Value(name) + u'"';
        }
        return text;
    }

private:
    struct Named
    {
        QString Name;
        // Null for the names given by hand, which then take their values by the length of the
        // name.
        const TPropInfo *Prop;
    };

    // Lists the object's properties under their dotted names and goes down into sub-objects. The
    // depth limit allows names of up to four parts (a.b.c.d). A class property is listed itself
    // before its members, and component references are not followed, since they lead to other
    // objects rather than to parts of this one.
    void Collect(TPersistent *obj, const QString &prefix, int depth)
    {
        for (const TPropInfo *prop : GetPropList(obj)) {
            FNames.append({prefix + prop->Name, prop});
            if (prop->Kind() != tkClass || prop->IsComponentReference() || depth > 2 || !prop->IsReadable())
                continue;
            // A null sub-object, or one that is not a TPersistent, fails the cast and adds no
            // names below its own.
            if (auto *sub = dynamic_cast<TPersistent *>(GetObjectProp(obj, prop)))
                Collect(sub, prefix + prop->Name + u'.', depth + 1);
        }
    }

    // Uniform over 0 to n - 1; n must be at least 1, as the distribution needs a range that is not
    // empty.
    int Pick(qsizetype n) { return int(std::uniform_int_distribution<qsizetype>(0, n - 1)(FRandom)); }

    QString CaseVariant(const QString &name)
    {
        // Four names in five stay as they are. In the others each letter is flipped with even
        // chance, so a short name can still come out unchanged.
        if (Pick(5) != 0)
            return name;
        QString changed = name;
        for (QChar &c : changed)
            if (Pick(2))
                c = c.isUpper() ? c.toLower() : c.toUpper();
        return changed;
    }

    QString OneOf(const QStringList &values) { return values[Pick(values.size())]; }

    QString Value(const QString &name)
    {
        const TPropInfo *prop = nullptr;
        // Compared without case because the pool may have changed the spelling. Names without a
        // property are passed over, so a hand-given name that is also a real property takes values
        // of that property's kind.
        for (const Named &named : FNames)
            if (named.Name.compare(name, Qt::CaseInsensitive) == 0 && named.Prop)
                prop = named.Prop;
        // Each kind's values, with some that fail to convert.
        const QStringList numbers = {"0", "1", "-3", "12.5", "12,5", "2e3", " 7 ", "1x", "", "99999999999"};
        // Written in escaped form, because Attributes puts a value between the quotes as it
        // stands: a bare quote would end the attribute early.
        const QStringList texts = {"plain", "", "a&amp;b", "line&#13;&#10;next", "&lt;b&gt;", "&#xyz;",
                                   "&#55296;", "tab\there", "&quot;q&quot;", "Memo1"};
        // One value in eight ignores the property's kind, so that numbers and texts also reach
        // properties of other kinds.
        if (Pick(8) == 0)
            return OneOf(numbers + texts);
        if (!prop)
            return OneOf(name.size() == 1 ? numbers + texts : texts);
        switch (prop->Kind()) {
        case tkEnumeration: {
            const QStringList names = prop->Type()->EnumNames;
            // value(0) gives an empty string if the type has no names, where an index would be out
            // of range.
            return OneOf(names + QStringList{CaseVariant(names.value(0)), "1", "-1", "250", "Nothing"});
        }
        case tkSet:
            return OneOf({"0", "1", "5", "15", "[]", "x"});
        case tkClass:
            return OneOf({"nil", "Page1", "Band1", "Missing", ""});
        case tkString:
        case tkVariant:
            return OneOf(texts);
        default:
            return OneOf(numbers);
        }
    }

    std::mt19937 FRandom;
    QList<Named> FNames;
};

// Everything the object stores, the messages of its reading, or the message that ended it.
QString ReadState(TfrxXMLSerializer &serializer, const std::function<TfrxComponent *()> &read)
{
    // The shared serializer reads twelve objects in turn; without clearing, messages of earlier
    // objects would be counted against this one and differ from the fresh reader's.
    serializer.ErrorTexts()->Clear();
    QString state;
    try {
        TfrxComponent *obj = read();
        TfrxXMLSerializer writer(nullptr);
        writer.WriteDefaultValues = true;
        state = obj->ClassName() + u' ' + obj->Name() + writer.ObjToXML(obj);
    } catch (const Exception &e) {
        // A raised reading is compared by its message alone, not by what the object held by then;
        // the collected messages are added in both cases.
        state = QStringLiteral("raised: ") + e.Message();
    }
    return state + QStringLiteral("\nmessages: ") + serializer.ErrorTexts()->Text();
}

} // namespace

TEST(AttributeTextRead, ManyObjectsFromOneTextReadAsTheirWholeTexts)
{
    frxReportCoreStart();
    const QList<TClass> classes = {TfrxMemoView::StaticClass(),   TfrxSysMemoView::StaticClass(),
                                   TfrxDMPMemoView::StaticClass(), TfrxPictureView::StaticClass(),
                                   TfrxLineView::StaticClass(),   TfrxShapeView::StaticClass(),
                                   TfrxCheckBoxView::StaticClass(), TfrxMasterData::StaticClass(),
                                   TfrxPageHeader::StaticClass(), TfrxGroupHeader::StaticClass()};
    // Seeds from KILNAR_ATTRIBUTE_SEEDS ("first-last") for longer runs.
    int first = 1, last = 300;
    // With the variable unset the split gives one empty piece and the default range stays. "17-17"
    // repeats seed 17 alone; a single number without a dash is ignored.
    const QStringList range = qEnvironmentVariable("KILNAR_ATTRIBUTE_SEEDS").split(u'-');
    if (range.size() == 2) {
        first = range[0].toInt();
        last = range[1].toInt();
    }
    for (int seed = first; seed <= last; ++seed) {
        // The seeds go round the ten classes, so the default 300 give each class 30 runs.
        const TClass cls = classes[seed % classes.size()];
        AttributeDraw draw(cls, unsigned(seed));
        const QString base = cls->ClassName + u' ' + draw.Attributes(draw.Pool(8), 8);
        // Taken apart once and read for all twelve objects, so a reading that changed it would
        // show in the objects after it.
        TfrxAttributeText text(base);
        // The objects draw from the same five names, so an attribute one object sets is often
        // missing from the next, and a value carried over shows as a difference.
        const QStringList pool = draw.Pool(5);
        // One page for each way of reading, so that both go through the same sequence of objects
        // and neither meets the other's.
        TfrxReportPage referencePage(nullptr), page(nullptr);
        // One reader for the page, as the store rebuilds one.
        TfrxXMLSerializer serializer(nullptr);
        for (int object = 0; object < 12; ++object) {
            const QString own = draw.Attributes(pool, 4);
            SCOPED_TRACE(QStringLiteral("seed %1, object %2: %3 | %4").arg(seed).arg(object).arg(base, own).toStdString());
            TfrxXMLSerializer fresh(nullptr);
            // The expected state comes from a new serializer and the joined text, with the
            // object's own attributes after the base, so a name in both occurs twice in the order
            // the other reading must match.
            const QString expected =
                ReadState(fresh, [&] { return fresh.ReadComponentStr(&referencePage, base + u' ' + own); });
            const QString actual = ReadState(serializer, [&] { return serializer.ReadComponentStr(&page, text, own); });
            // Ends the test at the first difference; the trace gives the seed, the object and both
            // texts.
            ASSERT_EQ(actual, expected);
        }
    }
}
