#pragma once

// A document through memory, for the XML tests and the XML fuzz target.

#include "platform/rtl/Streams.h"
#include "script/XmlModel.h"

inline QByteArray Save(TfsXMLDocument& doc)
{
    TMemoryStream stream;
    doc.SaveToStream(&stream);
    return stream.Bytes();
}

inline void Load(TfsXMLDocument& doc, const QByteArray& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    doc.LoadFromStream(&stream);
}
