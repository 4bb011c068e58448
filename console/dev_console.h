// Developer console: the drop-down command line's state, its output lines and
// its input history, and the line editor that key-downs drive while it is
// open. Owns no graphics objects (drawing is console_draw.h, commands are
// commands.h). Lives for the whole run; the output keeps the newest lines
// within kConsoleMostLines and kConsoleMostCharacters, the history every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/commands.h"

struct Message;

struct DevConsole {
    bool enabled = false;               // may be opened; set once at start-up in Debug mode
    bool open = false;                  // inverted by the console key
    uint8_t visibleLines = 20;          // height of the output area in rows of 20 pixels
    std::vector<std::wstring> lines;    // completed output lines, oldest first
    std::wstring pendingLine;           // output after the last line break; not drawn yet
    std::vector<std::wstring> history;  // every submitted input line, oldest first
    std::wstring input;                 // the line being typed, UTF-16 code units
    float openness = 0.0f;              // slide position: 0 hidden, 1 fully down
    double blinkTimer = 0.0;            // caret blink accumulator, seconds x 1.5
    int32_t cursor = 0;                 // insertion position in input, 0..input.size()
    int32_t historyIndex = 0;           // position in history for Up and Down; its size after ClearInput
    bool caretVisible = false;          // the caret is drawn
    int32_t scrollBack = 0;             // newest output lines hidden below the view; 0 shows the newest
    // Set by the game: takes a submitted line that runs elsewhere (in a
    // shared world) and answers true; null, or false, runs it here.
    bool (*route)(const std::wstring& line) = nullptr;
    bool dropCharacters = false;        // the last message was the console key's key-down or one of
                                        // its characters: the characters right behind it are not typed
    size_t outputCharacters = 0;        // code units held in lines, within kConsoleMostCharacters
};

// Bounds on the output, as a terminal bounds its scrollback: past either, the
// oldest lines are dropped. A longer line is cut short and ends in "...".
constexpr size_t kConsoleMostLines = 10000;
constexpr size_t kConsoleMostCharacters = size_t(1) << 20;
constexpr size_t kConsoleLongestLine = 4096;

// Virtual-key codes the line editor acts on.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_PRIOR = 0x21;  // Page Up
constexpr uint16_t VK_NEXT = 0x22;   // Page Down
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_DELETE = 0x2E;

// UTF-16 surrogate halves: a character beyond the basic plane is a high
// half followed by a low half, and the console moves, deletes and draws the
// two as one character.
inline bool IsHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Appends text to the output: every "\n" completes pendingLine as a new line;
// any other character, "\r" included, stays in the text. While the view is
// scrolled back it stays on the same lines. The output keeps to the bounds
// above.
void Print(DevConsole& console, const std::wstring& text);

// One message of the frame's message pass while the console is open, in the
// order the pass takes them: a key-down goes to OnKeyDown, a character to
// OnCharacter, a wheel turn to OnMouseWheel; any other message ends the run
// of characters that belongs to a key-down.
void HandleConsoleMessage(DevConsole& console, const Message& msg, int32_t devConsoleKey,
                          Simulation& sim, LocalView& view);

// One key-down (a WM_KEYDOWN message) while the console is open. Backspace,
// Delete, Left and Right edit the line, Up and Down recall history (both
// wrap around), Enter submits the line to Execute on sim and view, Page Up and
// Page Down scroll the output by a page, Tab completes the command word. The
// characters right behind the devConsoleKey's key-down are its own and are
// not typed; those of any other key are (see OnCharacter).
void OnKeyDown(DevConsole& console, const Message& keyDown, int32_t devConsoleKey, Simulation& sim, LocalView& view);

// A WM_CHAR while the console is open: typed at the cursor when it is one of
// codes 0x20..0x7E or above 0xFF (so both halves of a surrogate pair) and
// does not belong to the console key.
void OnCharacter(DevConsole& console, const Message& character);

// Empties the line, resets cursor, blink and caret, puts the history position
// after the newest entry and the output view back on the newest line.
void ClearInput(DevConsole& console);

// A wheel turn while the console is open, in wheel units (120 a notch,
// positive away from the user): one page of output per notch, away from the
// user back to older lines.
void OnMouseWheel(DevConsole& console, int32_t wheelAmount);
