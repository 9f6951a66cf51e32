/*
 * Turns a collection into "item" elements of an XML tree and back, and wraps such trees into whole
 * documents. The file functions just open a file and hand over to the stream functions, which own
 * the document as a local. The callbacks therefore work on a root that lives only until they
 * return, and must not keep the pointer.
 */
#include "report/core/CollectionFiles.h"

#include "platform/rtl/Collection.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "report/core/Serializer.h"
#include "report/core/XMLDocument.h"

void frxSaveCollectionItems(TCollection *collection, TfrxXMLItem *element)
{
    // No stream is needed here: the serializer just converts between an object and its attribute
    // text.
    TfrxXMLSerializer serializer(nullptr);
    for (int i = 0; i < collection->Count(); ++i) {
        TfrxXMLItem *child = element->Add(QStringLiteral("item"));
        QString text = serializer.ObjToXML(collection->Items(i));
        // The attribute part gets its separating blank from the writer.
        if (text.startsWith(u' '))
            text.remove(0, 1);
        child->Text = text;
    }
}

void frxLoadCollectionItems(TCollection *collection, TfrxXMLItem *element, bool oldFormat)
{
    TfrxXMLSerializer serializer(nullptr);
    serializer.LegacyFormat = oldFormat;
    // The collection is not emptied first, so the loaded items follow the ones it already holds.
    // Children of another name add nothing.
    for (int i = 0; i < element->GetCount(); ++i) {
        TfrxXMLItem *child = element->GetItems(i);
        if (child->Name.compare(QLatin1String("item"), Qt::CaseInsensitive) == 0)
            serializer.XMLToObj(child->Text, collection->Add());
    }
}

void frxSaveXMLStream(TStream *stream, const std::function<void(TfrxXMLItem *root)> &fill)
{
    TfrxXMLDocument doc;
    doc.Indented = true;
    fill(doc.RootItem());
    doc.SaveToStream(stream);
}

void frxSaveXMLFile(const QString &path, const std::function<void(TfrxXMLItem *root)> &fill)
{
    SaveFileSafely(path, [&](TStream *stream) { frxSaveXMLStream(stream, fill); });
}

void frxLoadXMLStream(TStream *stream, const QString &rootName, const TfrxXMLRootLoader &load)
{
    TfrxXMLDocument doc;
    doc.LoadFromStream(stream);
    if (doc.RootItem()->Name.compare(rootName, Qt::CaseInsensitive) == 0)
        load(doc.RootItem(), doc.LegacyFormat());
}

void frxLoadXMLFile(const QString &path, const QString &rootName, const TfrxXMLRootLoader &load)
{
    // Others may go on reading the file meanwhile, but not write to it.
    TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    frxLoadXMLStream(&stream, rootName, load);
}
