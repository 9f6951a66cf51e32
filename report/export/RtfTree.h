#pragma once

// A syntactic tree of an RTF text: groups, control words with optional values, control symbols,
// hexadecimal character escapes and plain text. The tree can be searched, edited and written back
// as RTF. The only meaning read from it is the font table and the colour table.
//
// Ownership: the document owns every node it creates, in one store; sub-node lists, Select,
// FindAll and the font views only refer to nodes. A node made by the caller (the group the RTF
// export fills with a selection) belongs to the caller, and freeing it frees none of its sub-nodes.

#include "platform/rtl/Exceptions.h"

#include <QByteArray>

#include <memory>
#include <unordered_map>
#include <vector>

class TStream;
class TGmlRtf;
class TGmlNode;
class TGmlRtfNode;

using TGmlNodeList = std::vector<TGmlNode *>;
using TGmlRtfNodeList = std::vector<TGmlRtfNode *>;

// A value of a node: the explicit text when it is not empty, otherwise the stretch of the
// document's text at Position and Length.
struct TGmlStr
{
    int Position = 0;
    int Length = 0;
    QByteArray Text;
};

class TGmlNode
{
public:
    TGmlNode() = default;
    TGmlNode(const TGmlNode &) = delete;
    TGmlNode &operator=(const TGmlNode &) = delete;
    // Frees the node alone: the sub-nodes are only referred to.
    virtual ~TGmlNode() = default;

    virtual QByteArray GetHeader() const = 0;
    virtual QByteArray GetBody() const = 0;

    TGmlStr Header;
    TGmlStr Body;
    TGmlNode *Parent = nullptr;

    void SetHeader(const QByteArray &text) { Header.Text = text; }
    void SetBody(const QByteArray &text) { Body.Text = text; }

    const TGmlNodeList &Nodes() const { return nodes_; }
    TGmlNodeList &Nodes() { return nodes_; }
    void SetNodes(TGmlNodeList nodes) { nodes_ = std::move(nodes); }
    int NodesCount() const { return int(nodes_.size()); }
    bool Empty() const { return nodes_.empty(); }

    // Makes every node of the subtree point to its parent.
    void UpdateParent();
    // Frees every descendant; the node itself stays, without sub-nodes.
    void DestroyTree();
    // Takes the node out of its parent's list; with destroy also frees its subtree and, when the
    // document owns it, the node itself (the node must not be used afterwards).
    void Remove(bool destroy);
    // The index in the parent's list, -1 without a parent.
    int SelfSubIndex() const;
    // The sub-nodes from .. to (-1: the last), shared with this node.
    TGmlNodeList Select(int from, int to) const;

private:
    // Frees this node if its owner is a document; a node of the caller stays.
    virtual void Release() = 0;

    TGmlNodeList nodes_;
};

class TGmlRtfNode : public TGmlNode
{
public:
    explicit TGmlRtfNode(TGmlRtf *document) : document_(document) {}

    TGmlRtf *Document() const { return document_; }

    QByteArray GetHeader() const override;
    QByteArray GetBody() const override;
    // Writes the node as RTF; this class writes its sub-nodes only.
    virtual void Serialize(TStream *stream) const;

    // The sub-node at index, nullptr outside the list.
    TGmlRtfNode *Node(int index) const;
    // Writes sub-nodes from .. to (-1: the last); a control word directly followed by a text gets
    // one blank after it. Nothing is written for a node without sub-nodes.
    void SerializeSubNodes(TStream *stream, int from, int to) const;
    // The first node below this one (pre-order, the node itself not tested) whose header is name.
    TGmlRtfNode *Find(const QByteArray &name) const;
    // Every node of the subtree, this one included, in pre-order, whose header is name (an empty
    // name matches every node); max >= 1 stops the search at max nodes.
    TGmlRtfNodeList FindAll(const QByteArray &name, int max = 0);

private:
    void Release() override;
    bool FindAllInto(const QByteArray &name, int max, TGmlRtfNodeList &found);

    TGmlRtf *document_;
};

// "{" sub-nodes "}".
class TGmlRtfGroup : public TGmlRtfNode
{
public:
    using TGmlRtfNode::TGmlRtfNode;
    void Serialize(TStream *stream) const override;
};

// A run of plain bytes (Body); written without its CR and LF bytes.
class TGmlRtfText : public TGmlRtfNode
{
public:
    using TGmlRtfNode::TGmlRtfNode;
    void Serialize(TStream *stream) const override;
};

// "\" letters (Header) and an optional signed value.
class TGmlRtfControl : public TGmlRtfNode
{
public:
    using TGmlRtfNode::TGmlRtfNode;
    void Serialize(TStream *stream) const override;

    bool HasValue() const { return hasValue_; }
    int GetValue() const;
    void SetValue(int value);

private:
    bool hasValue_ = false;
    int value_ = 0;
};

// "\'" and two hexadecimal digits.
class TGmlRtfNumber : public TGmlRtfNode
{
public:
    TGmlRtfNumber(TGmlRtf *document, quint8 value) : TGmlRtfNode(document), Value(value) {}
    void Serialize(TStream *stream) const override;

    quint8 Value;
};

// "\" and one character that is not a letter.
class TGmlRtfSymbol : public TGmlRtfNode
{
public:
    TGmlRtfSymbol(TGmlRtf *document, char symbol) : TGmlRtfNode(document), Symbol(symbol) {}
    void Serialize(TStream *stream) const override;

    char Symbol;
};

// A group of the font table seen as a font; written as the group's content without braces.
class TGmlRtfFont : public TGmlRtfNode
{
public:
    explicit TGmlRtfFont(TGmlRtfGroup *group);
    void Serialize(TStream *stream) const override;

    TGmlRtfGroup *Group() const { return group_; }
    // The value of the first "f" inside, -1 without one.
    int GetIndex() const;
    // The value of the first "fcharset" inside, 0 without one.
    int GetCharset() const;
    // The first direct text of the group without one trailing ";".
    QByteArray GetName() const;

private:
    TGmlRtfGroup *group_;
};

// One entry of the colour table: its "red", "green" and "blue" control words.
class TGmlRtfColor
{
public:
    TGmlRtfColor(TGmlRtfControl *red, TGmlRtfControl *green, TGmlRtfControl *blue)
        : Red(red), Green(green), Blue(blue) {}

    // "\redR\greenG\blueB".
    QByteArray Serialize() const;

    TGmlRtfControl *Red;
    TGmlRtfControl *Green;
    TGmlRtfControl *Blue;
};

// A list that owns its items.
template <class T>
class TGmlList
{
public:
    void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
    int Count() const { return int(items_.size()); }
    T *Items(int index) const { return items_[size_t(index)].get(); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

class TGmlRtf
{
public:
    // Parses text (at least 2 bytes) and reads its font and colour tables.
    explicit TGmlRtf(const QByteArray &text);
    ~TGmlRtf();
    TGmlRtf(const TGmlRtf &) = delete;
    TGmlRtf &operator=(const TGmlRtf &) = delete;

    // Groups deeper than this are refused.
    static constexpr int MaxNesting = 1000;

    TGmlRtfNode *Root() const { return root_; }
    void Serialize(TStream *stream) const;

    TGmlRtfFont *Font(int index) const;
    int FontsCount() const { return fonts_.Count(); }
    TGmlRtfColor *Color(int index) const;
    int ColorsCount() const { return colors_.Count(); }
    void LoadFonts();
    void LoadColors();

    int Length() const { return int(text_.size()); }
    char Char(int position) const;
    // Up to length bytes from position, clipped at the end of the text.
    QByteArray Copy(int position, int length) const;
    // The same into buffer; answers the number of bytes copied.
    int Copy(int position, int length, char *buffer) const;
    QByteArray Copy(const TGmlStr &str) const;

    // Character classes of the scanner and the writer.
    static bool IsSpecChar(int c) { return c == 0 || c == '\\' || c == '{' || c == '}'; }
    static bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool IsDigit(int c) { return c >= '0' && c <= '9'; }
    // 0..15 for a hexadecimal digit, 255 for anything else.
    static int HexDigit(int c);
    static bool IsVisible(int c) { return c != '\r' && c != '\n'; }

protected:
    // Scanner. Tokens are bytes 0..255 and the three structural tokens above them, so that every
    // byte of the text stays a character.
    enum Token : int { TokenBackslash = 0x100, TokenGroupStart = 0x101, TokenGroupEnd = 0x102 };

    // The structural token of a "\", "{" or "}" byte; any other byte stays itself.
    static int Escape(int c);

    // The byte at the current position, 0 past the end of the range.
    int Current() const;
    // The byte at the current position, and advances.
    int Get();
    void Push();
    // Drops the last saved position (discard) or returns to it.
    void Pop(bool discard);
    // The next token, and advances past it.
    int Prepare();
    int SkipAlpha(QByteArray &letters, int max);
    int SkipDigit(QByteArray &digits, int max);
    TGmlRtfControl *SkipControl();
    TGmlRtfGroup *SkipGroup();
    TGmlRtfNumber *SkipNumber();
    TGmlRtfSymbol *SkipControlSymbol();
    TGmlRtfText *SkipText();
    TGmlNodeList SkipList();
    TGmlNodeList Parse(int from, int to);

private:
    friend class TGmlRtfNode;

    template <class T, class... Args>
    T *Make(Args &&...args);
    // Frees node if it is one of the document's, else does nothing.
    void Release(TGmlNode *node);
    // Frees nodes made for a group that did not form, with their subtrees.
    void ReleaseAll(const TGmlNodeList &nodes);
    int ByteAt(int position) const;

    QByteArray text_;
    std::unordered_map<const TGmlNode *, std::unique_ptr<TGmlNode>> store_;
    TGmlRtfNode *root_ = nullptr;
    TGmlList<TGmlRtfFont> fonts_;
    TGmlList<TGmlRtfColor> colors_;

    std::unique_ptr<std::vector<int>> stack_;
    int position_ = 0;
    int last_ = -1;
    int depth_ = 0;
};
