// A light JSON tree for the scene files: read through the JSON library's event
// interface (so none of the library's own, far heavier, tree is made) with
// bounds against hostile input, or built by a writer; and written out as
// indented text. A tree owns its nodes and strings; a JsonValue is a handle
// into one, valid while the tree lives unchanged.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class JsonType : uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

struct JsonNode {
    JsonType type = JsonType::Null;
    bool boolean = false;
    uint32_t keyLength = 0;      // a member of an object: its key
    const char* key = nullptr;   // in the tree's strings or a writer's literal
    uint32_t first = 0;          // arrays and objects: the children are nodes[first, first + count)
    uint32_t count = 0;          // children; strings: the length
    union {
        double real = 0.0;    // Float
        int64_t integer;      // Integer (the reader's negative whole numbers; all of the writer's)
        uint64_t whole;       // Unsigned
        const char* text;     // String: count bytes, not terminated
    };
};

struct JsonTree {
    std::vector<JsonNode> nodes;  // each container's children lie together; the root is the last node
    // Copies of the strings and keys read from a file, which the nodes point
    // into: blocks of 64 KiB (or one string's size), filled in turn.
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockUsed = 0;  // bytes used of blocks.back()
    size_t blockSize = 0;  // bytes blocks.back() holds
};

class JsonValue {
public:
    JsonValue() = default;
    JsonValue(const JsonTree& tree, const JsonNode& node) : tree_(&tree), node_(&node) {}
    // The whole document; the tree must hold one.
    static JsonValue Root(const JsonTree& tree) { return JsonValue(tree, tree.nodes.back()); }

    // False for the handle Find gives for a missing member.
    explicit operator bool() const { return node_ != nullptr; }
    const JsonNode& Node() const { return *node_; }
    bool IsObject() const { return node_->type == JsonType::Object; }
    bool IsArray() const { return node_->type == JsonType::Array; }
    bool IsString() const { return node_->type == JsonType::String; }
    bool IsBoolean() const { return node_->type == JsonType::Boolean; }
    bool IsWhole() const { return node_->type == JsonType::Integer || node_->type == JsonType::Unsigned; }
    bool IsNumber() const { return IsWhole() || node_->type == JsonType::Float; }

    // Arrays and objects: the number of elements or members.
    size_t Size() const { return node_->count; }
    JsonValue operator[](size_t index) const
    {
        assert(index < node_->count && "an element of an array or object");
        return JsonValue(*tree_, tree_->nodes[node_->first + index]);
    }
    // A member's key (for a member of an object).
    std::string_view Key() const { return std::string_view(node_->key, node_->keyLength); }
    // The object's member named key; a handle that is false when there is
    // none, or when this is no object.
    JsonValue Find(std::string_view key) const;

    // A number of any of the three kinds, as a double.
    double Number() const;
    bool Boolean() const { return node_->boolean; }
    std::string_view String() const { return std::string_view(node_->text, node_->count); }

private:
    const JsonTree* tree_ = nullptr;
    const JsonNode* node_ = nullptr;
};

// Builds a tree value by value, in document order: containers are opened and
// closed, and each member of an object is named by Key before its value. The
// strings given must outlive the tree (the writer gives literals).
class JsonTreeBuilder {
public:
    explicit JsonTreeBuilder(JsonTree& tree);

    void Key(std::string_view key);
    void StartObject() { Start(JsonType::Object); }
    void StartArray() { Start(JsonType::Array); }
    void End();  // closes the innermost open object or array
    void Null();
    void Boolean(bool value);
    void Integer(int64_t value);
    void Unsigned(uint64_t value);
    void Float(double value);
    void String(std::string_view value);

    int Depth() const { return depth_; }  // containers open
    // The members so far of the innermost open object.
    const std::vector<JsonNode>& OpenMembers() const { return levels_[size_t(depth_)].children; }

private:
    struct Level {
        std::vector<JsonNode> children;  // finished children of the open container
        JsonNode container;              // its type and key
    };
    void Start(JsonType type);
    void Add(JsonNode node);

    JsonTree& tree_;
    std::vector<Level> levels_;  // [d] the container open at depth d; [0] stays empty (the document's value goes to the tree)
    int depth_ = 0;
    const char* key_ = nullptr;  // the key given for the next value
    uint32_t keyLength_ = 0;
};

// Bounds on a file's tree, each checked as soon as the parser reaches it.
struct JsonLimits {
    int depth;      // containers inside one another
    size_t values;  // numbers, strings, true, false and null
    size_t fields;  // members of one object
};

// Reads text into tree (emptied first). False with reason: "not valid JSON
// at line L, column C: " and what stands there in the reader's words (what
// was found where what should be, "'}' where a field name in quotes should
// be", with an excerpt of a quoted token; a NUL byte, which the text may not
// hold), or the bound the text breaks; a key given twice in one object is
// refused too. May throw std::bad_alloc.
bool ReadJsonTree(std::string_view text, const JsonLimits& limits, JsonTree& tree, std::string& reason);

// The tree's text as the JSON library writes it with an indent of two spaces,
// except that an array of plain values (no strings, arrays or objects) stands
// on one line: [0.0, 1.0, 0.0]. No newline at the end.
void WriteJsonText(const JsonTree& tree, std::string& out);

// Text from a file as a message shows it: an excerpt of a long one (40 bytes
// and "..."), and control characters written as \u00XX so that none cuts or
// breaks the line it stands in.
std::string ShownText(std::string_view text);
// A key from a file as a message shows it: ShownText of it.
std::string ShownKey(std::string_view key);
