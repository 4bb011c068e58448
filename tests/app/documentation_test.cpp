// The three places that tell a player how to use the game say the same: the
// README, the manual page and --help name the same options, keys, gamepad
// buttons, console commands and exit statuses, so one cannot fall behind the
// others unnoticed.
#include "app/session.h"
#include "support/file_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Numbers = std::set<int>;

std::string Collapse(const std::string& text)
{
    const std::string spaced = std::regex_replace(text, std::regex("\\s+"), " ");
    const size_t end = spaced.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : spaced.substr(0, end + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The manual page's section (".SH NAME" up to the next ".SH"), by lines.
std::vector<std::string> ManSection(const std::string& page, const std::string& name)
{
    std::vector<std::string> lines;
    bool inside = false;
    size_t start = 0;
    while (start < page.size()) {
        size_t end = page.find('\n', start);
        if (end == std::string::npos)
            end = page.size();
        const std::string line = page.substr(start, end - start);
        start = end + 1;
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// A line of roff as it reads: a macro's arguments (quoted ones keep their
// spaces) joined, with spaces for .B and .I and without for the macros that
// alternate fonts; font changes dropped, "\-" a hyphen.
std::string RoffText(const std::string& line)
{
    std::string text = line;
    if (!text.empty() && text[0] == '.') {
        const size_t space = text.find(' ');
        const std::string macro = text.substr(0, space);
        const std::string separator = macro == ".B" || macro == ".I" ? " " : "";
        Names arguments;
        bool quoted = false;
        bool open = false;
        for (const char c : space == std::string::npos ? std::string() : text.substr(space + 1)) {
            if (c == '"') {
                quoted = !quoted;
                if (!open)
                    arguments.emplace_back();
                open = true;
            } else if (c == ' ' && !quoted) {
                open = false;
            } else {
                if (!open)
                    arguments.emplace_back();
                open = true;
                arguments.back().push_back(c);
            }
        }
        text.clear();
        for (size_t i = 0; i < arguments.size(); ++i)
            text += (i == 0 ? "" : separator) + arguments[i];
    }
    text = std::regex_replace(text, std::regex("\\\\f[BIRP]"), "");
    return std::regex_replace(text, std::regex("\\\\-"), "-");
}

// The terms of a section's .TP entries, as they read.
Names ManTerms(const std::vector<std::string>& section)
{
    Names terms;
    for (size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] == ".TP")
            terms.push_back(RoffText(section[i + 1]));
    }
    return terms;
}

// The first column of the first table after heading in the README, "\|"
// unescaped and code marks dropped; the header row and its rule are left out.
Names ReadmeColumn(const std::string& readme, const std::string& heading, const std::string& header)
{
    Names cells;
    size_t at = readme.find("\n" + heading + "\n");
    EXPECT_NE(at, std::string::npos) << heading;
    at = readme.find("\n| " + header + " |", at);
    EXPECT_NE(at, std::string::npos) << header;
    at = readme.find('\n', at + 1);  // the rule under the header
    at = readme.find('\n', at + 1);
    while (at != std::string::npos && readme.compare(at + 1, 2, "| ") == 0) {
        const size_t end = readme.find('\n', at + 1);
        std::string row = readme.substr(at + 3, end - at - 3);
        row = std::regex_replace(row, std::regex("\\\\\\|"), "\x01");
        std::string cell = row.substr(0, row.find(" |"));
        cell = std::regex_replace(cell, std::regex("\x01"), "|");
        cells.push_back(std::regex_replace(cell, std::regex("`"), ""));
        at = end;
    }
    return cells;
}

// Names split at " / " and ", " (README "comma / period", man "comma, period").
Names SplitNames(const Names& entries)
{
    Names names;
    for (const std::string& entry : entries) {
        const std::string text = std::regex_replace(entry, std::regex(" / |, "), "\n");
        size_t start = 0;
        for (size_t end = text.find('\n'); start <= text.size(); end = text.find('\n', start)) {
            if (end == std::string::npos)
                end = text.size();
            names.push_back(Lower(text.substr(start, end - start)));
            start = end + 1;
        }
    }
    return names;
}

// The first word of each option or command ("--record FILE" -> "--record").
std::set<std::string> FirstWords(const Names& entries)
{
    std::set<std::string> words;
    for (const std::string& entry : entries)
        words.insert(entry.substr(0, entry.find(' ')));
    return words;
}

Numbers Matches(const std::string& text, const std::string& pattern)
{
    Numbers numbers;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        numbers.insert(std::stoi((*it)[1].str()));
    return numbers;
}

class DocumentationTest : public testing::Test {
protected:
    const std::string readme = ReadFileText("README.md");
    const std::string page = ReadFileText("packaging/vorlandis.6");
    const std::string help = RunOptionsHelp();
};

TEST_F(DocumentationTest, TheSameOptionsEverywhere)
{
    const std::set<std::string> inReadme = FirstWords(ReadmeColumn(readme, "## Recording and replaying", "Option"));
    std::set<std::string> onPage = FirstWords(ManTerms(ManSection(page, "OPTIONS")));
    std::set<std::string> inHelp;
    const std::regex option("\n  (--[a-z]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        inHelp.insert((*it)[1].str());
    onPage.erase("--help,");
    onPage.insert("--help");
    EXPECT_FALSE(inReadme.empty());
    EXPECT_EQ(inReadme, onPage);
    EXPECT_EQ(inReadme, inHelp);
}

TEST_F(DocumentationTest, TheSameKeysAndGamepadButtons)
{
    const Names inReadme = SplitNames(ReadmeColumn(readme, "## Playing", "Key"));
    const Names onPage = SplitNames(ManTerms(ManSection(page, "KEYS")));
    EXPECT_GE(inReadme.size(), 10u);
    EXPECT_EQ(inReadme, onPage);

    // The gamepad's paragraph, word for word.
    const std::string lead = "A gamepad works too:";
    const size_t inText = readme.find(lead);
    ASSERT_NE(inText, std::string::npos);
    const std::string readmePad = readme.substr(inText, readme.find("\n\n", inText) - inText);
    const std::vector<std::string> keys = ManSection(page, "KEYS");
    std::string pagePad;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].rfind(lead, 0) != 0)
            continue;
        for (size_t j = i; j < keys.size() && keys[j][0] != '.'; ++j)
            pagePad += RoffText(keys[j]) + "\n";
    }
    EXPECT_EQ(Collapse(readmePad), Collapse(pagePad));
}

TEST_F(DocumentationTest, TheSameConsoleCommands)
{
    Names rows = ReadmeColumn(readme, "## Developer console (Debug mode)", "Command");
    ASSERT_FALSE(rows.empty());
    rows.pop_back();  // the commands that are recognised and do nothing
    const std::set<std::string> inReadme = FirstWords(SplitNames(rows));
    const Names terms = ManTerms(ManSection(page, "DEVELOPER CONSOLE"));
    Names commands;
    for (const std::string& term : terms) {
        if (std::islower(static_cast<unsigned char>(term[0])))
            commands.push_back(term);
    }
    EXPECT_EQ(inReadme, FirstWords(SplitNames(commands)));
}

TEST_F(DocumentationTest, TheSameExitStatuses)
{
    // The README's game part, before its notes on the code and its checks.
    const std::string game = readme.substr(0, readme.find("\n## Code\n"));
    const Numbers inReadme = Matches(game, "exit\\s+code\\s+(\\d+)");
    std::string status;
    for (const std::string& line : ManSection(page, "EXIT STATUS"))
        status += RoffText(line) + "\n";
    const Numbers onPage = Matches(status, "(?:^|[ ,(])(\\d+) ");
    EXPECT_EQ(inReadme, (Numbers{0, 1, 2, 3, 4}));
    EXPECT_EQ(inReadme, onPage);
    const Numbers inHelp = Matches(help, "exit(?: code)? (\\d+)");
    for (const int code : inHelp)
        EXPECT_EQ(inReadme.count(code), 1u) << "--help names exit status " << code;
    EXPECT_FALSE(inHelp.empty());
}

}  // namespace
