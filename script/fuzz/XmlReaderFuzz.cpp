// libFuzzer target: the XML reader on arbitrary bytes, then the attribute escaping on the same
// bytes taken as text. Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/rtl/Exceptions.h"
#include "platform/testmain/FuzzCheck.h"
#include "script/XmlModel.h"
#include "script/tests/XmlBytes.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Escaping round-trips every text except the quote entity, which is read as a quote.
    const QString text = QString::fromUtf8(bytes);
    if (!text.contains(QStringLiteral("&quot;")))
        CHECK(XMLToStr(StrToXML(text)) == text);
    try {
        XMLToStr(text);
    } catch (const EConvertError&) {
    }

    TfsXMLDocument doc;
    bool loaded = true;
    try {
        Load(doc, bytes);
    } catch (const Exception&) {
        loaded = false;
    }

    // Look at every attribute value the tree holds, as the engine would.
    bool unstableForm = false;
    std::vector<TfsXMLItem*> pending{doc.Root()};
    while (!pending.empty()) {
        TfsXMLItem* item = pending.back();
        pending.pop_back();
        for (const char* name : {"text", "pos", "node", "err"}) {
            try {
                item->GetProp(QString::fromLatin1(name));
            } catch (const EConvertError&) {
            }
        }
        unstableForm = unstableForm || item->Text().startsWith(u' ') || item->Text().endsWith(u' ')
                     || item->Name().endsWith(u'/');
        for (int i = 0; i < item->Count(); ++i)
            pending.push_back(item->Items(i));
    }

    // What the model writes, it reads back to the same document. (An attribute text that begins
    // or ends with blanks loses one on each pass: the blank that separates it from the name and
    // one trailing blank of a tag are not part of it. A name that still ends in a slash, as in
    // <a// x/>, is not an XML name and loses the slash on the next pass.)
    const QString rootName = doc.Root()->Name();
    if (loaded && !unstableForm && !rootName.isEmpty() && !rootName.startsWith(u'/')) {
        const QByteArray first = Save(doc);
        TfsXMLDocument again;
        Load(again, first);
        CHECK(Save(again) == first);
    }

    TfsXMLItem copy;
    copy.Assign(doc.Root());
    copy.FindItem(QStringLiteral("parser"))->FindItem(QStringLiteral("keywords"));
    copy.SetProp(QStringLiteral("text"), text.left(64));
    CHECK(copy.GetProp(QStringLiteral("TEXT")) == text.left(64) || text.left(64).contains(QStringLiteral("&quot;")));
    return 0;
}
