/*
 * Loads, saves and looks up named styles at two levels: a collection of styles, and a sheet that
 * owns several such collections. Files and streams share one path: each public load or save passes
 * a callback to the XML helpers, and the callback works on the root element. A sheet hands each
 * "style" element to a collection's own XML methods, so a style has the same form in both kinds of
 * file. Loading a collection ends with Apply, which reaches the text objects only if the
 * collection has a report.
 */
#include "report/core/Styles.h"


#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/StringList.h"
#include "report/core/CollectionFiles.h"
#include "report/core/MemoView.h"
#include "report/core/ObjectTree.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/core/XMLDocument.h"

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsRoot(const TfrxXMLItem *root, const char *name)
{
    return root->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- TfrxStyleItem ----

TfrxStyleItem::TfrxStyleItem(TCollection *collection)
    : TCollectionItem(collection),
      FFont(std::make_unique<TFont>()),
      FFrame(std::make_unique<TfrxFrame>())
{
    FFont->SetName(QStringLiteral("Arial"));
    FFont->SetSize(10);
    FFont->SetCharset(frxCharset);
}

TfrxStyleItem::~TfrxStyleItem() = default;

void TfrxStyleItem::PublishProperties(TPublisher<TfrxStyleItem> &p)
{
    using S = TfrxStyleItem;
    p.String("Name", &S::Name, &S::SetName);
    p.Integer("Color", TTypeInfo::Named(tkInteger, QStringLiteral("TColor")), &S::Color, &S::SetColor);
    p.Object("Font", &S::Font, &S::SetFont);
    p.Object("Frame", &S::Frame, &S::SetFrame);
}

void TfrxStyleItem::SetFrame(TfrxFrame *value)
{
    // Copies into the frame this item owns, so pointers handed out by Frame() stay valid and the
    // caller keeps its own frame.
    FFrame->Assign(value);
}

void TfrxStyleItem::Assign(TPersistent *source)
{
    if (auto *s = dynamic_cast<TfrxStyleItem *>(source)) {
        // The name is written directly, without the duplicate check in SetName, so the copy takes
        // the source's name as it is.
        FName = s->FName;
        FColor = s->FColor;
        FFont->Assign(s->FFont.get());
        FFrame->Assign(s->FFrame.get());
        return;
    }
    // A source that is no style item is left to the base class.
    TCollectionItem::Assign(source);
}

void TfrxStyleItem::SetName(const QString &value)
{
    // An item outside a collection has no siblings to clash with and takes any name.
    if (TCollection *c = Collection())
        for (int i = 0; i < c->Count(); ++i) {
            auto *other = static_cast<TfrxStyleItem *>(c->Items(i));
            // Skipping the item itself lets it keep its name or change only the letter case, such
            // as "Title" to "TITLE".
            if (other != this && SameName(other->FName, value))
                throw Exception(frxResources()->Get(QStringLiteral("clDupName")));
        }
    FName = value;
}

void TfrxStyleItem::CreateUniqueName()
{
    auto *styles = dynamic_cast<TfrxStyles *>(Collection());
    // Counting starts at 1 each time, so gaps are filled: with Style1 and Style3 taken by others,
    // the item becomes Style2. A number already borne by this item counts as free. Outside a
    // TfrxStyles collection the first try, Style1, is taken at once.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("Style") + QString::number(i);
        TfrxStyleItem *found = styles ? styles->Find(name) : nullptr;
        if (!found || found == this) {
            FName = name;
            return;
        }
    }
}

// ---- TfrxStyles ----

TfrxStyles::TfrxStyles(TfrxComponent *report)
    : TCollection(TfrxStyleItem::StaticClass()),
      FReport(report)
{
}

TfrxStyleItem *TfrxStyles::Find(const QString &name) const
{
    // A linear search, so the first match wins if two items bear the same name.
    for (int i = 0; i < Count(); ++i)
        if (SameName(Items(i)->Name(), name))
            return Items(i);
    return nullptr;
}

void TfrxStyles::GetList(TStrings *list) const
{
    list->Clear();
    for (int i = 0; i < Count(); ++i)
        list->Add(Items(i)->Name());
}

void TfrxStyles::Apply()
{
    // Styles without a report have nothing to apply to. A text object whose style is gone drops
    // its reference.
    if (!FReport)
        return;
    TList *all = FReport->GetAllObjects();
    // A memo whose style still exists is given its own style name again; the repeated call is what
    // lets it take up changed style values.
    for (int i = 0; i < all->Count(); ++i)
        if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(all->Item<TfrxComponent>(i)))
            memo->SetStyle(Find(memo->Style()) ? memo->Style() : QString());
}

void TfrxStyles::LoadFromFile(const QString &path)
{
    // Cleared before reading, so a file with another root leaves the collection empty instead of
    // keeping the old styles.
    Clear();
    frxLoadXMLFile(path, QStringLiteral("style"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromXMLItem(root, oldFormat); });
}

void TfrxStyles::LoadFromStream(TStream *stream)
{
    Clear();
    frxLoadXMLStream(stream, QStringLiteral("style"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromXMLItem(root, oldFormat); });
}

void TfrxStyles::LoadFromXMLItem(TfrxXMLItem *item, bool oldFormat)
{
    // Cleared here as well because a style sheet calls this method directly, without the file or
    // stream loaders.
    Clear();
    Name = item->GetProp(QStringLiteral("Name"));
    frxLoadCollectionItems(this, item, oldFormat);
    // Must come after the items are loaded, since Apply drops the style of any memo whose name it
    // cannot find.
    Apply();
}

void TfrxStyles::SaveToFile(const QString &path)
{
    frxSaveXMLFile(path, [this](TfrxXMLItem *root) { SaveToXMLItem(root); });
}

void TfrxStyles::SaveToStream(TStream *stream)
{
    frxSaveXMLStream(stream, [this](TfrxXMLItem *root) { SaveToXMLItem(root); });
}

void TfrxStyles::SaveToXMLItem(TfrxXMLItem *item)
{
    // The element names itself here, so callers may pass a fresh, unnamed item; LoadFromRoot looks
    // for this same name.
    item->Name = QStringLiteral("style");
    item->SetProp(QStringLiteral("Name"), Name);
    frxSaveCollectionItems(this, item);
}

// ---- TfrxStyleSheet ----

TfrxStyleSheet::TfrxStyleSheet() = default;
TfrxStyleSheet::~TfrxStyleSheet() = default;

TfrxStyles *TfrxStyleSheet::Add()
{
    // Sheet collections have no report, so their Apply does nothing. The sheet owns the
    // collection, and the returned pointer holds until Delete or Clear, even when the vector
    // grows, because only the owning pointers move.
    FItems.push_back(std::make_unique<TfrxStyles>(nullptr));
    return FItems.back().get();
}

void TfrxStyleSheet::Clear()
{
    FItems.clear();
}

void TfrxStyleSheet::Delete(int index)
{
    Items(index);  // checks the index
    FItems.erase(FItems.begin() + index);
}

TfrxStyles *TfrxStyleSheet::Items(int index) const
{
    // Delete relies on this check too, as erase with an iterator outside the vector would be
    // undefined.
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FItems[size_t(index)].get();
}

int TfrxStyleSheet::IndexOf(const QString &name) const
{
    // The sheet does not stop two collections from having the same name; the first one is found,
    // later ones are reached by index only.
    for (int i = 0; i < Count(); ++i)
        if (SameName(FItems[size_t(i)]->Name, name))
            return i;
    return -1;
}

TfrxStyles *TfrxStyleSheet::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i >= 0 ? FItems[size_t(i)].get() : nullptr;
}

void TfrxStyleSheet::GetList(TStrings *list) const
{
    list->Clear();
    for (const auto &styles : FItems)
        list->Add(styles->Name);
}

void TfrxStyleSheet::LoadFromRoot(TfrxXMLItem *root, bool oldFormat)
{
    // Appends to what the sheet already holds, which is why the loaders clear it first. Child
    // elements with other names are passed over.
    for (int i = 0; i < root->GetCount(); ++i)
        if (IsRoot(root->GetItems(i), "style"))
            Add()->LoadFromXMLItem(root->GetItems(i), oldFormat);
}

void TfrxStyleSheet::SaveToRoot(TfrxXMLItem *root)
{
    root->Name = QStringLiteral("stylesheet");
    // Collections are written in list order, so their indexes survive a save and a load.
    for (const auto &styles : FItems)
        styles->SaveToXMLItem(root->Add());
}

void TfrxStyleSheet::LoadFromFile(const QString &path)
{
    Clear();
    frxLoadXMLFile(path, QStringLiteral("stylesheet"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromRoot(root, oldFormat); });
}

void TfrxStyleSheet::LoadFromStream(TStream *stream)
{
    Clear();
    frxLoadXMLStream(stream, QStringLiteral("stylesheet"),
                   [this](TfrxXMLItem *root, bool oldFormat) { LoadFromRoot(root, oldFormat); });
}

void TfrxStyleSheet::SaveToFile(const QString &path)
{
    frxSaveXMLFile(path, [this](TfrxXMLItem *root) { SaveToRoot(root); });
}

void TfrxStyleSheet::SaveToStream(TStream *stream)
{
    frxSaveXMLStream(stream, [this](TfrxXMLItem *root) { SaveToRoot(root); });
}
