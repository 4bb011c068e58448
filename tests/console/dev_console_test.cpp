#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/dev_console.h"
#include "platform/messages.h"
#include "support/message_support.h"
#include "console_fixture.h"

namespace {

constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_OEM_1 = 0xBA;        // a punctuation key; its character comes with the WM_CHAR
constexpr uint16_t VK_CONSOLE_KEY = 0xC0;  // the default kDevConsole

Message CharacterMessage(uint64_t code)
{
    Message msg;
    msg.message = WM_CHAR;
    msg.wParam = code;
    return msg;
}

struct NamedKey {
    const wchar_t* name;
    uint16_t virtualKey;
    std::vector<uint64_t> characters;  // the WM_CHAR messages the platform queues behind it
};

const NamedKey kNamedKeys[] = {
    {L"BS", VK_BACK, {0x08}},      {L"TAB", VK_TAB, {0x09}},
    {L"ENTER", VK_RETURN, {0x0D}}, {L"ESC", VK_ESCAPE, {0x1B}},
    {L"PGUP", VK_PRIOR, {}},       {L"PGDN", VK_NEXT, {}},
    {L"LEFT", VK_LEFT, {}},        {L"UP", VK_UP, {}},
    {L"RIGHT", VK_RIGHT, {}},      {L"DOWN", VK_DOWN, {}},
    {L"DEL", VK_DELETE, {}},       {L"CONSOLE", VK_CONSOLE_KEY, {L'`'}},
    {L"CTRL-A", 0x41, {0x01}},     {L"E-ACUTE", VK_OEM_1, {0xE9}},
    {L"EURO", VK_OEM_1, {0x20AC}}, {L"SMILE", VK_OEM_1, {0xD83D, 0xDE00}},
};

// The key-down a plain character comes with on a US layout.
uint16_t VirtualKeyOf(wchar_t c)
{
    if (c >= L'a' && c <= L'z')
        return static_cast<uint16_t>(0x41 + (c - L'a'));
    if ((c >= L'0' && c <= L'9') || c == L' ')
        return static_cast<uint16_t>(c);
    return VK_OEM_1;
}

// The line editor of an open console, driven the way the message pass drives
// it: a key's raw report, its key-down and the characters behind it, one
// message after the other.
class LineEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClearMessageQueue();
        console.open = true;
        ClearInput(console);
    }

    void Handle(const Message& msg) { HandleConsoleMessage(console, msg, devConsoleKey, test.sim, test.view); }

    void Press(uint16_t virtualKey, const std::vector<uint64_t>& characters)
    {
        Handle(RawKeyMessage(virtualKey, WM_KEYDOWN));
        Handle(KeyDownMessage(virtualKey));
        for (uint64_t c : characters)
            Handle(CharacterMessage(c));
        Handle(RawKeyMessage(virtualKey, WM_KEYUP));
    }

    // keys: characters are typed as themselves, {NAME} presses a kNamedKeys key.
    void Play(const std::wstring& keys)
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != L'{') {
                Press(VirtualKeyOf(keys[i]), {static_cast<uint64_t>(keys[i])});
                continue;
            }
            const size_t close = keys.find(L'}', i);
            ASSERT_NE(close, std::wstring::npos);
            const std::wstring name = keys.substr(i + 1, close - i - 1);
            const NamedKey* key = nullptr;
            for (const NamedKey& k : kNamedKeys)
                if (name == k.name)
                    key = &k;
            ASSERT_NE(key, nullptr) << "no key named " << name;
            Press(key->virtualKey, key->characters);
            i = close;
        }
    }

    TestWorld test{true};
    DevConsole console;
    int32_t devConsoleKey = VK_CONSOLE_KEY;
};

struct EditCase {
    int outputLines;  // lines printed before the keys
    const wchar_t* keys;
    const wchar_t* input;
    int cursor;
    int historyIndex;
    int scrollBack;
};

const EditCase kEditCases[] = {
    // Typing and moving within the line.
    {0, L"abc", L"abc", 3, 0, 0},
    {0, L"abc{LEFT}{LEFT}X", L"aXbc", 2, 0, 0},
    {0, L"ab{BS}{BS}{BS}", L"", 0, 0, 0},
    {0, L"abc{LEFT}{DEL}", L"ab", 2, 0, 0},
    {0, L"abc{DEL}", L"abc", 3, 0, 0},
    {0, L"{LEFT}a{RIGHT}{RIGHT}", L"a", 1, 0, 0},
    {0, L"ab{LEFT}{LEFT}{LEFT}{BS}", L"ab", 0, 0, 0},
    // Control codes and 0x80..0xFF are not typed, codes above 255 are; the
    // console key types nothing.
    {0, L"a{ESC}{CTRL-A}{CONSOLE}b", L"ab", 2, 0, 0},
    {0, L"x{E-ACUTE}{EURO}", L"x\x20AC", 2, 0, 0},
    // A surrogate pair is one character for moving and deleting.
    {0, L"{SMILE}a{LEFT}{LEFT}b",
     L"b\xD83D\xDE00"
     L"a",
     1, 0, 0},
    {0, L"{SMILE}{BS}", L"", 0, 0, 0},
    {0, L"{SMILE}{LEFT}{DEL}", L"", 0, 0, 0},
    // History: Up from the end shows the newest, Down the oldest; both wrap;
    // the typed line is overwritten.
    {0, L"{UP}{DOWN}", L"", 0, 0, 0},
    {0, L"{ENTER}", L"", 0, 1, 0},
    {0, L"one{ENTER}two{ENTER}three{ENTER}{UP}", L"three", 5, 2, 0},
    {0, L"one{ENTER}two{ENTER}three{ENTER}{UP}{UP}{UP}", L"one", 3, 0, 0},
    {0, L"one{ENTER}two{ENTER}three{ENTER}{UP}{UP}{UP}{UP}", L"three", 5, 2, 0},
    {0, L"one{ENTER}two{ENTER}three{ENTER}{DOWN}", L"one", 3, 0, 0},
    {0, L"one{ENTER}two{ENTER}three{ENTER}{DOWN}{DOWN}{DOWN}{DOWN}", L"one", 3, 0, 0},
    {0, L"one{ENTER}tw{UP}", L"one", 3, 0, 0},
    // Tab completes the command word, then an object's name after "spawn",
    // "give" and "remove"; ambiguous prefixes complete their common part;
    // nothing else changes.
    {0, L"sp{TAB}", L"spawn ", 6, 0, 0},
    {0, L"sp{TAB}{TAB}", L"spawn ", 6, 0, 0},
    {0, L"spawn c{TAB}", L"spawn cube ", 11, 0, 0},
    {0, L"spawn b{TAB}", L"spawn ba", 8, 0, 0},
    {0, L"spawn b{TAB}l{TAB}", L"spawn ball ", 11, 0, 0},
    {0, L"spawn bar{TAB}", L"spawn barrel ", 13, 0, 0},
    {0, L"give p{TAB}", L"give plank ", 11, 0, 0},
    {0, L"rem{TAB}{TAB}", L"remove ", 7, 0, 0},
    {0, L"remove ba{TAB}r{TAB}", L"remove barrel ", 14, 0, 0},
    {0, L"l{TAB}", L"load", 4, 0, 0},
    {0, L"s{TAB}", L"s", 1, 0, 0},
    {0, L"Sp{TAB}", L"Sp", 2, 0, 0},
    {0, L"x{TAB}", L"x", 1, 0, 0},
    {0, L"give s{TAB}", L"give s", 6, 0, 0},
    {0, L"spawn cube 3{TAB}", L"spawn cube 3", 12, 0, 0},
    {0, L"sp{LEFT}{TAB}", L"sp", 1, 0, 0},
    // Page Up and Down move by 18 lines (20 rows less the marker row and
    // one partly hidden), from the newest line to the oldest at the top.
    {100, L"{PGUP}", L"", 0, 0, 18},
    {100, L"{PGUP}{PGUP}{PGDN}", L"", 0, 0, 18},
    {100, L"{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}", L"", 0, 0, 82},
    {100, L"{PGDN}", L"", 0, 0, 0},
    {10, L"{PGUP}", L"", 0, 0, 0},
    // Enter brings the view back to the newest line.
    {100, L"{PGUP}help{ENTER}", L"", 0, 1, 0},
};

}  // namespace

TEST_F(LineEditorTest, KeySequencesEditRecallCompleteAndScroll)
{
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(testing::Message() << "keys " << std::wstring(c.keys));
        console = DevConsole();
        console.open = true;
        for (int i = 0; i < c.outputLines; ++i)
            Print(console, L"line " + std::to_wstring(i) + L"\n");
        Play(c.keys);
        EXPECT_EQ(console.input, c.input);
        EXPECT_EQ(console.cursor, c.cursor);
        EXPECT_EQ(console.historyIndex, c.historyIndex);
        EXPECT_EQ(console.scrollBack, c.scrollBack);
    }
}

TEST_F(LineEditorTest, EnterRecordsEchoesAndRunsTheLine)
{
    Play(L"{ENTER}bogus{ENTER}spawn cube 2{ENTER}");
    EXPECT_EQ(console.history, (std::vector<std::wstring>{L"", L"bogus", L"spawn cube 2"}));
    EXPECT_EQ(console.lines,
              (std::vector<std::wstring>{L">> ", L">> bogus", L"Unrecognized command: 'bogus'",
                                         L">> spawn cube 2", L"Spawned 2 cubes at coordinates 0 0 0"}));
    EXPECT_EQ(test.world.entities.size(), 12u);

    // Bound to Enter, the console key still submits: the editing keys come first.
    devConsoleKey = VK_RETURN;
    Play(L"help{ENTER}");
    EXPECT_EQ(console.history.back(), L"help");
}

// The console key's characters are its own; a character with no key-down
// of its own (an input method's text) is typed, also right after a key-up of
// the console key; the console dispatches nothing itself.
TEST_F(LineEditorTest, OnlyTheConsoleKeysOwnCharactersAreDropped)
{
    SetWindowProc([](PlatformWindow*, uint32_t, uint64_t, int64_t) -> int64_t {
        ADD_FAILURE() << "the console dispatched a message";
        return 0;
    });
    Handle(KeyDownMessage(VK_CONSOLE_KEY));
    Handle(CharacterMessage(L'`'));
    Handle(CharacterMessage(L'`'));
    EXPECT_EQ(console.input, L"");
    Handle(RawKeyMessage(VK_CONSOLE_KEY, WM_KEYUP));
    Handle(CharacterMessage(L'x'));
    Handle(KeyDownMessage(0x57));
    Handle(CharacterMessage(L'w'));
    Handle(KeyDownMessage(VK_CONSOLE_KEY));
    Handle(KeyDownMessage(0x70));  // F1: no character, and the console key's run is over
    Handle(CharacterMessage(0x4E2D));
    EXPECT_EQ(console.input, L"xw\x4E2D");
    SetWindowProc(nullptr);
}

// Tab with several matches completes their common part and lists them;
// with one it lists nothing.
TEST_F(LineEditorTest, TabListsSeveralMatches)
{
    Play(L"l{TAB}");
    EXPECT_EQ(console.input, L"load");
    EXPECT_EQ(console.lines, (std::vector<std::wstring>{L"loadmap  load"}));
    Play(L"m{TAB}");
    EXPECT_EQ(console.input, L"loadmap ");
    EXPECT_EQ(console.lines.size(), 1u);
}

TEST_F(LineEditorTest, NewOutputKeepsAScrolledViewAndClearingReturnsToTheNewest)
{
    for (int i = 0; i < 100; ++i)
        Print(console, L"line\n");
    OnMouseWheel(console, WHEEL_DELTA);
    EXPECT_EQ(console.scrollBack, 18);
    Print(console, L"two more\nlines\n");
    EXPECT_EQ(console.scrollBack, 20);
    OnMouseWheel(console, -2 * WHEEL_DELTA);
    EXPECT_EQ(console.scrollBack, 0);
    Print(console, L"at the bottom\n");
    EXPECT_EQ(console.scrollBack, 0);
    OnMouseWheel(console, 3 * WHEEL_DELTA);
    EXPECT_EQ(console.scrollBack, 54);
    OnMouseWheel(console, 1);  // less than a notch still moves a page
    EXPECT_EQ(console.scrollBack, 72);
    ClearInput(console);  // every closed frame, and after Enter
    EXPECT_EQ(console.scrollBack, 0);
}

TEST(DevConsolePrint, StepPiecesFormOneLineAndOnlyLineFeedBreaks)
{
    DevConsole console;
    Print(console, L"Initializing RID objects... ");
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(console.pendingLine, L"Initializing RID objects... ");

    Print(console, L"done!\n");
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], L"Initializing RID objects... done!");
    EXPECT_TRUE(console.pendingLine.empty());

    Print(console, L"a\r\n\nb");
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[1], L"a\r");
    EXPECT_EQ(console.lines[2], L"");
    EXPECT_EQ(console.pendingLine, L"b");
}

// The output is bounded as a terminal's scrollback is: the newest lines are
// kept, in order, within the line and character bounds; a line too long is
// cut short with "..." however it arrives; a scrolled view stays valid.
TEST(DevConsolePrint, OutputKeepsTheNewestLinesWithinItsBounds)
{
    DevConsole console;
    for (size_t i = 0; i < 3 * kConsoleMostLines; ++i)
        Print(console, L"line " + std::to_wstring(i) + L"\n");
    ASSERT_LE(console.lines.size(), kConsoleMostLines);
    ASSERT_GE(console.lines.size(), kConsoleMostLines * 9 / 10);
    const size_t first = 3 * kConsoleMostLines - console.lines.size();
    for (size_t i = 0; i < console.lines.size(); ++i)
        ASSERT_EQ(console.lines[i], L"line " + std::to_wstring(first + i)) << i;

    // One 16 M character line, in one piece and in pieces without a break.
    const std::wstring huge(16u << 20, L'9');
    Print(console, L"{\"version\":" + huge + L"}\n");
    for (int i = 0; i < 1000; ++i)
        Print(console, huge.substr(0, 10000));
    Print(console, L"\n");
    for (size_t back : {1, 2}) {
        const std::wstring& line = console.lines[console.lines.size() - back];
        EXPECT_EQ(line.size(), kConsoleLongestLine);
        EXPECT_EQ(line.substr(line.size() - 4), L"9...");
    }
    // A surrogate pair at the cut is dropped whole, not split.
    Print(console, std::wstring(kConsoleLongestLine - 4, L'a') + L"\xD83D\xDE00" + L"tail");
    Print(console, L"x");
    Print(console, L"\n");
    EXPECT_EQ(console.lines.back(), std::wstring(kConsoleLongestLine - 4, L'a') + L"...");

    // Long lines reach the character bound long before the line bound.
    OnMouseWheel(console, 100 * WHEEL_DELTA);
    for (size_t i = 0; i < 2 * kConsoleMostCharacters / kConsoleLongestLine; ++i)
        Print(console, std::wstring(kConsoleLongestLine, L'x') + L"\n");
    size_t characters = 0;
    for (const std::wstring& line : console.lines)
        characters += line.size();
    EXPECT_LE(characters, kConsoleMostCharacters);
    EXPECT_GE(characters, kConsoleMostCharacters / 2);
    EXPECT_EQ(characters, console.outputCharacters);
    EXPECT_GT(console.scrollBack, 0);
    EXPECT_LE(static_cast<size_t>(console.scrollBack) + 18, console.lines.size());
}
