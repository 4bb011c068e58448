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

// Where byte position (the parser's count of bytes read, the failing one
// included) lies in text, as the parser counts: line from 1, and the bytes
// read on that line (0 right after a line break).
std::string PlaceOf(std::string_view text, size_t position)
{
    const size_t consumed = std::min(position, text.size());
    const size_t line = size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(consumed), '\n')) + 1;
    const size_t lastBreak = consumed == 0 ? std::string_view::npos : text.rfind('\n', consumed - 1);
    const size_t column = position - (lastBreak == std::string_view::npos ? 0 : lastBreak + 1);
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A token the JSON library names ("end of input", "'}'", "string
// literal", ...) as a scene file's reader would say it; an unknown name as it is.
std::string TokenWords(std::string_view name)
{
    static const struct {
        std::string_view library, words;
    } kTokens[] = {
        {"end of input", "the end of the file"},
        {"'[', '{', or a literal", "a value"},
        {"string literal", "a string"},
        {"number literal", "a number"},
        {"true literal", "true"},
        {"false literal", "false"},
        {"null literal", "null"},
    };
    for (const auto& token : kTokens) {
        if (token.library == name)
            return std::string(token.words);
    }
    return std::string(name);
}

// What the parser wanted, from the token it names and the part of the text it
// was reading: a key is a field name in quotes, and after an object's or an
// array's member a comma may come as well as its closing bracket.
std::string ExpectedWords(std::string_view expected, std::string_view context)
{
    if (expected.empty())
        return context == "value" ? "a value" : "";
    if (expected == "string literal" && context == "object key")
        return "a field name in quotes";
    if (expected == "'}'" || expected == "']'")
        return "',' or " + std::string(expected);
    return TokenWords(expected);
}

// The JSON library's refusal of text in a scene reader's words: "not valid
// JSON at line L, column C: " and what was found where what was expected,
// with an excerpt of the token at fault; short enough for one console line.
// message is the library's (its "[json.exception...] " tag and place
// included), lastToken the token it read last, position the bytes it read.
std::string SyntaxError(std::string_view text, size_t position, const std::string& lastToken,
                        const std::string& message)
{
    const std::string place = "not valid JSON at " + PlaceOf(text, position) + ": ";
    const std::string token = "'" + ShownText(lastToken) + "'";
    if (message.find("number overflow") != std::string::npos)
        return place + token + " is too large a number";
    // "... syntax error while parsing CONTEXT - DETAIL; expected EXPECTED",
    // the detail "unexpected TOKEN" or the lexer's own words and
    // "; last read: '...'".
    const size_t syntax = message.find("syntax error");
    const size_t dash = message.find(" - ", syntax);
    if (syntax == std::string::npos || dash == std::string::npos) {
        const size_t tag = message.find("] ");
        return place + ShownText(tag == std::string::npos ? message : message.substr(tag + 2));
    }
    const std::string whilePart = " while parsing ";
    const size_t contextAt = message.find(whilePart, syntax);
    const std::string context =
        contextAt != std::string::npos && contextAt < dash
            ? message.substr(contextAt + whilePart.size(), dash - contextAt - whilePart.size())
            : "";
    std::string detail = message.substr(dash + 3);
    std::string expected;
    const size_t expectedAt = detail.rfind("; expected ");
    if (expectedAt != std::string::npos && detail.find("; last read: ", expectedAt) == std::string::npos) {
        expected = detail.substr(expectedAt + 11);
        detail.erase(expectedAt);
    }
    const std::string wanted = ExpectedWords(expected, context);
    const std::string where = wanted.empty() ? "" : " where " + wanted + " should be";

    if (detail.rfind("unexpected ", 0) == 0) {
        const std::string found = detail.substr(11);
        if (found == "end of input")
            return place + "the file ends" + where;
        return place + TokenWords(found) + where;
    }
    const std::string lexer = detail.substr(0, detail.find("; last read: "));
    if (lexer == "invalid literal") {
        // The library's last read starts before the bad word; the word
        // itself follows the last blank or separator.
        const size_t wordAt = lastToken.find_last_of(" ,:[{>");
        return place + "'" + ShownText(wordAt == std::string::npos ? lastToken : lastToken.substr(wordAt + 1)) +
               "'" + where;
    }
    if (lexer == "invalid string: missing closing quote")
        return place + "a string without its closing quote: " + token;
    if (lexer.rfind("invalid number", 0) == 0)
        return place + token + " is not a number";
    // "invalid string: control character U+000A (LF) must be escaped to ...".
    const std::string control = "invalid string: control character ";
    if (lexer.rfind(control, 0) == 0)
        return place + "a string with control character " +
               lexer.substr(control.size(), lexer.find(" must") - control.size()) + " unescaped: " + token;
    if (lexer.rfind("invalid string: ", 0) == 0)
        return place + "an invalid string (" + lexer.substr(16) + "): " + token;
    return place + lexer + ": " + token;
}

// Takes the parser's events into the builder and checks the limits as each
// event arrives, so a hostile file is refused before the tree grows past them.
// An event returning false ends the parse, with reason_ set.
class TreeReader {
public:
    TreeReader(std::string_view text, JsonTree& tree, const JsonLimits& limits, std::string& reason)
        : text_(text), tree_(tree), builder_(tree), limits_(limits), reason_(reason)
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
    bool parse_error(size_t position, const std::string& lastToken, const Exception& failure)
    {
        return Refuse(SyntaxError(text_, position, lastToken, failure.what()));
    }

private:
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

    std::string_view text_;  // what is being read, for the place of a refusal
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
        reason = "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
                 ": a NUL byte, which JSON text never holds";
        return false;
    }
    // A scene file holds about one value per 15 bytes; room up front spares
    // the copies of a growing array (at most 4 MiB of it, for a file of
    // spaces is no reason to take memory).
    constexpr size_t kMostReserved = (4u << 20) / sizeof(JsonNode);
    tree.nodes.reserve(std::min(text.size() / 12, kMostReserved));
    TreeReader reader(text, tree, limits, reason);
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
