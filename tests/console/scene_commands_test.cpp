// save, load and loadmap at the console: names, replies, what they do to the
// world, and Tab completion of the names. Each test runs in a fresh working
// directory holding a copy of the shipped default map.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "console/commands.h"
#include "console/dev_console.h"
#include "console_fixture.h"
#include "platform/game_folders.h"
#include "world/grip.h"

namespace {

// Each test works in its own directory. SetUp reads the shipped map through a path relative to the
// starting directory, makes a fresh directory with mkdtemp, remembers where it started, moves into
// the new directory and writes the copy there. The read must come before chdir, because afterwards
// the same relative path names the copy instead of the source. TearDown moves back before
// deleting, so the next SetUp again starts from the source folder.
class SceneCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream map("maps/default.json", std::ios::binary);
        std::stringstream text;
        text << map.rdbuf();
        // An empty read fails here, whether the file is missing or empty, before any directory is
        // created.
        ASSERT_FALSE(text.str().empty()) << "run from the source folder";
        // The source folder is a game folder: saves and maps are relative to
        // the working directory, which each test changes to its own.
        ASSERT_TRUE(GameFolderPaths().gameFolder);
        // mkdtemp rewrites the trailing XXXXXX in place, so pattern must be a writable array.
        // Afterwards it holds the name of the directory that was created.
        char pattern[] = "/tmp/vorlandis-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // getcwd returns null when the path does not fit in the 4096 bytes, and the assertion then
        // stops the test before chdir.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Only maps/ is made here, so that "loadmap default" finds the copy. saves/ is left for
        // save to create, and one test checks that it stays absent.
        mkdir("maps", 0755);
        std::ofstream("maps/default.json", std::ios::binary) << text.str();
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(home.c_str()), 0);
        // This removes the whole temporary tree, including any saves the test wrote.
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The reply to line, and nothing else printed.
    std::wstring Run(const std::wstring& line)
    {
        // A fresh console for each call keeps earlier replies out of the result. The world in test
        // is shared, so spawns and saves carry over from one Run to the next.
        DevConsole console;
        Execute(console, test.sim, test.view, line);
        std::wstring text;
        for (const std::wstring& printed : console.lines)
            text += printed + L"\n";
        // pendingLine holds output after the last line feed, so a reply that does not end its line
        // is still returned.
        return text + console.pendingLine;
    }

    static bool Exists(const char* path)
    {
        // Exists is true for any entry stat reaches, whether a file or a folder.
        struct stat status {};
        return stat(path, &status) == 0;
    }

    TestWorld test{true};
    std::string dir;
    std::string home;
};

TEST_F(SceneCommandsTest, BareWordsStillDoNothing)
{
    // Loading would bring a new player entity, so an unchanged pointer shows that no load ran.
    const Entity* player = test.world.players[0];
    // One trailing space still counts as a bare word. Two spaces, as in "save  ", are refused as
    // an empty name in the next test.
    for (const wchar_t* line : {L"save", L"load", L"loadmap", L"save "}) {
        EXPECT_EQ(L"", Run(line));
        EXPECT_EQ(player, test.world.players[0]) << "the world was not replaced";
    }
    EXPECT_FALSE(Exists("saves"));
}

TEST_F(SceneCommandsTest, NamesAreOneTo64LettersDigitsUnderscoresOrHyphens)
{
    const std::wstring allowed = L": use 1 to 64 of A-Z a-z 0-9 _ -\n";
    const std::wstring longest(64, L'a');
    // Extra words are quoted from the second word on: "load a b c" answers 'b c'. In "save  base"
    // the double space makes the name empty and 'base' the extra word.
    struct Case {
        std::wstring line;
        std::wstring reply;
    } cases[] = {
        {L"save my base", L"Unrecognized syntax: 'base' - format is 'save NAME'\n"},
        {L"load a b c", L"Unrecognized syntax: 'b c' - format is 'load NAME'\n"},
        {L"loadmap course x", L"Unrecognized syntax: 'x' - format is 'loadmap NAME'\n"},
        {L"save ../base", L"'../base' is not a valid name" + allowed},
        {L"save base.json", L"'base.json' is not a valid name" + allowed},
        {L"save  base", L"Unrecognized syntax: 'base' - format is 'save NAME'\n"},
        {L"save  ", L"'' is not a valid name" + allowed},
        {L"save caf\u00e9", L"'caf\u00e9' is not a valid name" + allowed},
        {L"save " + longest + L"a", L"'" + longest + L"a' is not a valid name" + allowed},
        {L"load /etc/passwd", L"'/etc/passwd' is not a valid name" + allowed},
        {L"loadmap ..", L"'..' is not a valid name" + allowed},
        {L"save " + longest, L"Saved " + longest + L" (10 entities)\n"},
        {L"save Base_2-x", L"Saved Base_2-x (10 entities)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line '" << c.line << "'");
        EXPECT_EQ(c.reply, Run(c.line));
    }
}

TEST_F(SceneCommandsTest, SaveLoadAndLoadmapReplaceTheWorldAndSaySo)
{
    // The default map has 10 entities, and spawning 3 cubes makes the 13 that "more" saves.
    EXPECT_EQ(L"Saved base (10 entities)\n", Run(L"save base"));
    EXPECT_TRUE(Exists("saves/base.json"));
    EXPECT_EQ(L"Spawned 3 cubes at coordinates 0 0 0\n", Run(L"spawn cube 3"));
    EXPECT_EQ(L"Saved more (13 entities)\n", Run(L"save more"));

    EXPECT_EQ(L"Loaded base (10 entities)\n", Run(L"load base"));
    EXPECT_EQ(10u, test.world.entities.size());
    // After a load, the test's player handle points at the new world's player.
    EXPECT_EQ(test.world.players[0], test.player.entity);
    EXPECT_EQ(L"Loaded more (13 entities)\n", Run(L"load more"));
    EXPECT_EQ(13u, test.world.entities.size());
    EXPECT_EQ(L"Loaded map default (10 entities)\n", Run(L"loadmap default"));
    EXPECT_EQ(10u, test.world.entities.size());

    const Entity* player = test.world.players[0];
    // Each command looks in its own folder, load in saves/ and loadmap in maps/, and a missing
    // file is answered with its relative path and the system's text.
    EXPECT_EQ(L"saves/gone.json: No such file or directory\n", Run(L"load gone"));
    EXPECT_EQ(L"maps/base.json: No such file or directory\n", Run(L"loadmap base"));
    // The JSON text is 28 characters long, so the value it lacks would start at column 29.
    std::ofstream("saves/broken.json") << "{\"version\": 1, \"entities\": [";
    EXPECT_EQ(L"saves/broken.json: not valid JSON at line 1, column 29: the file ends where a value should be\n",
              Run(L"load broken"));
    EXPECT_EQ(player, test.world.players[0]) << "refused files change nothing";
}

TEST_F(SceneCommandsTest, AFailedSaveSaysWhyAndChangesNothing)
{
    // A plain file named saves keeps the folder from being created.
    std::ofstream("saves") << "a file where the folder should be";
    EXPECT_EQ(L"Could not save base: saves: not a folder\n", Run(L"save base"));
    // 10 entities plus 1 spawned cube gives 11, so the world is still usable after the refused
    // save.
    EXPECT_EQ(L"Spawned 1 cube at coordinates 0 0 0\n", Run(L"spawn cube"));
    EXPECT_EQ(11u, test.world.entities.size());
}

TEST_F(SceneCommandsTest, TabCompletesTheCommandsThenTheNamesOfTheFiles)
{
    Run(L"save base");
    Run(L"save bridge");
    // Neither file is offered: "not a name.json" is not a valid name and notes.txt is not .json,
    // so "load n" stays as typed.
    std::ofstream("saves/not a name.json") << "{}";
    std::ofstream("saves/notes.txt") << "";
    struct Case {
        const wchar_t* typed;
        const wchar_t* completed;
    } cases[] = {
        {L"sa", L"save "},
        {L"lo", L"load"},
        {L"loadm", L"loadmap "},
        {L"load b", L"load b"},
        {L"load ba", L"load base "},
        {L"save br", L"save bridge "},
        {L"load n", L"load n"},
        {L"loadmap ", L"loadmap default "},
        {L"loadmap d", L"loadmap default "},
        {L"loadmap x", L"loadmap x"},
        {L"help sp", L"help spawn "},
        {L"help lo", L"help load"},
        {L"help spawn c", L"help spawn c"},
    };
    // A single match is completed and gets a trailing space. Several matches, as for "lo", stop at
    // their common part with no space. After "help", only the command word is completed.
    for (const Case& c : cases)
        EXPECT_EQ(c.completed, CompleteCommandLine(c.typed)) << "typed '" << std::wstring(c.typed) << "'";

    // Several matches are all handed back; one or none are not.
    const struct {
        const wchar_t* typed;
        std::vector<std::wstring> matches;
    } listed[] = {
        {L"lo", {L"loadmap", L"load"}},
        {L"load b", {L"base", L"bridge"}},
        {L"help ", {L"spawn", L"help", L"give", L"remove", L"loadmap", L"load", L"save", L"connect", L"quit", L"exit"}},
        {L"load ba", {}},
        {L"x", {}},
    };
    // The expected order is the order CompleteCommandLine hands the matches back, which is not
    // alphabetical.
    for (const auto& c : listed) {
        std::vector<std::wstring> matches;
        CompleteCommandLine(c.typed, &matches);
        EXPECT_EQ(c.matches, matches) << "typed '" << std::wstring(c.typed) << "'";
    }
}

// A load that puts 400 or more movable bodies at one point says the next
// step will be slow, as spawning them does; 399 do not.
TEST_F(SceneCommandsTest, ALoadOfFourHundredBodiesAtOnePointWarns)
{
    // The arguments are a count and then a point. 10 + 399 entities are saved as crowd399; one
    // more cube at the same point makes 400 there and 410 in all.
    Run(L"spawn cube 399 2 3 4");
    Run(L"save crowd399");
    Run(L"spawn cube 1 2 3 4");
    Run(L"save crowd400");
    EXPECT_EQ(L"Loaded crowd399 (409 entities)\n", Run(L"load crowd399"));
    EXPECT_EQ(L"Loaded crowd400 (410 entities)\n400 bodies at one point: the next step may take several seconds\n",
              Run(L"load crowd400"));
}

// Cubes spawned on the bound push each other past it; the one that leaves
// is removed and named, and the world saves. An object given at the bound
// would stand past it and is not made.
TEST_F(SceneCommandsTest, WhatLeavesTheWorldsBoundsGoesSoTheWorldAlwaysSaves)
{
    // Two cubes start on the bound and push each other apart over 30 steps of 1/60 s.
    EXPECT_EQ(L"Spawned 2 cubes at coordinates 1000000 0 0\n", Run(L"spawn cube 2 1000000 0 0"));
    DevConsole console;
    for (int frame = 0; frame < 30; ++frame) {
        StepSimulation(test.sim, Intent{}, 1.0 / 60.0);
        ReportBoundsExits(console, test.sim);
    }
    // 10 + 2 − 1 removed leaves the 11 entities that are saved and loaded next.
    EXPECT_EQ(std::vector<std::wstring>{L"A cube (entity 11) left the world's bounds and was removed"},
              console.lines);
    EXPECT_EQ(L"Saved edge (11 entities)\n", Run(L"save edge"));
    EXPECT_EQ(L"Loaded edge (11 entities)\n", Run(L"load edge"));

    // The player at the bound, facing past it.
    Entity& player = *test.world.players[0];
    // Half a unit inside the bound, heading 0 points the hands past it.
    player.body->getWorldTransform().setOrigin(btVector3(999999.5f, 0.3f, 0.0f));
    test.world.grips[0].heading = 0.0f;
    EXPECT_EQ(L"There is no room for a barrel in your hands: it would be past the world's bounds\n",
              Run(L"give barrel"));
    // The refused give leaves the count at 11, and the world still saves.
    EXPECT_EQ(11u, test.world.entities.size());
    EXPECT_EQ(L"Saved edge (11 entities)\n", Run(L"save edge"));
    // About a half turn, which faces back inside the bound, so the give succeeds.
    test.world.grips[0].heading = 3.1415927f;
    EXPECT_EQ(L"A barrel is in your hands\n", Run(L"give barrel"));
}

}  // namespace
