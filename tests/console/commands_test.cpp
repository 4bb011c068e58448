/*
 * Tests that feed typed lines to Execute on a fresh TestWorld and check three effects: the text
 * printed to the DevConsole, the entities added to or removed from the world, and whether a
 * WM_QUIT message was posted. A table of single lines covers how lines are split, how spawn reads
 * its quantity and coordinates, and the replies of the other commands. Further tests cover the
 * world's entity cap, very long and odd input, which objects remove takes, and where the camera
 * and held object end up afterwards. They also check that help covers every Tab-completed command
 * and that give puts an object in the player's hands. Most cases build their own world and
 * console, so nothing carries over, except in tests that run several lines in a row on one world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/dev_console.h"
#include "platform/messages.h"
#include "world/grip.h"
#include "world/objects.h"
#include "console_fixture.h"

namespace {

// Every completed output line and the pending text, each line ended by "\n".
std::wstring Output(const DevConsole& console)
{
    // Each completed line is followed by "\n" and the pending text is appended with no newline. So
    // a reply of "a\n" with nothing pending reads "a\n", and a comparison with the table's reply
    // catches both a missing newline and leftover partial text.
    std::wstring text;
    for (const std::wstring& line : console.lines)
        text += line + L"\n";
    return text + console.pendingLine;
}

// Stops at the first WM_QUIT and returns false once PeekMessage reports no more messages. Callers
// clear the queue before the line so that only messages the line posts can count.
bool QuitPosted()
{
    Message msg;
    while (PeekMessage(&msg)) {
        if (msg.message == WM_QUIT)
            return true;
    }
    return false;
}

// One typed line and everything it must produce in a fresh world.
struct CommandCase {
    std::wstring line;
    std::wstring reply;  // everything printed
    // Compared with how much world.entities grew. Each new entity is also checked against the type
    // that ObjectOfLine finds in the line.
    int made;            // entities created, each an object of the line's second word
    // Compared exactly with OriginOf for each new entity, so parsing must give exactly these
    // floats.
    btVector3 at;        // where every created object starts
    // Whether the line must post WM_QUIT, as seen by QuitPosted.
    bool quits;
};

// The expected start for lines without coordinates. In failing cases it is never compared, because
// made is 0.
const btVector3 kOrigin(0, 0, 0);

// The table shows how tokens are read. In "spawn cube 1 1  2 3" the words after the quantity are
// "1", "", "2" and "3". The first three become X Y Z, and the empty one reads as 0, so the cube
// starts at (1, 0, 2) and the reply echoes "1  2". Extra words after Z are ignored, as in "1 2 3 4
// 5". Syntax is checked before the cap ("5000 1 2" gets a syntax reply), and the cap before the
// range ("5000 0 2000000 0" is too many). The slow-step warning appears at 400 and 1000 but not at
// 399.
const CommandCase kCommandCases[] = {
    // Splitting: spaces only, empty tokens kept, one trailing space dropped.
    {L"", L"", 0, kOrigin, false},
    {L" ", L"Unrecognized command: ''\n", 0, kOrigin, false},
    {L"spawn\tcube", L"Unrecognized command: 'spawn\tcube'\n", 0, kOrigin, false},
    {L"spawn  cube", L"Unrecognized object ID: ''\n", 0, kOrigin, false},
    {L"spawn cube ", L"Spawned 1 cube at coordinates 0 0 0\n", 1, kOrigin, false},
    {L"spawn cube  ", L"'' is not a valid quantity\n", 0, kOrigin, false},
    // Words are case-sensitive.
    {L"Spawn cube", L"Unrecognized command: 'Spawn'\n", 0, kOrigin, false},
    {L"spawn Cube", L"Unrecognized object ID: 'Cube'\n", 0, kOrigin, false},
    {L"Quit", L"Unrecognized command: 'Quit'\n", 0, kOrigin, false},
    // spawn, in the order of its tests.
    {L"spawn", L"Missing object ID after command 'spawn'\n", 0, kOrigin, false},
    {L"spawn box", L"Unrecognized object ID: 'box'\n", 0, kOrigin, false},
    {L"spawn cube", L"Spawned 1 cube at coordinates 0 0 0\n", 1, kOrigin, false},
    {L"spawn cube 3", L"Spawned 3 cubes at coordinates 0 0 0\n", 3, kOrigin, false},
    {L"spawn cube +2", L"Spawned 2 cubes at coordinates 0 0 0\n", 2, kOrigin, false},
    {L"spawn cube 0", L"'0' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube -2", L"'-2' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube many", L"'many' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube 3x", L"'3x' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube 1.5", L"'1.5' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube x 1 2 3", L"'x' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn cube 2 1", L"Unrecognized syntax: '1' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 2 1 2", L"Unrecognized syntax: '1 2' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 1.5 2 -3", L"Spawned 1 cube at coordinates 1.5 2 -3\n", 1, btVector3(1.5f, 2, -3), false},
    {L"spawn cube 2 1 2 3x", L"Unrecognized syntax: '1 2 3x' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 1 2 3 4 5", L"Spawned 1 cube at coordinates 1 2 3\n", 1, btVector3(1, 2, 3), false},
    {L"spawn cube 1 1  2 3", L"Spawned 1 cube at coordinates 1  2\n", 1, btVector3(1, 0, 2), false},
    {L"spawn cube 2 +2.5e1 -0 .5", L"Spawned 2 cubes at coordinates +2.5e1 -0 .5\n", 2,
     btVector3(25, 0, 0.5f), false},
    // The quantity cap, also for numbers past 32 bits, after the syntax of the
    // line; a spawn that makes the next step slow says so.
    {L"spawn cube 1000",
     L"Spawned 1000 cubes at coordinates 0 0 0\n1000 cubes at one point: the next step may take several "
     L"seconds\n",
     1000, kOrigin, false},
    {L"spawn cube 399", L"Spawned 399 cubes at coordinates 0 0 0\n", 399, kOrigin, false},
    {L"spawn cube 1001", L"'1001' is too many cubes: at most 1000 at a time\n", 0, kOrigin, false},
    {L"spawn cube 2000 1", L"Unrecognized syntax: '1' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 5000 1 2", L"Unrecognized syntax: '1 2' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 5000 1 2 x", L"Unrecognized syntax: '1 2 x' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 5000 0 2000000 0", L"'5000' is too many cubes: at most 1000 at a time\n", 0, kOrigin,
     false},
    {L"spawn cube 4294967297", L"'4294967297' is too many cubes: at most 1000 at a time\n", 0, kOrigin,
     false},
    {L"spawn cube 99999999999999999999999",
     L"'99999999999999999999999' is too many cubes: at most 1000 at a time\n", 0, kOrigin, false},
    // Coordinates must be finite, decimal, whole tokens, and within 1e6 m:
    // a number further out is named.
    {L"spawn cube 1 1e6 -1e6 0", L"Spawned 1 cube at coordinates 1e6 -1e6 0\n", 1, btVector3(1e6f, -1e6f, 0),
     false},
    {L"spawn cube 1 0 2000000 0", L"'2000000' is out of range: coordinates are within 1000000\n", 0, kOrigin,
     false},
    {L"spawn cube 1 1000001 0 0", L"'1000001' is out of range: coordinates are within 1000000\n", 0, kOrigin,
     false},
    {L"spawn cube 1 0 -1e7 0", L"'-1e7' is out of range: coordinates are within 1000000\n", 0, kOrigin, false},
    {L"spawn cube 1 0 0 1e999", L"'1e999' is out of range: coordinates are within 1000000\n", 0, kOrigin,
     false},
    {L"spawn cube 1 1e-999 0 0", L"Spawned 1 cube at coordinates 1e-999 0 0\n", 1, kOrigin, false},
    // Beyond the double range the spelling does not matter: too small is 0,
    // too large is out of range.
    {L"spawn cube 1 0." + std::wstring(330, L'0') + L"1 0.5 0",
     L"Spawned 1 cube at coordinates 0." + std::wstring(330, L'0') + L"1 0.5 0\n", 1, btVector3(0, 0.5f, 0),
     false},
    {L"spawn cube 1 -0." + std::wstring(400, L'0') + L"1e+5 0 0",
     L"Spawned 1 cube at coordinates -0." + std::wstring(400, L'0') + L"1e+5 0 0\n", 1, kOrigin, false},
    {L"spawn cube 1 1" + std::wstring(400, L'0') + L"e-1 0 0",
     L"'1" + std::wstring(400, L'0') + L"e-1' is out of range: coordinates are within 1000000\n", 0, kOrigin,
     false},
    {L"spawn cube 1 0 0 1" + std::wstring(400, L'0'),
     L"'1" + std::wstring(400, L'0') + L"' is out of range: coordinates are within 1000000\n", 0, kOrigin, false},
    {L"spawn cube 1 inf 0 0", L"Unrecognized syntax: 'inf 0 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 0 nan 0", L"Unrecognized syntax: '0 nan 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 2e7 nan 0", L"Unrecognized syntax: '2e7 nan 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 0x10 0 0", L"Unrecognized syntax: '0x10 0 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 1,5 0 0", L"Unrecognized syntax: '1,5 0 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 +-1 0 0", L"Unrecognized syntax: '+-1 0 0' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn cube 1 \x0661 0 0", L"Unrecognized syntax: '\x0661 0 0' - format is 'X Y Z'\n", 0, kOrigin,
     false},
    // Every object spawns with the cube's steps and limits, its name in the reply.
    {L"spawn ball", L"Spawned 1 ball at coordinates 0 0 0\n", 1, kOrigin, false},
    {L"spawn plank 3 0 2 -1", L"Spawned 3 planks at coordinates 0 2 -1\n", 3, btVector3(0, 2, -1), false},
    {L"spawn barrel 2", L"Spawned 2 barrels at coordinates 0 0 0\n", 2, kOrigin, false},
    {L"spawn barrel 1 1 2", L"Unrecognized syntax: '1 2' - format is 'X Y Z'\n", 0, kOrigin, false},
    {L"spawn plank 0", L"'0' is not a valid quantity\n", 0, kOrigin, false},
    {L"spawn ball 1001", L"'1001' is too many balls: at most 1000 at a time\n", 0, kOrigin, false},
    {L"spawn plank 1 0 0 2e6", L"'2e6' is out of range: coordinates are within 1000000\n", 0, kOrigin, false},
    {L"spawn barrel 400",
     L"Spawned 400 barrels at coordinates 0 0 0\n400 barrels at one point: the next step may take several "
     L"seconds\n",
     400, kOrigin, false},
    {L"spawn Ball", L"Unrecognized object ID: 'Ball'\n", 0, kOrigin, false},
    {L"spawn balls", L"Unrecognized object ID: 'balls'\n", 0, kOrigin, false},
    // give: its replies for a missing and an unknown object (it gives the
    // known ones; see the give tests below).
    {L"give", L"Missing object ID after command 'give'\n", 0, kOrigin, false},
    {L"give sword", L"Unrecognized object ID: 'sword'\n", 0, kOrigin, false},
    {L"give Ball", L"Unrecognized object ID: 'Ball'\n", 0, kOrigin, false},
    {L"give  sword", L"", 0, kOrigin, false},
    {L"give  ball", L"", 0, kOrigin, false},
    // help: the bare word says nothing; help WORD says how the command is
    // typed and what it does (every command: below).
    {L"help", L"", 0, kOrigin, false},
    {L"help  ", L"", 0, kOrigin, false},
    {L"help remove",
     L"remove OBJECT [N|all]: take away the N most recently spawned or given objects of that name (default 1), or "
     L"all of them\n",
     0, kOrigin, false},
    {L"help me",
     L"Unrecognized command: 'me' - the commands are spawn, help, give, remove, loadmap, load, save, connect, "
     L"quit, exit\n",
     0, kOrigin, false},
    {L"help spawn cube", L"Unrecognized syntax: 'cube' - format is 'help COMMAND'\n", 0, kOrigin, false},
    // Recognised commands that do nothing.
    {L"remove", L"", 0, kOrigin, false},
    {L"loadmap", L"", 0, kOrigin, false},
    {L"load", L"", 0, kOrigin, false},
    {L"save", L"", 0, kOrigin, false},
    {L"connect", L"", 0, kOrigin, false},
    // Quitting, also with words after the command.
    {L"quit", L"", 0, kOrigin, true},
    {L"exit", L"", 0, kOrigin, true},
    {L"quit now", L"", 0, kOrigin, true},
    {L"exit 1 2", L"", 0, kOrigin, true},
};

// The object a line names in its second word.
const ObjectType& ObjectOfLine(const std::wstring& line)
{
    // first is one past the first space. For "spawn cube 3" that is 6, the next space is at 10,
    // and the view is "cube". When there is no second space, find returns npos and substr takes
    // the rest of the line. This is only called for lines that created something, and all of those
    // start with "spawn ".
    const size_t first = line.find(L' ') + 1;
    const ObjectType* type = FindObjectType(std::wstring_view(line).substr(first, line.find(L' ', first) - first));
    EXPECT_NE(type, nullptr) << "no object in the line";
    // On no match the EXPECT fails, and the first type is returned so the caller can still use a
    // reference.
    return type != nullptr ? *type : kObjectTypes[0];
}

// An object made by the console: spawned, a Dynamic body of its type's
// shape, size, mass and material.
void ExpectObject(const Entity& entity, const ObjectType& type)
{
    // Mass, shape parameters, friction and restitution are compared with exact equality, so the
    // object must carry its type's values unchanged.
    EXPECT_TRUE(entity.spawned);
    EXPECT_EQ(entity.object, type.kind);
    EXPECT_EQ(entity.kind, Dynamic);
    EXPECT_EQ(entity.shapeKind, type.shape);
    EXPECT_EQ(entity.mass, type.mass);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entity.shapeParams[i], type.params[i]);
    EXPECT_EQ(entity.body->getFriction(), type.friction);
    EXPECT_EQ(entity.body->getRollingFriction(), type.rollingFriction);
    EXPECT_EQ(entity.body->getRestitution(), type.restitution);
}

}  // namespace

// Each line gets a new TestWorld and DevConsole. The queue is cleared so earlier messages can't
// count as a quit.
TEST(Execute, RepliesCreatesAndQuitsAsEachLineSays)
{
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(testing::Message() << "line '" << std::wstring(c.line) << "'");
        TestWorld test(true);
        DevConsole console;
        ClearMessageQueue();
        // Entities from the scene come first; everything the line creates is appended after this
        // index.
        const size_t before = test.world.entities.size();

        Execute(console, test.sim, test.view, c.line);

        EXPECT_EQ(Output(console), c.reply);
        // An ASSERT failure here ends the whole test, with its later table lines, so that no
        // entity at a wrong index is checked.
        ASSERT_EQ(test.world.entities.size() - before, static_cast<size_t>(c.made));
        for (size_t i = before; i < test.world.entities.size(); ++i) {
            const Entity& made = *test.world.entities[i];
            ExpectObject(made, ObjectOfLine(c.line));
            // Exact comparison: "+2.5e1" must give 25, and "1e-999" must underflow to exactly 0.
            ASSERT_EQ(OriginOf(made), c.at);
            // Every created object starts unrotated.
            ASSERT_EQ(made.body->getWorldTransform().getRotation(), btQuaternion::getIdentity());
        }
        EXPECT_EQ(QuitPosted(), c.quits);
    }
}

// The scene's entities are subtracted from kMaxWorldEntities to get room. Spawning room - 100
// cubes leaves 100 free, and 101 is refused with a reply that quotes the 100 left. Then 99 cubes
// and one given barrel fill the world exactly.
TEST(Execute, RefusesASpawnThatWouldOverfillTheWorld)
{
    TestWorld test(true);
    DevConsole console;
    const size_t scene = test.world.entities.size();
    const int32_t room = static_cast<int32_t>(kMaxWorldEntities - scene);
    // Leaves enough room for the room - 100 spawn to be a valid, nonzero quantity.
    ASSERT_GT(room, 500);

    Execute(console, test.sim, test.view, L"spawn cube " + std::to_wstring(room - 100));
    Execute(console, test.sim, test.view, L"spawn cube 101 1 2 3");
    EXPECT_EQ(console.lines.back(), L"'101' is too many cubes: the world has room for 100 more");
    Execute(console, test.sim, test.view, L"spawn plank 101 1 2 3");
    EXPECT_EQ(console.lines.back(), L"'101' is too many planks: the world has room for 100 more");
    Execute(console, test.sim, test.view, L"spawn cube 99 1 2 3");
    Execute(console, test.sim, test.view, L"give barrel");
    EXPECT_EQ(test.world.entities.size(), kMaxWorldEntities);
    // Releases the given barrel so the give below is refused only because the world is full, not
    // because the hands are.
    LetGo(test.world);
    // Full: no quantity the player never typed is quoted, and give says the same.
    for (const wchar_t* line : {L"spawn cube", L"spawn cube 5", L"spawn cube 1 1 2 3", L"spawn ball", L"give ball"}) {
        Execute(console, test.sim, test.view, line);
        EXPECT_EQ(console.lines.back(), L"The world is full: at most 1010 entities") << line;
    }
    EXPECT_EQ(test.world.entities.size(), kMaxWorldEntities);
}

// One world is shared by every case, so each checks only the change in entity count. A reply
// longer than kConsoleLongestLine is expected cut to kConsoleLongestLine - 3 characters plus
// "...".
TEST(Execute, AnswersHostileLinesWithOneReplyOrNone)
{
    TestWorld test(true);
    const std::wstring huge(100000, L'x');
    struct {
        std::wstring line;
        std::wstring reply;
        int cubes;
    } cases[] = {
        {huge, L"Unrecognized command: '" + huge + L"'", 0},
        {std::wstring(100000, L' '), L"Unrecognized command: ''", 0},
        {L"spawn" + std::wstring(100000, L' '), L"Unrecognized object ID: ''", 0},
        {L"spawn cube 1" + std::wstring(100000, L' '), L"Spawned 1 cube at coordinates   ", 1},
        {L"spawn cube 1 1 1 " + huge, L"Unrecognized syntax: '1 1 " + huge + L"' - format is 'X Y Z'", 0},
        {L"give \x0001\x001b\r\xd83d\xde00", L"Unrecognized object ID: '\x0001\x001b\r\xd83d\xde00'", 0},
        {L"give \xdc00\xd800", L"Unrecognized object ID: '\xdc00\xd800'", 0},
    };
    for (const auto& c : cases) {
        DevConsole console;
        const size_t before = test.world.entities.size();
        Execute(console, test.sim, test.view, c.line);
        // Each line gives exactly one completed reply line and nothing more.
        ASSERT_EQ(console.lines.size(), 1u);
        // The console keeps the start of a line too long for it.
        const std::wstring shown = c.reply.size() <= kConsoleLongestLine
                                       ? c.reply
                                       : c.reply.substr(0, kConsoleLongestLine - 3) + L"...";
        // Compared with == so that a failure reports only the length, not two strings of 100000
        // characters.
        EXPECT_TRUE(console.lines[0] == shown) << "reply of " << console.lines[0].size() << " characters";
        EXPECT_EQ(test.world.entities.size() - before, static_cast<size_t>(c.cubes));
    }
}

namespace {

// The z coordinate each spawned cube of a removal case starts at: 1, 2, 3...
float SpawnedZ(const Entity& cube)
{
    // Reads the start transform, the place written in the spawn line.
    return cube.startTransform.getOrigin().z();
}

}  // namespace

// For each case, cubes are spawned one at a time at (0, 5, i) on a separate console, so only the
// tested line's reply lands in console. After the line, the scene's entities must be unchanged and
// in order, the survivors must be the oldest cubes with z 1, 2, ..., and the physics world must
// hold one collision object per entity.
TEST(Execute, RemoveTakesTheMostRecentSpawnedCubesOnly)
{
    struct Case {
        int spawned;  // cubes spawned before the line, at z = 1, 2, ...
        const wchar_t* line;
        const wchar_t* reply;
        int left;  // spawned cubes left, the oldest ones
    };
    // A count above the number spawned, even a huge one, removes what there is. Spawn refuses such
    // numbers instead. The count is validated before the check for existing cubes, so "remove cube
    // x" with none spawned complains about 'x'.
    const Case cases[] = {
        {3, L"remove cube", L"Removed 1 cube\n", 2},
        {3, L"remove cube ", L"Removed 1 cube\n", 2},
        {3, L"remove cube 2", L"Removed 2 cubes\n", 1},
        {3, L"remove cube +3", L"Removed 3 cubes\n", 0},
        {3, L"remove cube 5", L"Removed 3 cubes\n", 0},
        {3, L"remove cube 99999999999999999999", L"Removed 3 cubes\n", 0},
        {3, L"remove cube all", L"Removed 3 cubes\n", 0},
        {1, L"remove cube all", L"Removed 1 cube\n", 0},
        // Words past the format are refused.
        {3, L"remove cube 1 more words", L"Unrecognized syntax: 'more words' - format is 'remove OBJECT [N|all]'\n", 3},
        {3, L"remove cube 2 3", L"Unrecognized syntax: '3' - format is 'remove OBJECT [N|all]'\n", 3},
        {3, L"remove cube all 2", L"Unrecognized syntax: '2' - format is 'remove OBJECT [N|all]'\n", 3},
        {0, L"remove cube", L"No spawned cube to remove\n", 0},
        {0, L"remove cube all", L"No spawned cube to remove\n", 0},
        {0, L"remove cube 2", L"No spawned cube to remove\n", 0},
        // The count is read as spawn reads its quantity, and checked first.
        {3, L"remove cube 0", L"'0' is not a valid quantity\n", 3},
        {3, L"remove cube -1", L"'-1' is not a valid quantity\n", 3},
        {3, L"remove cube many", L"'many' is not a valid quantity\n", 3},
        {3, L"remove cube All", L"'All' is not a valid quantity\n", 3},
        {3, L"remove cube  ", L"'' is not a valid quantity\n", 3},
        {0, L"remove cube x", L"'x' is not a valid quantity\n", 0},
        // The bare word keeps doing nothing; other objects are not known.
        {3, L"remove", L"", 3},
        {3, L"remove ", L"", 3},
        {3, L"remove box", L"Unrecognized object ID: 'box'\n", 3},
        {3, L"remove ball", L"No spawned ball to remove\n", 3},
        {3, L"remove  cube", L"Unrecognized object ID: ''\n", 3},
        {3, L"Remove cube", L"Unrecognized command: 'Remove'\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line '" << std::wstring(c.line) << "'");
        TestWorld test(true);
        // A copy of the pointers taken before spawning, used to check that the scene survives
        // untouched.
        const std::vector<Entity*> scene = test.world.entities;
        DevConsole spawning;
        for (int i = 1; i <= c.spawned; ++i)
            Execute(spawning, test.sim, test.view,
                    L"spawn cube 1 0 5 " + std::to_wstring(i));
        DevConsole console;

        Execute(console, test.sim, test.view, c.line);

        EXPECT_EQ(Output(console), c.reply);
        ASSERT_EQ(test.world.entities.size(), scene.size() + static_cast<size_t>(c.left));
        EXPECT_TRUE(std::equal(scene.begin(), scene.end(), test.world.entities.begin()));
        for (int i = 0; i < c.left; ++i)
            EXPECT_EQ(SpawnedZ(*test.world.entities[scene.size() + static_cast<size_t>(i)]), float(i + 1));
        EXPECT_EQ(test.world.physicsWorld->getNumCollisionObjects(), int(test.world.entities.size()));
    }
}

// Every command Tab knows has a help line that starts with its format.
TEST(Execute, HelpKnowsEveryCommand)
{
    // Completing an empty line lists every command word. For each word, help must answer with one
    // line that starts with the word and contains ": ".
    std::vector<std::wstring> words;
    CompleteCommandLine(L"", &words);
    ASSERT_GE(words.size(), 10u);
    TestWorld test(true);
    for (const std::wstring& word : words) {
        SCOPED_TRACE(testing::Message() << "help " << word);
        DevConsole console;
        Execute(console, test.sim, test.view, L"help " + word);
        ASSERT_EQ(console.lines.size(), 1u);
        // rfind(word, 0) can only match at position 0, so it tests that the line starts with the
        // word.
        EXPECT_EQ(console.lines[0].rfind(word, 0), 0u) << console.lines[0];
        EXPECT_NE(console.lines[0].find(L": "), std::wstring::npos);
    }
}

// Here the scene has 10 entities and 1000 cubes reach kMaxWorldEntities. After removing all cubes
// the count is 10 again, and a second 1000 fit. Removing 10 then leaves room for exactly 10, so 11
// is refused and 10 fills the world.
TEST(Execute, RemoveMakesRoomUpToTheBoundAgain)
{
    TestWorld test(true);
    DevConsole console;
    Execute(console, test.sim, test.view, L"spawn cube 1000");
    ASSERT_EQ(test.world.entities.size(), kMaxWorldEntities);

    Execute(console, test.sim, test.view, L"remove cube all");
    EXPECT_EQ(console.lines.back(), L"Removed 1000 cubes");
    EXPECT_EQ(test.world.entities.size(), 10u);
    Execute(console, test.sim, test.view, L"spawn cube 1000");
    ASSERT_GE(console.lines.size(), 2u);
    // Second-to-last, because the slow-step warning for 1000 cubes at one point is printed after
    // the spawn reply.
    EXPECT_EQ(console.lines[console.lines.size() - 2], L"Spawned 1000 cubes at coordinates 0 0 0");
    Execute(console, test.sim, test.view, L"remove cube 10");
    Execute(console, test.sim, test.view, L"spawn cube 11");
    EXPECT_EQ(console.lines.back(), L"'11' is too many cubes: the world has room for 10 more");
    Execute(console, test.sim, test.view, L"spawn cube 10");
    EXPECT_EQ(test.world.entities.size(), kMaxWorldEntities);
}

// With 10 scene entities, the three cubes sit at indexes 10, 11 and 12, so index 11 is the second
// cube. The first remove takes the newest cube, at 12, and the camera keeps following the second.
// The next remove takes the second cube itself, and the followed index falls back to 1, the
// player.
TEST(Execute, RemoveKeepsTheCameraOnItsEntityOrGoesBackToThePlayer)
{
    TestWorld test(true);
    DevConsole console;
    Execute(console, test.sim, test.view, L"spawn cube 3");
    const Entity* second = test.world.entities[11];

    test.view.target = second->id;
    Execute(console, test.sim, test.view, L"remove cube");
    EXPECT_EQ(FollowedEntity(test.world, test.view.target), second);

    Execute(console, test.sim, test.view, L"remove cube");
    EXPECT_EQ(test.FollowedIndex(), 1u);
    EXPECT_EQ(test.world.entities[1], test.world.players[0]);
}

// Balls sit at z 2, 4 and 7. "remove ball 2" takes the two newest, 7 and 4, and leaves {1, 2, 3,
// 5, 6, 0}. Barrels are the spawned one at z 5 plus the given one, so "remove barrel all" removes
// 2 and leaves no 0 at the end.
TEST(Execute, RemoveTakesOnlyTheObjectsItNames)
{
    // Spawned in this order at z = 1, 2, ...; then a barrel given.
    const wchar_t* const spawned[] = {L"cube", L"ball", L"plank", L"ball", L"barrel", L"cube", L"ball"};
    struct Case {
        const wchar_t* line;
        const wchar_t* reply;
        std::vector<float> left;  // z of the spawned objects left, in order; the given barrel is at 0
    };
    const Case cases[] = {
        {L"remove ball", L"Removed 1 ball\n", {1, 2, 3, 4, 5, 6, 0}},
        {L"remove ball 2", L"Removed 2 balls\n", {1, 2, 3, 5, 6, 0}},
        {L"remove ball all", L"Removed 3 balls\n", {1, 3, 5, 6, 0}},
        {L"remove cube all", L"Removed 2 cubes\n", {2, 3, 4, 5, 7, 0}},
        {L"remove plank 5", L"Removed 1 plank\n", {1, 2, 4, 5, 6, 7, 0}},
        {L"remove barrel all", L"Removed 2 barrels\n", {1, 2, 3, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line '" << std::wstring(c.line) << "'");
        TestWorld test(true);
        const size_t scene = test.world.entities.size();
        DevConsole console;
        for (size_t i = 0; i < std::size(spawned); ++i)
            Execute(console, test.sim, test.view,
                    std::wstring(L"spawn ") + spawned[i] + L" 1 0 5 " + std::to_wstring(i + 1));
        Execute(console, test.sim, test.view, L"give barrel");
        ASSERT_NE(HeldEntity(test.world), nullptr);
        // A new console, so only the removal's reply is compared.
        console = DevConsole();

        Execute(console, test.sim, test.view, c.line);

        EXPECT_EQ(Output(console), c.reply);
        std::vector<float> left;
        for (size_t i = scene; i < test.world.entities.size(); ++i) {
            const btVector3 start = test.world.entities[i]->startTransform.getOrigin();
            // Only spawned objects start at y = 5. Anything else, here the given barrel, is
            // recorded as 0.
            left.push_back(start.y() == 5.0f ? start.z() : 0.0f);
        }
        EXPECT_EQ(left, c.left);
        // Removing the held barrel lets go of it.
        EXPECT_EQ(HeldEntity(test.world) != nullptr, c.left.back() == 0.0f);
    }
}

// For every object type: give must add one entity, held at the player's hold point and turned
// crosswise. A second give must be refused while the hands are full. Throwing the object must
// release it with speed along +x. After another give, the grab button must release the new object.
TEST(Execute, GivePutsANewObjectInThePlayersHandsHeldAsIfTaken)
{
    for (const ObjectType& type : kObjectTypes) {
        // The type's name is a char string, widened one char at a time into a wide string.
        const std::wstring name(type.name, type.name + std::char_traits<char>::length(type.name));
        SCOPED_TRACE(testing::Message() << "give " << name);
        TestWorld test(true);
        DevConsole console;
        const size_t before = test.world.entities.size();
        // The expected hold point, from the player's origin and grip heading before the give.
        const btVector3 hold = HoldPoint(OriginOf(*test.world.players[0]), test.world.grips[0].heading);

        Execute(console, test.sim, test.view, L"give " + name);

        EXPECT_EQ(Output(console), L"A " + name + L" is in your hands\n");
        ASSERT_EQ(test.world.entities.size(), before + 1);
        Entity& given = *test.world.entities.back();
        ExpectObject(given, type);
        EXPECT_EQ(HeldEntity(test.world), &given);
        EXPECT_LT((OriginOf(given) - hold).length(), 1e-5f);
        // Its x axis lies across the heading (heading 0: along +x), so a
        // plank is carried crosswise.
        const btVector3 across = given.body->getWorldTransform().getBasis().getColumn(0);
        // Column 0 of the basis is the object's x axis. |z| close to 1 means that axis lies along
        // ±z, across a heading that points along +x.
        EXPECT_NEAR(std::fabs(across.z()), 1.0f, 1e-5f);

        // Full hands: nothing more is made.
        Execute(console, test.sim, test.view, L"give ball");
        EXPECT_EQ(console.lines.back(), L"Your hands are full: put down what you hold first");
        EXPECT_EQ(test.world.entities.size(), before + 1);

        // The mouse button throws it; then the hands are free again.
        Intent intent;
        intent.buttons = IntentThrow;
        StepSimulation(test.sim, intent, 1.0f / 60.0f);
        EXPECT_EQ(HeldEntity(test.world), nullptr);
        // A thrown object leaves faster than 7 along x, the heading's direction.
        EXPECT_GT(given.body->getLinearVelocity().x(), 7.0f);
        Execute(console, test.sim, test.view, L"give " + name);
        EXPECT_EQ(HeldEntity(test.world), test.world.entities.back());
        // E lets go of it.
        intent.buttons = IntentGrab;
        StepSimulation(test.sim, intent, 1.0f / 60.0f);
        EXPECT_EQ(HeldEntity(test.world), nullptr);
    }
}

// Scene entity 6 is held with TakeHold. Give is refused while anything is held, not only a given
// object, and the world and the grip stay as they were.
TEST(Execute, GiveIsRefusedWhileAScenesCubeIsHeld)
{
    TestWorld test(true);
    DevConsole console;
    Entity& cube = *test.world.entities[6];
    TakeHold(test.world, cube, 0.0f);
    const size_t before = test.world.entities.size();
    Execute(console, test.sim, test.view, L"give plank");
    EXPECT_EQ(Output(console), L"Your hands are full: put down what you hold first\n");
    EXPECT_EQ(test.world.entities.size(), before);
    EXPECT_EQ(HeldEntity(test.world), &cube);
}
