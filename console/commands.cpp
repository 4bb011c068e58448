#include "console/commands.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "console/dev_console.h"
#include "platform/files.h"
#include "platform/game_folders.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "world/camera.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/objects.h"
#include "world/scene_files.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

using Tokens = std::vector<std::wstring_view>;

struct CommandCall {
    DevConsole& console;
    Simulation& sim;
    LocalView& view;
    World& world;  // sim.world
    const Tokens& tokens;
    int player;    // whose line it is, 0..3
};

struct Command {
    std::wstring_view word;
    void (*run)(CommandCall& call);  // null: recognised and does nothing
    bool objects;                    // Tab completes the objects' names after the word
    std::string (*folder)();         // null, or the folder whose scene names Tab completes after the word
    CommandScope scope;              // where it acts in a shared world
};

// How a command is typed and what it does: `help WORD` answers with the two,
// and a line with words past its format is refused naming the format.
struct Usage {
    std::wstring_view word;
    std::wstring_view format;
    std::wstring_view meaning;
};

constexpr Usage kUsages[] = {
    {L"spawn", L"spawn OBJECT [N [X Y Z]]",
     L"drop N objects (cube, ball, plank or barrel; 1 to 1000, default 1) at X Y Z (default 0 0 0)"},
    {L"help", L"help COMMAND", L"how COMMAND is typed and what it does"},
    {L"give", L"give OBJECT", L"a new object (cube, ball, plank or barrel) in your hands"},
    {L"remove", L"remove OBJECT [N|all]",
     L"take away the N most recently spawned or given objects of that name (default 1), or all of them"},
    {L"loadmap", L"loadmap NAME", L"replace the whole scene with the map maps/NAME.json"},
    {L"load", L"load NAME", L"replace the whole scene with the save saves/NAME.json"},
    {L"save", L"save NAME", L"write the whole scene to saves/NAME.json"},
    {L"connect", L"connect ADDRESS:PORT", L"join the shared world hosted at ADDRESS:PORT ([::1]:PORT for IPv6)"},
    {L"quit", L"quit", L"end the game"},
    {L"exit", L"exit", L"end the game"},
};

const Usage* UsageOf(std::wstring_view word)
{
    for (const Usage& usage : kUsages) {
        if (usage.word == word)
            return &usage;
    }
    return nullptr;
}

std::wstring Join(std::initializer_list<std::wstring_view> parts)
{
    size_t length = 0;
    for (std::wstring_view part : parts)
        length += part.size();
    std::wstring text;
    text.reserve(length);
    for (std::wstring_view part : parts)
        text.append(part);
    return text;
}

// A decimal count: an optional sign and ASCII digits, nothing else. Values
// beyond any quantity the spawn accepts come back as a large positive or
// negative number instead of wrapping around.
std::optional<int64_t> ParseQuantity(std::wstring_view text)
{
    constexpr int64_t kSaturated = int64_t(1) << 40;
    bool negative = false;
    if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) {
        negative = text[0] == L'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = std::min(value * 10 + (c - L'0'), kSaturated);
    }
    return negative ? -value : value;
}

// A coordinate as typed: a decimal number with optional sign, fraction and
// exponent that uses up its whole token, read the same in every locale; the
// empty token is 0.
enum class CoordinateText { Number, NotANumber, OutOfRange };

// The power of ten of the first significant digit of a decimal number that
// is beyond the double range (from_chars said so): below 0 it is too small
// for a double, however it is spelt (0.000...1 or 1e-400), else too large.
int64_t BeyondDoubles(const std::string& number)
{
    const size_t exponentAt = number.find_first_of("eE");
    const std::string mantissa = number.substr(0, exponentAt);
    int64_t exponent = 0;
    if (exponentAt != std::string::npos) {
        size_t i = exponentAt + 1;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size(); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t(1) << 40);
        exponent = negative ? -exponent : exponent;
    }
    const size_t point = mantissa.find('.');
    const size_t digitsBeforePoint = point == std::string::npos ? mantissa.size() : point;
    int64_t place = static_cast<int64_t>(digitsBeforePoint);  // power of ten of a digit, plus 1
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.')
            continue;
        place -= 1;
        if (mantissa[i] >= '1' && mantissa[i] <= '9')
            return place + exponent;
    }
    return -1;  // all zeros: no number from_chars would call out of range
}

// Reads a coordinate into value. Hexadecimal, infinities and not-a-numbers
// are not numbers; a number beyond kMaxSpawnCoordinate (or beyond the
// double range) is out of range; one too small for a double is 0.
CoordinateText ParseCoordinate(std::wstring_view text, float& value)
{
    value = 0.0f;
    if (text.empty())
        return CoordinateText::Number;
    if (text[0] == L'+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == L'+' || text[0] == L'-')
            return CoordinateText::NotANumber;
    }
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        if (c < 0 || c > 0x7F)
            return CoordinateText::NotANumber;
        narrow.push_back(static_cast<char>(c));
    }
    double number = 0.0;
    const char* end = narrow.data() + narrow.size();
    const std::from_chars_result result = std::from_chars(narrow.data(), end, number);
    if (result.ptr != end || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
        return CoordinateText::NotANumber;
    if (result.ec == std::errc::result_out_of_range)
        return BeyondDoubles(narrow) < 0 ? CoordinateText::Number : CoordinateText::OutOfRange;
    if (!std::isfinite(number))
        return CoordinateText::NotANumber;
    if (std::fabs(number) > kMaxSpawnCoordinate)
        return CoordinateText::OutOfRange;
    value = static_cast<float>(number);
    return CoordinateText::Number;
}

// An object's name as the replies use it: "ball", or "balls" when count is
// not 1.
std::wstring ObjectWord(const ObjectType& type, int64_t count)
{
    const std::string_view name = type.name;
    std::wstring word(name.begin(), name.end());
    if (count != 1)
        word += L's';
    return word;
}

void CreateObjects(World& world, const ObjectType& type, int64_t count, float x, float y, float z)
{
    const btTransform start(btQuaternion(0, 0, 0, 1), btVector3(x, y, z));
    for (int64_t i = 0; i < count; ++i)
        CreateObject(world, type, start);
}

void ReplySpawned(DevConsole& console, const ObjectType& type, int64_t count, std::wstring_view coordinates)
{
    Print(console, Join({L"Spawned ", std::to_wstring(count), L" ", ObjectWord(type, count),
                         L" at coordinates ", coordinates, L"\n"}));
}

void ReplyQuantity(DevConsole& console, std::wstring_view quantityText)
{
    Print(console, Join({L"'", quantityText, L"' is not a valid quantity\n"}));
}

void ReplySyntax(DevConsole& console, std::wstring_view coordinates)
{
    Print(console, Join({L"Unrecognized syntax: '", coordinates, L"' - format is 'X Y Z'\n"}));
}

// True when count more entities fit in the world; otherwise says so, naming
// the quantity as typed (empty when the player typed none).
bool WorldHasRoom(CommandCall& call, const ObjectType& type, int64_t count, std::wstring_view quantityText)
{
    const size_t held = call.world.entities.size();
    const size_t room = held < kMaxWorldEntities ? kMaxWorldEntities - held : 0;
    if (static_cast<uint64_t>(count) <= room)
        return true;
    if (room == 0 || quantityText.empty()) {
        Print(call.console,
              Join({L"The world is full: at most ", std::to_wstring(kMaxWorldEntities), L" entities\n"}));
    } else {
        Print(call.console, Join({L"'", quantityText, L"' is too many ", ObjectWord(type, count),
                                  L": the world has room for ", std::to_wstring(room), L" more\n"}));
    }
    return false;
}

// The limits of this game, checked after the line's syntax: at most
// kMaxObjectsPerSpawn at a time, room in the world, coordinates within
// kMaxSpawnCoordinate. False once one has been answered.
bool WithinLimits(CommandCall& call, const ObjectType& type, int64_t count, std::wstring_view quantityText,
                  std::initializer_list<std::pair<std::wstring_view, CoordinateText>> coordinates)
{
    if (count > kMaxObjectsPerSpawn) {
        Print(call.console, Join({L"'", quantityText, L"' is too many ", ObjectWord(type, count),
                                  L": at most ", std::to_wstring(kMaxObjectsPerSpawn), L" at a time\n"}));
        return false;
    }
    if (!WorldHasRoom(call, type, count, quantityText))
        return false;
    for (const auto& [text, kind] : coordinates) {
        if (kind == CoordinateText::OutOfRange) {
            Print(call.console, Join({L"'", text, L"' is out of range: coordinates are within ",
                                      std::to_wstring(static_cast<int64_t>(kMaxSpawnCoordinate)), L"\n"}));
            return false;
        }
    }
    return true;
}

// Objects spawned at one point overlap pairwise; from this many on, the
// step that first separates them takes seconds.
constexpr int64_t kSlowSpawnObjects = 400;

void Spawned(CommandCall& call, const ObjectType& type, int64_t count, float x, float y, float z,
             std::wstring_view coordinates)
{
    CreateObjects(call.world, type, count, x, y, z);
    ReplySpawned(call.console, type, count, coordinates);
    if (count >= kSlowSpawnObjects)
        Print(call.console, Join({std::to_wstring(count), L" ", ObjectWord(type, count),
                                  L" at one point: the next step may take several seconds\n"}));
}

// The checks run in this order, the first that applies answering: the
// object, the quantity, the coordinates' syntax, then the game's limits.
void Spawn(CommandCall& call)
{
    const Tokens& t = call.tokens;
    const size_t n = t.size();
    if (n == 1) {
        Print(call.console, L"Missing object ID after command 'spawn'\n");
        return;
    }
    const ObjectType* type = FindObjectType(t[1]);
    if (type == nullptr) {
        Print(call.console, Join({L"Unrecognized object ID: '", t[1], L"'\n"}));
        return;
    }
    if (n == 2) {
        if (WithinLimits(call, *type, 1, L"", {}))
            Spawned(call, *type, 1, 0.0f, 0.0f, 0.0f, L"0 0 0");
        return;
    }

    const std::optional<int64_t> quantity = ParseQuantity(t[2]);
    if (!quantity || *quantity <= 0) {
        ReplyQuantity(call.console, t[2]);
        return;
    }
    const int64_t count = *quantity;
    if (n == 3) {
        if (WithinLimits(call, *type, count, t[2], {}))
            Spawned(call, *type, count, 0.0f, 0.0f, 0.0f, L"0 0 0");
        return;
    }
    if (n == 4) {
        ReplySyntax(call.console, t[3]);
        return;
    }
    if (n == 5) {
        ReplySyntax(call.console, Join({t[3], L" ", t[4]}));
        return;
    }
    const std::wstring coordinates = Join({t[3], L" ", t[4], L" ", t[5]});
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const CoordinateText xText = ParseCoordinate(t[3], x);
    const CoordinateText yText = ParseCoordinate(t[4], y);
    const CoordinateText zText = ParseCoordinate(t[5], z);
    if (xText == CoordinateText::NotANumber || yText == CoordinateText::NotANumber ||
        zText == CoordinateText::NotANumber) {
        ReplySyntax(call.console, coordinates);
        return;
    }
    if (WithinLimits(call, *type, count, t[2], {{t[3], xText}, {t[4], yText}, {t[5], zText}}))
        Spawned(call, *type, count, x, y, z, coordinates);
}

// True when the line holds at most `most` tokens; otherwise says which words
// are too many and how the command is typed.
bool NoWordsAfter(CommandCall& call, size_t most)
{
    const Tokens& t = call.tokens;
    if (t.size() <= most)
        return true;
    std::wstring extra(t[most]);
    for (size_t i = most + 1; i < t.size(); ++i)
        extra += Join({L" ", t[i]});
    const Usage* usage = UsageOf(t[0]);
    Print(call.console, Join({L"Unrecognized syntax: '", extra, L"' - format is '",
                              usage != nullptr ? usage->format : t[0], L"'\n"}));
    return false;
}

// remove OBJECT [N|all]: the N most recently spawned (or given) objects of
// that name that still exist (one without N, fewer when fewer exist), or all
// of them. The scene's own entities are never taken. The bare word does
// nothing.
void Remove(CommandCall& call)
{
    const Tokens& t = call.tokens;
    if (t.size() == 1)
        return;
    const ObjectType* type = FindObjectType(t[1]);
    if (type == nullptr) {
        Print(call.console, Join({L"Unrecognized object ID: '", t[1], L"'\n"}));
        return;
    }
    if (!NoWordsAfter(call, 3))
        return;
    const bool all = t.size() > 2 && t[2] == L"all";
    int64_t wanted = 1;
    if (t.size() > 2 && !all) {
        const std::optional<int64_t> quantity = ParseQuantity(t[2]);
        if (!quantity || *quantity <= 0) {
            ReplyQuantity(call.console, t[2]);
            return;
        }
        wanted = *quantity;
    }

    std::vector<size_t> spawned;  // oldest first
    for (size_t i = 0; i < call.world.entities.size(); ++i) {
        const Entity& entity = *call.world.entities[i];
        if (entity.spawned && entity.object == type->kind)
            spawned.push_back(i);
    }
    if (spawned.empty()) {
        Print(call.console, Join({L"No spawned ", ObjectWord(*type, 1), L" to remove\n"}));
        return;
    }
    const size_t count = all ? spawned.size() : std::min(spawned.size(), static_cast<size_t>(wanted));
    spawned.erase(spawned.begin(), spawned.end() - static_cast<std::ptrdiff_t>(count));
    RemoveEntities(call.world, std::move(spawned));
    Print(call.console,
          Join({L"Removed ", std::to_wstring(count), L" ", ObjectWord(*type, int64_t(count)), L"\n"}));
}

// give OBJECT: one new OBJECT in the player's hands, held as if taken with
// the action key. An empty object name (two spaces) does nothing.
void Give(CommandCall& call)
{
    const Tokens& t = call.tokens;
    if (t.size() == 1) {
        Print(call.console, L"Missing object ID after command 'give'\n");
        return;
    }
    if (t[1].empty())
        return;
    const ObjectType* type = FindObjectType(t[1]);
    if (type == nullptr) {
        Print(call.console, Join({L"Unrecognized object ID: '", t[1], L"'\n"}));
        return;
    }
    if (call.world.players[size_t(call.player)] == nullptr) {
        Print(call.console, L"There is no player to give it to\n");
        return;
    }
    if (HeldEntity(call.world, call.player) != nullptr) {
        Print(call.console, L"Your hands are full: put down what you hold first\n");
        return;
    }
    if (!WorldHasRoom(call, *type, 1, L""))
        return;
    // Made in the player's hands, it may stand past the world's bound when
    // the player stands at it; it is not made there.
    Entity* given = GiveObject(call.world, *type, call.player);
    if (!BodyWithinWorldBounds(*given)) {
        RemoveEntity(call.world, IndexOfEntity(call.world, given->id));
        Print(call.console, Join({L"There is no room for a ", ObjectWord(*type, 1),
                                  L" in your hands: it would be past the world's bounds\n"}));
        return;
    }
    Print(call.console, Join({L"A ", ObjectWord(*type, 1), L" is in your hands\n"}));
}

void Quit(CommandCall&)
{
    PostQuitMessage(0);
}

std::string SaveFolder()
{
    return GameFolderPaths().saveFolder.path;
}

std::string MapFolder()
{
    return GameFolderPaths().mapFolder.path;
}

bool IsSceneName(std::wstring_view name)
{
    if (name.empty() || name.size() > kMaxSceneNameLength)
        return false;
    for (wchar_t c : name) {
        const bool allowed = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                             c == L'_' || c == L'-';
        if (!allowed)
            return false;
    }
    return true;
}

// The scene name a command was given, narrowed; empty after replying when
// words follow it or it is not a valid name. The bare command word gives an
// empty name and no reply: it does nothing, as it always did.
std::string SceneNameOf(CommandCall& call)
{
    const Tokens& t = call.tokens;
    if (t.size() == 1 || !NoWordsAfter(call, 2))
        return {};
    const std::wstring name(t[1]);
    if (!IsSceneName(name)) {
        Print(call.console, Join({L"'", name, L"' is not a valid name: use 1 to ",
                                  std::to_wstring(kMaxSceneNameLength), L" of A-Z a-z 0-9 _ -\n"}));
        return {};
    }
    return std::string(name.begin(), name.end());
}

std::wstring EntityCount(size_t count)
{
    return std::to_wstring(count) + (count == 1 ? L" entity" : L" entities");
}

void Save(CommandCall& call)
{
    const std::string name = SceneNameOf(call);
    if (name.empty())
        return;
    // A replay runs a past session again; its saves would overwrite the
    // player's newer ones.
    if (JournalReplaying()) {
        Print(call.console, Join({L"Not saved while replaying: ", FromUtf8(name), L"\n"}));
        return;
    }
    const std::string folder = SaveFolder();
    size_t count = 0;
    std::string error;
    const std::wstring wideName = FromUtf8(name);
    if (!SaveScene(call.sim, call.view, folder, folder + "/" + name + ".json", count, error)) {
        Print(call.console, Join({L"Could not save ", wideName, L": ", FromUtf8(error), L"\n"}));
        return;
    }
    Print(call.console, Join({L"Saved ", wideName, L" (", EntityCount(count), L")\n"}));
}

// The most movable bodies that share one position: bodies at one point
// overlap pairwise, which makes the next step slow (as for spawned cubes).
size_t LargestCrowd(const World& world)
{
    std::map<std::tuple<float, float, float>, size_t> counts;
    size_t largest = 0;
    for (const Entity* entity : world.entities) {
        if (entity->body->isStaticOrKinematicObject())
            continue;
        const btVector3& at = entity->body->getWorldTransform().getOrigin();
        largest = std::max(largest, ++counts[{at.x(), at.y(), at.z()}]);
    }
    return largest;
}

// load and loadmap: the file in folder, checked whole before the world is
// replaced; a refused file changes nothing and the reply says why.
void LoadFrom(CommandCall& call, const std::string& folder, std::wstring_view what)
{
    const std::string name = SceneNameOf(call);
    if (name.empty())
        return;
    size_t count = 0;
    std::string error;
    if (!LoadScene(call.sim, call.view, folder + "/" + name + ".json", count, error)) {
        Print(call.console, FromUtf8(error) + L"\n");
        return;
    }
    Print(call.console, Join({L"Loaded ", what, FromUtf8(name), L" (", EntityCount(count), L")\n"}));
    const size_t crowd = LargestCrowd(call.world);
    if (static_cast<int64_t>(crowd) >= kSlowSpawnObjects)
        Print(call.console, Join({std::to_wstring(crowd),
                                  L" bodies at one point: the next step may take several seconds\n"}));
}

void Load(CommandCall& call)
{
    LoadFrom(call, SaveFolder(), L"");
}

void LoadMap(CommandCall& call)
{
    LoadFrom(call, MapFolder(), L"map ");
}

void Help(CommandCall& call);

constexpr Command kCommands[] = {
    {L"spawn", Spawn, true, nullptr, CommandScope::Shared},
    {L"help", Help, false, nullptr, CommandScope::Local},
    {L"give", Give, true, nullptr, CommandScope::Shared},
    {L"remove", Remove, true, nullptr, CommandScope::Shared},
    {L"loadmap", LoadMap, false, MapFolder, CommandScope::HostOnly},
    {L"load", Load, false, SaveFolder, CommandScope::HostOnly},
    {L"save", Save, false, SaveFolder, CommandScope::Local},
    {L"connect", nullptr, false, nullptr, CommandScope::Local},
    {L"quit", Quit, false, nullptr, CommandScope::Local},
    {L"exit", Quit, false, nullptr, CommandScope::Local},
};

// help WORD: how the command is typed and what it does. The bare word (and
// an empty name) says nothing, as it always did.
void Help(CommandCall& call)
{
    const Tokens& t = call.tokens;
    if (t.size() == 1 || !NoWordsAfter(call, 2) || t[1].empty())
        return;
    const Usage* usage = UsageOf(t[1]);
    if (usage == nullptr) {
        std::wstring words;
        for (const Command& command : kCommands)
            words += Join({words.empty() ? L"" : L", ", command.word});
        Print(call.console, Join({L"Unrecognized command: '", t[1], L"' - the commands are ", words, L"\n"}));
        return;
    }
    Print(call.console, Join({usage->format, L": ", usage->meaning, L"\n"}));
}

// The names of the scene files in folder ("base" for base.json).
std::vector<std::wstring> SceneNamesIn(const std::string& folder)
{
    constexpr std::string_view kSuffix = ".json";
    std::vector<std::wstring> names;
    for (const std::string& file : ListRegularFiles(folder)) {
        if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        const std::wstring name(file.begin(), file.end() - static_cast<std::ptrdiff_t>(kSuffix.size()));
        if (IsSceneName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The completion of prefix among candidates: the only match and a space, the
// common part of several, or nothing when none matches. Several matches go
// to listed, if given, in candidate order.
std::optional<std::wstring> CompleteFrom(std::wstring_view prefix,
                                         const std::vector<std::wstring_view>& candidates,
                                         std::vector<std::wstring>* listed)
{
    std::optional<std::wstring_view> common;
    size_t matches = 0;
    std::vector<std::wstring> found;
    for (std::wstring_view candidate : candidates) {
        if (candidate.substr(0, prefix.size()) != prefix)
            continue;
        ++matches;
        found.emplace_back(candidate);
        if (!common) {
            common = candidate;
            continue;
        }
        size_t shared = 0;
        while (shared < common->size() && shared < candidate.size() && (*common)[shared] == candidate[shared])
            ++shared;
        common = common->substr(0, shared);
    }
    if (!common)
        return std::nullopt;
    if (listed != nullptr && matches > 1)
        *listed = std::move(found);
    return matches == 1 ? std::wstring(*common) + L' ' : std::wstring(*common);
}

// The tokens of a line; the views point into it.
Tokens SplitCommandLine(std::wstring_view line)
{
    Tokens tokens;
    size_t start = 0;
    for (size_t space = line.find(L' '); space != std::wstring_view::npos; space = line.find(L' ', start)) {
        tokens.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    if (start < line.size())
        tokens.push_back(line.substr(start));
    return tokens;
}

}  // namespace

void Execute(DevConsole& console, Simulation& sim, LocalView& view, std::wstring line, int player)
{
    assert(player >= 0 && player < kMaxPlayers && "players are numbered 0 to 3");
    const Tokens tokens = SplitCommandLine(line);
    if (tokens.empty())
        return;
    for (const Command& command : kCommands) {
        if (tokens[0] != command.word)
            continue;
        if (command.run != nullptr) {
            CommandCall call{console, sim, view, sim.world, tokens, player};
            command.run(call);
        }
        return;
    }
    Print(console, Join({L"Unrecognized command: '", tokens[0], L"'\n"}));
}

void ReportBoundsExits(DevConsole& console, const Simulation& sim)
{
    for (const BoundsExit& exit : sim.boundsExits) {
        if (exit.player >= 0) {
            Print(console, Join({L"Player ", std::to_wstring(exit.player + 1),
                                 L" left the world's bounds and was put back at its start\n"}));
            continue;
        }
        const std::wstring what = exit.kind == Dynamic    ? ObjectWord(ObjectTypeOf(exit.object), 1)
                                  : exit.kind == Platform ? std::wstring(L"platform")
                                                          : std::wstring(L"body");
        Print(console, Join({L"A ", what, L" (entity ", std::to_wstring(exit.index),
                             L") left the world's bounds and was removed\n"}));
    }
}

CommandScope ScopeOfCommand(std::wstring_view line)
{
    const Tokens tokens = SplitCommandLine(line);
    if (tokens.empty())
        return CommandScope::Local;
    for (const Command& command : kCommands) {
        if (tokens[0] == command.word)
            return command.scope;
    }
    return CommandScope::Local;
}

std::wstring CompleteCommandLine(std::wstring_view typed, std::vector<std::wstring>* matches)
{
    const size_t space = typed.find(L' ');
    if (space == std::wstring_view::npos) {
        std::vector<std::wstring_view> words;
        for (const Command& command : kCommands)
            words.push_back(command.word);
        return CompleteFrom(typed, words, matches).value_or(std::wstring(typed));
    }
    const std::wstring_view word = typed.substr(0, space);
    const std::wstring_view object = typed.substr(space + 1);
    if (object.find(L' ') != std::wstring_view::npos)
        return std::wstring(typed);
    for (const Command& command : kCommands) {
        if (command.word != word)
            continue;
        std::vector<std::wstring> names;
        if (command.folder != nullptr) {
            names = SceneNamesIn(command.folder());
        } else if (command.objects) {
            for (const ObjectType& type : kObjectTypes)
                names.push_back(ObjectWord(type, 1));
        } else if (command.run == Help) {
            for (const Command& named : kCommands)
                names.emplace_back(named.word);
        }
        const std::optional<std::wstring> completed =
            CompleteFrom(object, std::vector<std::wstring_view>(names.begin(), names.end()), matches);
        if (completed)
            return Join({word, L" ", *completed});
    }
    return std::wstring(typed);
}
