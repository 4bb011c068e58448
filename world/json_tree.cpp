// The light JSON tree: its builder, the reader that feeds it from the JSON
// library's parser events, and the writer.
#include "world/json_tree.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

// ------------------------------------------------------------ the tree

JsonValue JsonValue::Find(std::string_view key) const
{
    if (node_->type != JsonType::Object)
        return JsonValue();
    const JsonNode* child = tree_->nodes.data() + node_->first;
    for (uint32_t i = 0; i < node_->count; ++i, ++child) {
        if (std::string_view(child->key, child->keyLength) == key)
            return JsonValue(*tree_, *child);
    }
    return JsonValue();
}

double JsonValue::Number() const
{
    switch (node_->type) {
    case JsonType::Integer:
        return static_cast<double>(node_->integer);
    case JsonType::Unsigned:
        return static_cast<double>(node_->whole);
    case JsonType::Float:
        return node_->real;
    default:
        assert(false && "Number() of a value that is no number");
        return 0.0;
    }
}

namespace {

// A node of the type that takes the key given for it, if any (values at the
// top and in arrays have none).
JsonNode KeyedNode(JsonType type, const char*& key, uint32_t& keyLength)
{
    JsonNode node;
    node.type = type;
    node.key = key;
    node.keyLength = keyLength;
    key = nullptr;
    keyLength = 0;
    return node;
}

}  // namespace

JsonTreeBuilder::JsonTreeBuilder(JsonTree& tree) : tree_(tree), levels_(1)
{
    tree_.nodes.clear();
}

void JsonTreeBuilder::Key(std::string_view key)
{
    assert(depth_ > 0 && levels_[size_t(depth_)].container.type == JsonType::Object && "a key inside an object");
    key_ = key.data();
    keyLength_ = static_cast<uint32_t>(key.size());
}

void JsonTreeBuilder::Start(JsonType type)
{
    const JsonNode container = KeyedNode(type, key_, keyLength_);
    ++depth_;
    if (levels_.size() <= size_t(depth_))
        levels_.emplace_back();
    Level& level = levels_[size_t(depth_)];
    level.children.clear();
    level.container = container;
}

void JsonTreeBuilder::End()
{
    assert(depth_ > 0 && "End() of an open object or array");
    Level& level = levels_[size_t(depth_)];
    JsonNode container = level.container;
    container.first = static_cast<uint32_t>(tree_.nodes.size());
    container.count = static_cast<uint32_t>(level.children.size());
    tree_.nodes.insert(tree_.nodes.end(), level.children.begin(), level.children.end());
    --depth_;
    Add(container);
}

void JsonTreeBuilder::Add(JsonNode node)
{
    if (depth_ == 0)
        tree_.nodes.push_back(node);  // the document's value: the last node
    else
        levels_[size_t(depth_)].children.push_back(node);
}

void JsonTreeBuilder::Null()
{
    Add(KeyedNode(JsonType::Null, key_, keyLength_));
}

void JsonTreeBuilder::Boolean(bool value)
{
    JsonNode node = KeyedNode(JsonType::Boolean, key_, keyLength_);
    node.boolean = value;
    Add(node);
}

void JsonTreeBuilder::Integer(int64_t value)
{
    JsonNode node = KeyedNode(JsonType::Integer, key_, keyLength_);
    node.integer = value;
    Add(node);
}

void JsonTreeBuilder::Unsigned(uint64_t value)
{
    JsonNode node = KeyedNode(JsonType::Unsigned, key_, keyLength_);
    node.whole = value;
    Add(node);
}

void JsonTreeBuilder::Float(double value)
{
    JsonNode node = KeyedNode(JsonType::Float, key_, keyLength_);
    node.real = value;
    Add(node);
}

void JsonTreeBuilder::String(std::string_view value)
{
    JsonNode node = KeyedNode(JsonType::String, key_, keyLength_);
    node.text = value.data();
    node.count = static_cast<uint32_t>(value.size());
    Add(node);
}

std::string ShownText(std::string_view text)
{
    constexpr size_t kLongest = 40;
    size_t shown = text.size();
    if (shown > kLongest) {
        shown = kLongest;
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
            --shown;  // not into the middle of a UTF-8 sequence
    }
    std::string result;
    for (const char c : text.substr(0, shown)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            result += "\\u00";
            result.push_back(kHex[byte >> 4]);
            result.push_back(kHex[byte & 0xf]);
        } else {
            result.push_back(c);
        }
    }
    if (shown < text.size())
        result += "...";
    return result;
}

std::string ShownKey(std::string_view key)
{
    return ShownText(key);
}

// ------------------------------------------------------------ reading

namespace {

// A copy of text kept in the tree's blocks, for the tree's lifetime.
std::string_view Keep(JsonTree& tree, const std::string& text)
{
    constexpr size_t kBlockBytes = 64u << 10;
    if (tree.blocks.empty() || tree.blockSize - tree.blockUsed < text.size()) {
        tree.blockSize = std::max(kBlockBytes, text.size());
        tree.blocks.push_back(std::unique_ptr<char[]>(new char[tree.blockSize]));
        tree.blockUsed = 0;
    }
    char* copy = tree.blocks.back().get() + tree.blockUsed;
    std::memcpy(copy, text.data(), text.size());
    tree.blockUsed += text.size();
    return std::string_view(copy, text.size());
}

// Takes the parser's events into the builder and checks the limits as each
// event arrives, so a hostile file is refused before the tree grows past them.
// An event returning false ends the parse, with reason_ set.
class TreeReader {
public:
    TreeReader(JsonTree& tree, const JsonLimits& limits, std::string& reason)
        : tree_(tree), builder_(tree), limits_(limits), reason_(reason)
    {
    }

    bool null() { return Value() && (builder_.Null(), true); }
    bool boolean(bool value) { return Value() && (builder_.Boolean(value), true); }
    bool number_integer(int64_t value) { return Value() && (builder_.Integer(value), true); }
    bool number_unsigned(uint64_t value) { return Value() && (builder_.Unsigned(value), true); }
    bool number_float(double value, const std::string&) { return Value() && (builder_.Float(value), true); }
    bool string(std::string& value) { return Value() && (builder_.String(Keep(tree_, value)), true); }
    bool binary(nlohmann::json::binary_t&) { return true; }  // never in JSON text

    bool start_object(size_t) { return Room() && (builder_.StartObject(), true); }
    bool start_array(size_t) { return Room() && (builder_.StartArray(), true); }
    bool end_object() { return builder_.End(), true; }
    bool end_array() { return builder_.End(), true; }

    bool key(std::string& key)
    {
        if (!Shallow())
            return false;
        // Objects of the format have a dozen fields at most; a linear look
        // through the open object's members is the quickest, and the bound
        // keeps a hostile object from making it quadratic.
        const std::vector<JsonNode>& members = builder_.OpenMembers();
        if (members.size() >= limits_.fields)
            return Refuse("an object with more than " + std::to_string(limits_.fields) + " fields");
        for (const JsonNode& member : members) {
            if (std::string_view(member.key, member.keyLength) == key)
                return Refuse("the field \"" + ShownKey(key) + "\" appears twice in one object");
        }
        builder_.Key(Keep(tree_, key));
        return true;
    }

    template <typename Exception>
    bool parse_error(size_t, const std::string&, const Exception& failure)
    {
        // The library's message without its "[json.exception...] " tag.
        std::string text = failure.what();
        const size_t tag = text.find("] ");
        if (tag != std::string::npos)
            text.erase(0, tag + 2);
        return Refuse("not valid JSON: " + ShortenToken(text));
    }

private:
    // The library quotes the whole offending token ("last read: '...'",
    // "parsing '...'"), which a hostile file makes megabytes long: the
    // message keeps an excerpt of it.
    static std::string ShortenToken(const std::string& text)
    {
        for (const char* opening : {"last read: '", "parsing '"}) {
            const size_t found = text.find(opening);
            if (found == std::string::npos)
                continue;
            const size_t begin = found + std::strlen(opening);
            size_t end = text.rfind("'; expected");
            if (end == std::string::npos || end < begin)
                end = text.size() > begin && text.back() == '\'' ? text.size() - 1 : std::string::npos;
            if (end == std::string::npos)
                continue;
            return text.substr(0, begin) + ShownText(std::string_view(text).substr(begin, end - begin)) +
                   text.substr(end);
        }
        return text;
    }

    bool Refuse(std::string reason)
    {
        reason_ = std::move(reason);
        return false;
    }

    // An event at the current nesting, inside Depth() containers.
    bool Shallow()
    {
        if (builder_.Depth() > limits_.depth)
            return Refuse("nested deeper than " + std::to_string(limits_.depth) + " levels");
        return true;
    }

    // A container inside Depth() others: at most limits_.depth in all.
    bool Room()
    {
        if (builder_.Depth() >= limits_.depth)
            return Refuse("nested deeper than " + std::to_string(limits_.depth) + " levels");
        return true;
    }

    bool Value()
    {
        if (!Shallow())
            return false;
        if (++values_ > limits_.values)
            return Refuse("more than " + std::to_string(limits_.values) + " values");
        return true;
    }

    JsonTree& tree_;
    JsonTreeBuilder builder_;
    const JsonLimits& limits_;
    std::string& reason_;
    size_t values_ = 0;
};

}  // namespace

bool ReadJsonTree(std::string_view text, const JsonLimits& limits, JsonTree& tree, std::string& reason)
{
    tree.blocks.clear();
    tree.blockUsed = tree.blockSize = 0;
    tree.nodes.clear();
    // The parser takes a NUL byte for the end of the text and would accept
    // whatever follows it; JSON text holds none, not even inside a string.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        const size_t lineStart = text.rfind('\n', nul);
        const size_t line = size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(nul), '\n')) + 1;
        const size_t column = lineStart == std::string_view::npos ? nul + 1 : nul - lineStart;
        reason = "not valid JSON: a NUL byte at line " + std::to_string(line) + ", column " + std::to_string(column);
        return false;
    }
    // A scene file holds about one value per 15 bytes; room up front spares
    // the copies of a growing array (at most 4 MiB of it, for a file of
    // spaces is no reason to take memory).
    constexpr size_t kMostReserved = (4u << 20) / sizeof(JsonNode);
    tree.nodes.reserve(std::min(text.size() / 12, kMostReserved));
    TreeReader reader(tree, limits, reason);
    return nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
}

// ------------------------------------------------------------ writing

namespace {

void AppendQuoted(std::string_view text, std::string& out)
{
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(kHex[(c >> 4) & 0xf]);
                out.push_back(kHex[c & 0xf]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void AppendScalar(const JsonNode& node, std::string& out)
{
    char text[64];
    switch (node.type) {
    case JsonType::Null:
        out += "null";
        break;
    case JsonType::Boolean:
        out += node.boolean ? "true" : "false";
        break;
    case JsonType::Integer:
        out.append(text, std::to_chars(text, text + sizeof text, node.integer).ptr);
        break;
    case JsonType::Unsigned:
        out.append(text, std::to_chars(text, text + sizeof text, node.whole).ptr);
        break;
    case JsonType::Float:
        // The library's own number writer, so that the text is byte for byte
        // what it has always written: a form that reads back (now and then a
        // few digits longer than the shortest), with ".0" on whole numbers;
        // a value that is no number stands as null.
        if (std::isfinite(node.real))
            out.append(text, nlohmann::detail::to_chars(text, text + sizeof text, node.real));
        else
            out += "null";
        break;
    case JsonType::String:
        AppendQuoted(std::string_view(node.text, node.count), out);
        break;
    default:
        assert(false && "a scalar");
    }
}

bool Plain(const JsonNode& node)
{
    return node.type != JsonType::String && node.type != JsonType::Array && node.type != JsonType::Object;
}

void Write(const JsonTree& tree, const JsonNode& node, size_t indent, std::string& out)
{
    if (node.type != JsonType::Array && node.type != JsonType::Object) {
        AppendScalar(node, out);
        return;
    }
    const bool object = node.type == JsonType::Object;
    const JsonNode* children = tree.nodes.data() + node.first;
    if (node.count == 0) {
        out += object ? "{}" : "[]";
        return;
    }
    if (!object && std::all_of(children, children + node.count, Plain)) {
        out.push_back('[');
        for (uint32_t i = 0; i < node.count; ++i) {
            if (i > 0)
                out += ", ";
            AppendScalar(children[i], out);
        }
        out.push_back(']');
        return;
    }
    out += object ? "{\n" : "[\n";
    for (uint32_t i = 0; i < node.count; ++i) {
        out.append(indent + 2, ' ');
        if (object) {
            AppendQuoted(std::string_view(children[i].key, children[i].keyLength), out);
            out += ": ";
        }
        Write(tree, children[i], indent + 2, out);
        out += i + 1 < node.count ? ",\n" : "\n";
    }
    out.append(indent, ' ');
    out.push_back(object ? '}' : ']');
}

}  // namespace

void WriteJsonText(const JsonTree& tree, std::string& out)
{
    assert(!tree.nodes.empty() && "a tree with a document");
    Write(tree, tree.nodes.back(), 0, out);
}
