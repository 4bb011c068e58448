#include "console/dev_console.h"

#include <algorithm>

#include "console/commands.h"
#include "platform/messages.h"

namespace {

// Code units of the character that ends at the cursor (a surrogate pair is
// one character); 0 at the start of the line.
int32_t CharacterBefore(const DevConsole& console)
{
    const int32_t at = console.cursor;
    if (at == 0)
        return 0;
    if (at >= 2 && IsLowSurrogate(console.input[at - 1]) && IsHighSurrogate(console.input[at - 2]))
        return 2;
    return 1;
}

// Code units of the character that starts at the cursor; 0 at the end.
int32_t CharacterAt(const DevConsole& console)
{
    const size_t at = static_cast<size_t>(console.cursor);
    if (at >= console.input.size())
        return 0;
    if (at + 1 < console.input.size() && IsHighSurrogate(console.input[at]) &&
        IsLowSurrogate(console.input[at + 1]))
        return 2;
    return 1;
}

// The character codes a console line accepts: printable ASCII and every code
// above 255 (surrogate halves included); control codes and 0x80..0xFF are not.
bool IsTypeable(uint64_t code)
{
    return (code >= 0x20 && code <= 0x7E) || (code > 0xFF && code <= 0xFFFF);
}

void InsertAtCursor(DevConsole& console, wchar_t c)
{
    console.input.insert(static_cast<size_t>(console.cursor), 1, c);
    console.cursor += 1;
}

void Submit(DevConsole& console, Simulation& sim, LocalView& view)
{
    console.history.push_back(console.input);
    Print(console, L">> " + console.input + L"\n");
    if (console.route == nullptr || !console.route(console.input))
        Execute(console, sim, view, console.input);
    ClearInput(console);
}

void RecallOlder(DevConsole& console)
{
    if (console.history.empty())
        return;
    const int32_t last = static_cast<int32_t>(console.history.size()) - 1;
    console.historyIndex = console.historyIndex > 0 ? std::min(console.historyIndex - 1, last) : last;
    console.input = console.history[static_cast<size_t>(console.historyIndex)];
    console.cursor = static_cast<int32_t>(console.input.size());
}

void RecallNewer(DevConsole& console)
{
    if (console.history.empty())
        return;
    const int32_t last = static_cast<int32_t>(console.history.size()) - 1;
    console.historyIndex = console.historyIndex < last ? std::max(console.historyIndex + 1, 0) : 0;
    console.input = console.history[static_cast<size_t>(console.historyIndex)];
    console.cursor = static_cast<int32_t>(console.input.size());
}

// Output lines one page of scrolling moves: the rows fully shown while the
// view is scrolled back (the bottom row then holds the "more below" marker).
int32_t OutputPageLines(const DevConsole& console)
{
    return std::max(static_cast<int32_t>(console.visibleLines) - 2, 1);
}

// Moves the view by pages (positive: back to older lines), between the newest
// line and the oldest line at the top.
void ScrollOutput(DevConsole& console, int64_t pages)
{
    const int64_t page = OutputPageLines(console);
    const int64_t count = static_cast<int64_t>(console.lines.size());
    const int64_t deepest = std::max<int64_t>(count - page, 0);
    const int64_t wanted =
        static_cast<int64_t>(console.scrollBack) + std::clamp<int64_t>(pages, -count, count) * page;
    console.scrollBack = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, deepest));
}

void Complete(DevConsole& console)
{
    if (static_cast<size_t>(console.cursor) != console.input.size())
        return;
    std::vector<std::wstring> matches;
    console.input = CompleteCommandLine(console.input, &matches);
    console.cursor = static_cast<int32_t>(console.input.size());
    // Several candidates: they are listed, two spaces apart.
    if (!matches.empty()) {
        std::wstring listed;
        for (const std::wstring& match : matches)
            listed += (listed.empty() ? L"" : L"  ") + match;
        Print(console, listed + L"\n");
    }
}

}  // namespace

void Print(DevConsole& console, const std::wstring& text)
{
    // Appends part of text to the pending line, within kConsoleLongestLine: a
    // line cut short ends in "..." and takes nothing more (a surrogate pair
    // is kept whole or dropped whole).
    const auto append = [&console, &text](size_t from, size_t count) {
        std::wstring& line = console.pendingLine;
        constexpr std::wstring_view kCut = L"...";
        // Cut already: one code unit short of the bound when the cut fell
        // on a surrogate pair.
        if (line.size() + 1 >= kConsoleLongestLine && std::wstring_view(line).substr(line.size() - kCut.size()) == kCut)
            return;
        if (line.size() + count <= kConsoleLongestLine) {
            line.append(text, from, count);
            return;
        }
        size_t keep = kConsoleLongestLine - kCut.size();
        if (line.size() < keep)
            line.append(text, from, keep - line.size());
        line.resize(keep);
        if (IsHighSurrogate(line.back()))
            line.pop_back();
        line += kCut;
    };
    size_t start = 0;
    for (size_t lineBreak = text.find(L'\n'); lineBreak != std::wstring::npos;
         lineBreak = text.find(L'\n', start)) {
        append(start, lineBreak - start);
        console.outputCharacters += console.pendingLine.size();
        console.lines.push_back(std::move(console.pendingLine));
        console.pendingLine.clear();
        start = lineBreak + 1;
        if (console.scrollBack > 0)
            console.scrollBack += 1;
    }
    append(start, text.size() - start);

    // Past either bound the oldest tenth of the lines goes at once (so the
    // cost of moving the rest is spread over many lines), then as many more as
    // the characters' bound needs.
    if (console.lines.size() <= kConsoleMostLines && console.outputCharacters <= kConsoleMostCharacters)
        return;
    size_t dropped = console.lines.size() > kConsoleMostLines ? console.lines.size() - kConsoleMostLines * 9 / 10 : 0;
    size_t kept = 0;
    for (size_t i = 0; i < console.lines.size(); ++i) {
        if (i >= dropped)
            kept += console.lines[i].size();
    }
    while (dropped < console.lines.size() && kept > kConsoleMostCharacters * 9 / 10)
        kept -= console.lines[dropped++].size();
    console.lines.erase(console.lines.begin(), console.lines.begin() + static_cast<std::ptrdiff_t>(dropped));
    console.outputCharacters = kept;
    const int32_t deepest =
        std::max<int32_t>(static_cast<int32_t>(console.lines.size()) - OutputPageLines(console), 0);
    console.scrollBack = std::min(console.scrollBack, deepest);
}

void OnKeyDown(DevConsole& console, const Message& keyDown, int32_t devConsoleKey, Simulation& sim, LocalView& view)
{
    console.dropCharacters = false;
    switch (keyDown.wParam) {
    case VK_BACK: {
        const int32_t units = CharacterBefore(console);
        console.cursor -= units;
        console.input.erase(static_cast<size_t>(console.cursor), static_cast<size_t>(units));
        return;
    }
    case VK_RETURN:
        Submit(console, sim, view);
        return;
    case VK_LEFT:
        console.cursor -= CharacterBefore(console);
        return;
    case VK_UP:
        RecallOlder(console);
        return;
    case VK_RIGHT:
        console.cursor += CharacterAt(console);
        return;
    case VK_DOWN:
        RecallNewer(console);
        return;
    case VK_DELETE:
        console.input.erase(static_cast<size_t>(console.cursor), static_cast<size_t>(CharacterAt(console)));
        return;
    case VK_PRIOR:
        ScrollOutput(console, 1);
        return;
    case VK_NEXT:
        ScrollOutput(console, -1);
        return;
    case VK_TAB:
        Complete(console);
        return;
    default:
        break;
    }
    // The console key types nothing: the characters right behind it are its own.
    console.dropCharacters = keyDown.wParam == static_cast<uint64_t>(static_cast<uint32_t>(devConsoleKey));
}

void OnCharacter(DevConsole& console, const Message& character)
{
    if (character.message == WM_CHAR && !console.dropCharacters && IsTypeable(character.wParam))
        InsertAtCursor(console, static_cast<wchar_t>(character.wParam));
}

void HandleConsoleMessage(DevConsole& console, const Message& msg, int32_t devConsoleKey,
                          Simulation& sim, LocalView& view)
{
    if (msg.message == WM_KEYDOWN) {
        OnKeyDown(console, msg, devConsoleKey, sim, view);
        return;
    }
    if (msg.message == WM_CHAR) {
        OnCharacter(console, msg);
        return;
    }
    console.dropCharacters = false;
    if (msg.message == WM_INPUT && msg.raw.type == RIM_TYPEMOUSE && (msg.raw.mouse.buttonFlags & RI_MOUSE_WHEEL) != 0)
        OnMouseWheel(console, static_cast<int16_t>(msg.raw.mouse.buttonData));
}

void ClearInput(DevConsole& console)
{
    console.input.clear();
    console.cursor = 0;
    console.blinkTimer = 0.0;
    console.caretVisible = false;
    console.historyIndex = static_cast<int32_t>(console.history.size());
    console.scrollBack = 0;
}

void OnMouseWheel(DevConsole& console, int32_t wheelAmount)
{
    int32_t notches = wheelAmount / WHEEL_DELTA;
    if (notches == 0 && wheelAmount != 0)
        notches = wheelAmount > 0 ? 1 : -1;
    ScrollOutput(console, notches);
}
