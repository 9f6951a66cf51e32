#pragma once

// The small XML files of collections (variables, styles, style sheets): "item" children whose
// attributes are an item's serialized properties, in indented documents written safely.

#include <QString>

#include <functional>

class TCollection;
class TCollectionItem;
class TStream;
class TfrxXMLItem;

// One "item" child per collection item.
void frxSaveCollectionItems(TCollection *collection, TfrxXMLItem *element);
// A new item for every child named "item" (letter case ignored), filled from its attributes.
void frxLoadCollectionItems(TCollection *collection, TfrxXMLItem *element, bool oldFormat);
// An indented document whose root the callback names and fills.
void frxSaveXMLStream(TStream *stream, const std::function<void(TfrxXMLItem *root)> &fill);
// The same into a file, through a temporary file renamed over it; failures raise.
void frxSaveXMLFile(const QString &path, const std::function<void(TfrxXMLItem *root)> &fill);
// Reads a document and, when its root bears the name (letter case ignored), hands the root and
// the old-format flag to the callback; a document of another root loads nothing.
using TfrxXMLRootLoader = std::function<void(TfrxXMLItem *root, bool oldFormat)>;
void frxLoadXMLStream(TStream *stream, const QString &rootName, const TfrxXMLRootLoader &load);
void frxLoadXMLFile(const QString &path, const QString &rootName, const TfrxXMLRootLoader &load);
