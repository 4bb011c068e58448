// The light JSON tree's own bounds, each right at its limit and one past it,
// what it reserves for a large text, Find on values that are no object, and
// the JSON library's refusals in the reader's own words.
#include "world/json_tree.h"
#include "world/scene_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string Zeros(size_t count)
{
    std::string text = "[";
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "0" : ",0";
    return text + "]";
}

std::string Fields(size_t count)
{
    std::string text = "{";
    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "\"f" : ",\"f") + std::to_string(i) + "\":0";
    return text + "}";
}

TEST(JsonTree, ValuesAndFieldsUpToTheirBoundsAndNoMore)
{
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // empty: read
    };
    const Case cases[] = {
        {"a million values", Zeros(1000000), ""},
        {"a million and one", Zeros(1000001), "more than 1000000 values"},
        {"a million values in nested arrays", "[" + Zeros(999999) + ",[0]]", ""},
        {"64 fields", Fields(64), ""},
        {"65 fields", Fields(65), "an object with more than 64 fields"},
        {"16 levels", std::string(16, '[') + "0" + std::string(16, ']'), ""},
        {"17 levels, the innermost empty", std::string(17, '[') + std::string(17, ']'),
         "nested deeper than 16 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTree tree;
        std::string reason;
        EXPECT_EQ(c.reason.empty(), ReadJsonTree(c.text, kSceneJsonLimits, tree, reason));
        EXPECT_EQ(c.reason, reason);
    }
}

// Room is reserved up front for the values a text may hold, but never more
// than 4 MiB of it: a 16 MiB file of blanks around one number takes no more.
TEST(JsonTree, ALargeTextReservesABoundedTree)
{
    JsonTree tree;
    std::string reason;
    ASSERT_TRUE(ReadJsonTree(std::string(16u << 20, ' ') + "7", kSceneJsonLimits, tree, reason)) << reason;
    ASSERT_EQ(1u, tree.nodes.size());
    EXPECT_LE(tree.nodes.capacity() * sizeof(JsonNode), size_t(4) << 20);
    EXPECT_EQ(7.0, JsonValue::Root(tree).Number());
}

TEST(JsonTree, FindOnAnythingButAnObjectFindsNothing)
{
    JsonTree tree;
    std::string reason;
    ASSERT_TRUE(ReadJsonTree(R"([{"a": 1}, [{"a": 2}], "a", 3, null, true])", kSceneJsonLimits, tree, reason));
    const JsonValue root = JsonValue::Root(tree);
    EXPECT_FALSE(root.Find("a"));
    EXPECT_EQ(1.0, root[0].Find("a").Number());
    for (size_t i = 1; i < root.Size(); ++i)
        EXPECT_FALSE(root[i].Find("a")) << i;
    EXPECT_FALSE(root[0].Find("b"));
}

}  // namespace

namespace {

// The JSON library's refusals in a scene reader's words: where (as the
// library counts lines and columns), what was found and what should have
// been there, an excerpt of a quoted token; each short enough for a line of
// the developer console with a save's path before it.
TEST(JsonTree, SyntaxErrorsSayWhereAndWhatWasExpected)
{
    const std::string longString = "{\"version\": \"1" + std::string(5000, '0');
    const struct {
        std::string text;
        std::string reason;  // after "not valid JSON at "
    } cases[] = {
        {"", "line 1, column 1: the file ends where a value should be"},
        {"{\"version\": 1, \"entities\": [", "line 1, column 29: the file ends where a value should be"},
        {"{\"version\": 1,\n  }", "line 2, column 3: '}' where a field name in quotes should be"},
        {"{\"version\" 1}", "line 1, column 12: a number where ':' should be"},
        {"{\"version\": 1 \"entities\": []}", "line 1, column 24: a string where ',' or '}' should be"},
        {"[1, 2\n 3]", "line 2, column 2: a number where ',' or ']' should be"},
        {"{\"version\": tru}", "line 1, column 16: 'tru}' where a value should be"},
        {"{} x", "line 1, column 4: 'x' where the end of the file should be"},
        {"[1e400]", "line 1, column 6: '1e400' is too large a number"},
        {"[-x]", "line 1, column 3: '-x' is not a number"},
        {longString,
         "line 1, column 5015: a string without its closing quote: '\"1" + std::string(38, '0') + "...'"},
        {"[\"a\nb\"]", "line 2, column 0: a string with control character U+000A (LF) unescaped: '\"a<U+000A>'"},
        {"[\"a\\qb\"]", "line 1, column 5: an invalid string (forbidden character after backslash): '\"a\\q'"},
        {std::string("[1]\0[2]", 7), "line 1, column 4: a NUL byte, which JSON text never holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        JsonTree tree;
        std::string reason;
        EXPECT_FALSE(ReadJsonTree(c.text, kSceneJsonLimits, tree, reason));
        EXPECT_EQ("not valid JSON at " + c.reason, reason);
        EXPECT_LE(reason.size(), 150u);
        EXPECT_EQ(reason.find("json.exception"), std::string::npos);
    }
}

}  // namespace
