// libFuzzer target: the RTF parse tree on arbitrary bytes. A text either raises Exception or gives
// a tree; the tree's searches, tables and writer run on it, what is written reads back and writes
// the same bytes from the second writing on, and the RTF export's use of the tree runs to the end.
// Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/FuzzCheck.h"
#include "report/export/RtfTree.h"
#include "report/export/tests/RtfTreeFlow.h"

#include <cstdint>
#include <memory>

namespace {

QByteArray Written(const TGmlRtfNode *node)
{
    TMemoryStream out;
    node->Serialize(&out);
    return out.Bytes();
}

void Query(TGmlRtf &document)
{
    TGmlRtfNode *root = document.Root();
    const TGmlRtfNodeList all = root->FindAll("");
    CHECK(!all.empty() && all.front() == root);
    for (const char *name : {"f", "cf", "pard", "fonttbl", ""}) {
        TGmlRtfNode *first = root->Find(name);
        const TGmlRtfNodeList found = root->FindAll(name, 0);
        const TGmlRtfNodeList two = root->FindAll(name, 2);
        CHECK(two.size() <= 2 && two.size() <= found.size());
        if (*name) {
            // Find skips the root only; the root has no header.
            CHECK(found.empty() ? !first : found.front() == first);
        }
    }
    for (int i = 0; i < document.FontsCount(); ++i) {
        TGmlRtfFont *font = document.Font(i);
        try {
            font->GetIndex();
            font->GetCharset();
        } catch (const Exception &) {
        }
        font->GetName();
        Written(font);
    }
    CHECK(!document.Font(document.FontsCount()) && !document.Font(-1));
    for (int i = 0; i < document.ColorsCount(); ++i) {
        try {
            document.Color(i)->Serialize();
        } catch (const Exception &) {
        }
    }
    CHECK(!document.Color(document.ColorsCount()) && !document.Color(-1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<TGmlRtf> document;
    try {
        document = std::make_unique<TGmlRtf>(bytes);
    } catch (const Exception &) {
        return 0;
    }
    Query(*document);

    // Writing is stable from the second writing on; what was read once reads again.
    const QByteArray first = Written(document->Root());
    if (first.size() >= 2) {
        TGmlRtf again(first);
        const QByteArray second = Written(again.Root());
        CHECK(again.FontsCount() == document->FontsCount());
        CHECK(again.ColorsCount() == document->ColorsCount());
        if (second.size() >= 2) {
            TGmlRtf third(second);
            CHECK(Written(third.Root()) == second);
        }
    }

    // The export's flow: first "pard", removal, selection into a group, renumbering, writing;
    // the group is freed inside, the document after it.
    RtfTables tables;
    try {
        const QByteArray content = RtfExportContent(*document, tables);
        CHECK(content.startsWith('{') && content.endsWith('}'));
    } catch (const Exception &) {
    }
    Query(*document);
    Written(document->Root());
    document.reset();
    return 0;
}
