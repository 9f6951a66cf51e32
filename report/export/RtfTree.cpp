/*
 * Parses RTF text into a tree of groups, control words, hexadecimal bytes, symbols and text, and
 * writes such a tree back as RTF. The TGmlRtf constructor scans the text by recursive descent,
 * links the parents and then collects the font and colour tables from the finished tree. The
 * document owns the nodes through store_, and parsed words and text hold ranges of its text
 * instead of copies, so nodes depend on the document staying alive. Writing follows the tree
 * rather than the source bytes, so invisible characters and a plus sign before a number are not
 * reproduced.
 */
#include "report/export/RtfTree.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void Write(TStream *stream, const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        stream->WriteBuffer(bytes);
}

template <class T>
T *As(TGmlNode *node)
{
    // Gives null when the node is of another class, which the callers use as their type test.
    return dynamic_cast<T *>(node);
}

} // namespace

// ---- TGmlNode --------------------------------------------------------------------------------

void TGmlNode::UpdateParent()
{
    // Sets the links of the whole subtree below this node; the node's own Parent is left as it is.
    for (TGmlNode *node : nodes_) {
        node->Parent = this;
        node->UpdateParent();
    }
}

void TGmlNode::DestroyTree()
{
    for (TGmlNode *node : nodes_) {
        // A node's children go first, since their list is lost with the node.
        node->DestroyTree();
        node->Release();
    }
    // The pointers are stale after the releases above, so the list must not keep them.
    nodes_.clear();
}

// Takes the node out of its parent's list. Without destroy it lives on, detached, in the
// document's store; with destroy it is deleted together with its subtree, and the caller's pointer
// is no longer valid. Either way the later siblings move down by one index.
void TGmlNode::Remove(bool destroy)
{
    if (Parent) {
        const int index = SelfSubIndex();
        Parent->nodes_.erase(Parent->nodes_.begin() + index);
        Parent = nullptr;
    }
    if (destroy) {
        DestroyTree();
        Release();
    }
}

int TGmlNode::SelfSubIndex() const
{
    // A node without a parent, such as the root, has no index.
    if (!Parent)
        return -1;
    const auto &siblings = Parent->nodes_;
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it == siblings.end())
        throw Exception(QStringLiteral("RTF node is not contained in the list of parent's subnodes"));
    return int(it - siblings.begin());
}

TGmlNodeList TGmlNode::Select(int from, int to) const
{
    // -1 stands for the last subnode. On a node without subnodes it stays -1 and the range check
    // throws, whereas SerializeSubNodes returns quietly for an empty node.
    if (to == -1)
        to = NodesCount() - 1;
    if (from < 0 || to < from || to >= NodesCount())
        throw Exception(Format(QStringLiteral("Invalid range of subnodes [%d, %d]"), {from, to}));
    return TGmlNodeList(nodes_.begin() + from, nodes_.begin() + to + 1);
}

// ---- TGmlRtfNode -----------------------------------------------------------------------------

QByteArray TGmlRtfNode::GetHeader() const
{
    return document_ ? document_->Copy(Header) : Header.Text;
}

QByteArray TGmlRtfNode::GetBody() const
{
    return document_ ? document_->Copy(Body) : Body.Text;
}

void TGmlRtfNode::Release()
{
    // Erasing the node from the document's store deletes this object, so nothing may use it after
    // the call.
    if (document_)
        document_->Release(this);
}

void TGmlRtfNode::Serialize(TStream *stream) const
{
    // A plain node, such as the root, adds no braces of its own; TGmlRtfGroup does.
    SerializeSubNodes(stream, 0, -1);
}

TGmlRtfNode *TGmlRtfNode::Node(int index) const
{
    if (index < 0 || index >= NodesCount())
        return nullptr;
    // Every node of an RTF tree is an RTF node.
    return static_cast<TGmlRtfNode *>(Nodes()[size_t(index)]);
}

void TGmlRtfNode::SerializeSubNodes(TStream *stream, int from, int to) const
{
    if (Empty())
        return;
    if (to == -1)
        to = NodesCount() - 1;
    if (from < 0 || to < from || to >= NodesCount())
        throw Exception(Format(QStringLiteral("Invalid range [%d, %d] for serialization"), {from, to}));
    for (int i = from; i <= to; ++i) {
        TGmlRtfNode *node = Node(i);
        node->Serialize(stream);
        // The blank ends the control word, so that the text does not run into its letters or
        // digits when read again.
        if (i < to && As<TGmlRtfControl>(node) && As<TGmlRtfText>(Node(i + 1)))
            Write(stream, QByteArrayLiteral(" "));
    }
}

// Searches depth first in document order and returns the first match, or null. The node itself is
// not tested, unlike in FindAll.
TGmlRtfNode *TGmlRtfNode::Find(const QByteArray &name) const
{
    for (int i = 0; i < NodesCount(); ++i) {
        TGmlRtfNode *node = Node(i);
        if (node->GetHeader() == name)
            return node;
        if (TGmlRtfNode *found = node->Find(name))
            return found;
    }
    return nullptr;
}

// Collects this node and its descendants with the given header, in document order. An empty name
// matches every node, and a max below 1 sets no limit.
TGmlRtfNodeList TGmlRtfNode::FindAll(const QByteArray &name, int max)
{
    TGmlRtfNodeList found;
    FindAllInto(name, max, found);
    return found;
}

// Answers true once max nodes are found.
bool TGmlRtfNode::FindAllInto(const QByteArray &name, int max, TGmlRtfNodeList &found)
{
    if (name.isEmpty() || GetHeader() == name) {
        found.push_back(this);
        if (max >= 1 && int(found.size()) >= max)
            return true;
    }
    for (int i = 0; i < NodesCount(); ++i) {
        if (Node(i)->FindAllInto(name, max, found))
            return true;
    }
    return false;
}

// ---- node classes ----------------------------------------------------------------------------

void TGmlRtfGroup::Serialize(TStream *stream) const
{
    Write(stream, QByteArrayLiteral("{"));
    SerializeSubNodes(stream, 0, -1);
    Write(stream, QByteArrayLiteral("}"));
}

void TGmlRtfText::Serialize(TStream *stream) const
{
    QByteArray body = GetBody();
    // Line breaks in RTF source are not text, so what IsVisible rejects is dropped on writing;
    // GetBody still returns it.
    body.removeIf([](char c) { return !TGmlRtf::IsVisible(c); });
    Write(stream, body);
}

int TGmlRtfControl::GetValue() const
{
    // A word without a number, such as "\b", is different from one with the value 0, such as
    // "\b0", so asking for the missing value is an error.
    if (!hasValue_)
        throw Exception(QStringLiteral("RTF control word doesn't have a value"));
    return value_;
}

void TGmlRtfControl::SetValue(int value)
{
    value_ = value;
    hasValue_ = true;
}

void TGmlRtfControl::Serialize(TStream *stream) const
{
    // The header range starts after the backslash, so it is put back here.
    QByteArray word = '\\' + GetHeader();
    if (hasValue_)
        word += QByteArray::number(value_);
    Write(stream, word);
}

void TGmlRtfNumber::Serialize(TStream *stream) const
{
    // The format needs exactly two hexadecimal digits: the value 10 is written as "\'0a".
    Write(stream, QByteArrayLiteral("\\'") + QByteArray::number(Value, 16).rightJustified(2, '0'));
}

void TGmlRtfSymbol::Serialize(TStream *stream) const
{
    Write(stream, QByteArray("\\") + Symbol);
}

// ---- font and colour tables ------------------------------------------------------------------

TGmlRtfFont::TGmlRtfFont(TGmlRtfGroup *group) : TGmlRtfNode(group->Document()), group_(group)
{
}

void TGmlRtfFont::Serialize(TStream *stream) const
{
    group_->SerializeSubNodes(stream, 0, -1);
}

int TGmlRtfFont::GetIndex() const
{
    // Header names are compared whole, so "fcharset" or "fnil" is not mistaken for "f". Without
    // the word the result is -1.
    const auto *word = As<TGmlRtfControl>(group_->Find(QByteArrayLiteral("f")));
    return word ? word->GetValue() : -1;
}

int TGmlRtfFont::GetCharset() const
{
    const auto *word = As<TGmlRtfControl>(group_->Find(QByteArrayLiteral("fcharset")));
    return word ? word->GetValue() : 0;
}

QByteArray TGmlRtfFont::GetName() const
{
    // Looks at the group's direct subnodes only, so text inside nested groups is not taken for the
    // name. "{\f0 Arial;}" gives "Arial".
    for (int i = 0; i < group_->NodesCount(); ++i) {
        if (const auto *text = As<TGmlRtfText>(group_->Node(i))) {
            QByteArray name = text->GetBody();
            if (name.endsWith(';'))
                name.chop(1);
            return name;
        }
    }
    return {};
}

// The text has no closing semicolon; a caller building a colour table entry has to add it.
QByteArray TGmlRtfColor::Serialize() const
{
    return Format(QStringLiteral("\\red%d\\green%d\\blue%d"),
                  {Red->GetValue(), Green->GetValue(), Blue->GetValue()})
        .toLatin1();
}

// ---- TGmlRtf ---------------------------------------------------------------------------------

TGmlRtf::TGmlRtf(const QByteArray &text) : text_(text)
{
    root_ = Make<TGmlRtfNode>();
    root_->Body = {0, Length(), {}};
    // Parse takes an inclusive end and needs at least two bytes, so a shorter text makes the
    // constructor throw.
    root_->SetNodes(Parse(0, Length() - 1));
    // The table loaders find their entries through Parent, so the links must be set before them.
    root_->UpdateParent();
    if (!root_->Empty()) {
        LoadFonts();
        LoadColors();
    }
}

TGmlRtf::~TGmlRtf() = default;

template <class T, class... Args>
T *TGmlRtf::Make(Args &&...args)
{
    // Each node made here is owned by store_ under its own address; the pointer returned is only
    // borrowed and stays valid until Release or the end of the document.
    auto node = std::make_unique<T>(this, std::forward<Args>(args)...);
    T *result = node.get();
    store_.emplace(result, std::move(node));
    return result;
}

void TGmlRtf::Release(TGmlNode *node)
{
    store_.erase(node);
}

void TGmlRtf::ReleaseAll(const TGmlNodeList &nodes)
{
    for (TGmlNode *node : nodes) {
        node->DestroyTree();
        Release(node);
    }
}

void TGmlRtf::Serialize(TStream *stream) const
{
    root_->Serialize(stream);
}

// The index is the position in the loaded list, not the number of the "\f" word, which GetIndex
// reads.
TGmlRtfFont *TGmlRtf::Font(int index) const
{
    return index >= 0 && index < fonts_.Count() ? fonts_.Items(index) : nullptr;
}

TGmlRtfColor *TGmlRtf::Color(int index) const
{
    return index >= 0 && index < colors_.Count() ? colors_.Items(index) : nullptr;
}

void TGmlRtf::LoadFonts()
{
    fonts_.Clear();
    TGmlRtfNode *table = root_->Find(QByteArrayLiteral("fonttbl"));
    if (!table || !table->Parent)
        return;
    const TGmlNodeList &siblings = table->Parent->Nodes();
    // The entries are the groups that follow the "fonttbl" word in the same parent group.
    for (size_t i = size_t(table->SelfSubIndex()) + 1; i < siblings.size(); ++i) {
        if (auto *group = As<TGmlRtfGroup>(siblings[i]))
            fonts_.Add(std::make_unique<TGmlRtfFont>(group));
    }
}

// Gathers red, green and blue words after "colortbl" into entries, each complete once all three
// are present, in whatever order. Semicolons are text and are skipped, so an entry without
// components gets no place in the list: in "{\colortbl;\red255\green0\blue0;}" Color(0) is the red
// that "\cf1" names.
void TGmlRtf::LoadColors()
{
    colors_.Clear();
    TGmlRtfNode *table = root_->Find(QByteArrayLiteral("colortbl"));
    if (!table || !table->Parent)
        return;
    static const QByteArray names[3] = {"red", "green", "blue"};
    const auto invalid = [] { return Exception(QStringLiteral("Invalid RTF color table")); };
    TGmlRtfControl *parts[3] = {};
    const TGmlNodeList &siblings = table->Parent->Nodes();
    for (size_t i = size_t(table->SelfSubIndex()) + 1; i < siblings.size(); ++i) {
        auto *word = As<TGmlRtfControl>(siblings[i]);
        if (!word)
            continue;
        const QByteArray name = word->GetHeader();
        const auto slot = std::find(std::begin(names), std::end(names), name) - std::begin(names);
        if (slot == 3)
            continue;
        // A component repeated before the other two have come means a broken entry, as in
        // "\red1\red2".
        if (parts[slot])
            throw invalid();
        parts[slot] = word;
        if (parts[0] && parts[1] && parts[2]) {
            colors_.Add(std::make_unique<TGmlRtfColor>(parts[0], parts[1], parts[2]));
            std::fill(std::begin(parts), std::end(parts), nullptr);
        }
    }
    // Components left over at the end belong to an incomplete colour.
    if (parts[0] || parts[1] || parts[2])
        throw invalid();
}

char TGmlRtf::Char(int position) const
{
    if (position < 0 || position >= Length())
        throw Exception(Format(QStringLiteral("The specified index %d is out of bounds [%d, %d]"),
                               {position, 0, Length() - 1}));
    return text_[position];
}

QByteArray TGmlRtf::Copy(int position, int length) const
{
    if (position < 0 || length <= 0 || position >= Length())
        return {};
    // Subtracting from Length() cannot overflow, as position + length could. With 12 bytes of
    // text, position 8 and length 10 give 4 bytes.
    const int count = std::min(length, Length() - position);
    try {
        return text_.mid(position, count);
    } catch (const std::bad_alloc &) {
        throw Exception(Format(QStringLiteral("Failed to allocate %d bytes"), {count}));
    }
}

// The buffer must have room for the bytes copied; no terminating zero is added, and the return
// value tells how many were written.
int TGmlRtf::Copy(int position, int length, char *buffer) const
{
    if (position < 0 || length <= 0 || position >= Length())
        return 0;
    const int count = std::min(length, Length() - position);
    std::memcpy(buffer, text_.constData() + position, size_t(count));
    return count;
}

QByteArray TGmlRtf::Copy(const TGmlStr &str) const
{
    // A node's own text takes precedence over its range, so a node can carry content that is not
    // in the source.
    return str.Text.isEmpty() ? Copy(str.Position, str.Length) : str.Text;
}

// ---- scanner ---------------------------------------------------------------------------------

int TGmlRtf::HexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Any value above 15 marks a character that is not a hexadecimal digit; SkipNumber tests for
    // that.
    return 255;
}

// Turns the three structural characters into tokens, so that Prepare's result tells a real "{"
// from an escaped "\{", which comes back as the plain character.
int TGmlRtf::Escape(int c)
{
    switch (c) {
    case '\\':
        return TokenBackslash;
    case '{':
        return TokenGroupStart;
    case '}':
        return TokenGroupEnd;
    default:
        return c;
    }
}

int TGmlRtf::ByteAt(int position) const
{
    // Beyond the parsed range the result is 0, so the scanner can look ahead without checking the
    // end. A NUL byte in the text also gives 0, hence the separate position checks in Prepare and
    // SkipText.
    return position >= 0 && position <= last_ ? quint8(text_[position]) : 0;
}

int TGmlRtf::Current() const
{
    return ByteAt(position_);
}

int TGmlRtf::Get()
{
    const int c = Current();
    ++position_;
    return c;
}

void TGmlRtf::Push()
{
    stack_->push_back(position_);
}

// Drops the position saved by the matching Push. With discard the scanner stays where it is,
// otherwise it goes back there. Every way out of a Skip method that pushed needs one Pop, except
// when it throws.
void TGmlRtf::Pop(bool discard)
{
    if (!stack_ || stack_->empty())
        throw Exception(QStringLiteral("Parser stack is empty"));
    if (!discard)
        position_ = stack_->back();
    stack_->pop_back();
}

int TGmlRtf::Prepare()
{
    if (position_ > last_)
        return 0;
    const int c = Get();
    if (c == '\\' && position_ <= last_) {
        const int next = Current();
        if (next == '\\' || next == '{' || next == '}') {
            ++position_;
            return next;
        }
    }
    return Escape(c);
}

// Stops at max letters in total; further letters stay unread for the next token.
int TGmlRtf::SkipAlpha(QByteArray &letters, int max)
{
    while (int(letters.size()) < max && IsAlpha(Current()))
        letters += char(Get());
    return int(letters.size());
}

int TGmlRtf::SkipDigit(QByteArray &digits, int max)
{
    while (int(digits.size()) < max && IsDigit(Current()))
        digits += char(Get());
    return int(digits.size());
}

// Reads a backslash, up to 32 letters, an optional signed number and one closing blank. "\fs24 Hi"
// gives the header "fs" and the value 24, and leaves "Hi" as text. When no control word starts
// here the position is restored and the result is null.
TGmlRtfControl *TGmlRtf::SkipControl()
{
    Push();
    if (Prepare() != TokenBackslash) {
        Pop(false);
        return nullptr;
    }
    const int start = position_;
    QByteArray letters;
    if (SkipAlpha(letters, 32) == 0) {
        Pop(false);
        return nullptr;
    }
    QByteArray sign;
    if (Current() == '-' || Current() == '+') {
        if (Get() == '-')
            sign = "-";
    }
    QByteArray number;
    const bool hasValue = SkipDigit(number, 10) > 0;
    // Ten digits may not fit: the conversion raises its own error then.
    const int value = hasValue ? StrToInt(QString::fromLatin1(sign + number)) : 0;
    // Only one blank belongs to the word; a second one is already text.
    if (Current() == ' ')
        Get();
    Pop(true);
    auto *word = Make<TGmlRtfControl>();
    word->Header = {start, int(letters.size()), {}};
    if (hasValue)
        word->SetValue(value);
    return word;
}

TGmlRtfGroup *TGmlRtf::SkipGroup()
{
    Push();
    if (Prepare() != TokenGroupStart) {
        Pop(false);
        return nullptr;
    }
    // Each open group adds a round of SkipGroup and SkipList to the call stack, so the limit
    // bounds the recursion.
    if (depth_ >= MaxNesting)
        throw Exception(Format(QStringLiteral("RTF groups are nested deeper than %d levels"), {MaxNesting}));
    ++depth_;
    TGmlNodeList nodes = SkipList();
    --depth_;
    if (Prepare() != TokenGroupEnd) {
        // The group is not closed, so its nodes are dropped from the store and the position goes
        // back to the opening brace.
        ReleaseAll(nodes);
        Pop(false);
        return nullptr;
    }
    Pop(true);
    // An empty group is a group too: "{}" is valid and must not end the list around it.
    auto *group = Make<TGmlRtfGroup>();
    group->SetNodes(std::move(nodes));
    return group;
}

// Reads a byte written as "\'hh": "\'e9" gives 14 * 16 + 9 = 233. The position moves only on
// success.
TGmlRtfNumber *TGmlRtf::SkipNumber()
{
    if (ByteAt(position_) != '\\' || ByteAt(position_ + 1) != '\'')
        return nullptr;
    const int high = HexDigit(ByteAt(position_ + 2));
    const int low = HexDigit(ByteAt(position_ + 3));
    if (high > 15 || low > 15)
        return nullptr;
    position_ += 4;
    return Make<TGmlRtfNumber>(quint8(high * 16 + low));
}

TGmlRtfSymbol *TGmlRtf::SkipControlSymbol()
{
    // Takes a backslash and one character that is not a letter, such as "\~" or the escaped "\{".
    const int symbol = ByteAt(position_ + 1);
    // A backslash at the end or before a NUL byte has no symbol to carry.
    if (ByteAt(position_) != '\\' || symbol == 0 || IsAlpha(symbol))
        return nullptr;
    position_ += 2;
    return Make<TGmlRtfSymbol>(char(symbol));
}

TGmlRtfText *TGmlRtf::SkipText()
{
    const int start = position_;
    // The end is tested by position, because Current returns 0 for a NUL byte too.
    while (position_ <= last_ && !IsSpecChar(Current()))
        ++position_;
    if (position_ == start)
        return nullptr;
    auto *text = Make<TGmlRtfText>();
    text->Body = {start, position_ - start, {}};
    return text;
}

// Collects nodes until none of the readers fits, as at a closing brace or the end. Each reader
// leaves the position alone when it returns null, so the next one starts at the same place.
TGmlNodeList TGmlRtf::SkipList()
{
    TGmlNodeList list;
    for (;;) {
        TGmlNode *node = SkipControl();
        if (!node)
            node = SkipGroup();
        // Has to come before SkipControlSymbol, which would take "\'" as a symbol and leave the
        // two digits as text.
        if (!node)
            node = SkipNumber();
        if (!node)
            node = SkipControlSymbol();
        if (!node)
            node = SkipText();
        if (!node)
            return list;
        list.push_back(node);
    }
}

TGmlNodeList TGmlRtf::Parse(int from, int to)
{
    // Both ends are inclusive here, while the message shows the range with an open end.
    if (from < 0 || from >= to || to >= Length())
        throw Exception(Format(QStringLiteral("Range for parsing [%d, %d) is out of bounds [%d, %d)"),
                               {from, to + 1, 0, Length()}));
    // Frees the position stack on every way out, including the exceptions thrown for deep nesting
    // or a number that does not fit.
    struct DropStack
    {
        std::unique_ptr<std::vector<int>> &stack;
        ~DropStack() { stack.reset(); }
    } drop{stack_};
    stack_ = std::make_unique<std::vector<int>>();
    position_ = from;
    last_ = to;
    // Reset for each run, since a parse that ended in an exception leaves the count raised.
    depth_ = 0;
    return SkipList();
}
