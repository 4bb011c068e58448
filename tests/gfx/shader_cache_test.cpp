// The shader cache: an entry is found only by its whole key, a damaged or
// foreign entry is never used and is rebuilt, a folder that cannot be
// written is named once and costs nothing else, and shaders and programs
// taken from the cache give the same code and the same picture as made
// afresh.

#include "gfx_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "core/result.h"
#include "gfx/shader_cache.h"
#include "support/file_support.h"

namespace {

namespace fs = std::filesystem;

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// bytes with the byte at `at` (from the end when negative) xor mask.
std::string Flipped(std::string bytes, long at, int mask)
{
    const size_t index = at < 0 ? bytes.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
    bytes.at(index) = static_cast<char>(bytes.at(index) ^ mask);
    return bytes;
}

// The entry files of one kind ("hlsl", "glsl", "program") in the cache.
std::vector<fs::path> Entries(const fs::path& cache, const std::string& kind)
{
    std::vector<fs::path> found;
    if (!fs::exists(cache / "shaders"))
        return found;
    for (const auto& entry : fs::directory_iterator(cache / "shaders"))
        if (entry.path().filename().string().rfind(kind + "-", 0) == 0)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A cache folder of the test's own, in use while this lives.
struct TemporaryCacheFolder {
    fs::path path = fs::temp_directory_path() /
                    ("vorlandis_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TemporaryCacheFolder()
    {
        fs::remove_all(path);
        SetShaderCacheFolder(path.string());
    }
    ~TemporaryCacheFolder()
    {
        SetShaderCacheFolder("");
        fs::remove_all(path);
    }
};

class ShaderCacheTest : public ::testing::Test {
protected:
    TemporaryCacheFolder cache;
    const fs::path& folder = cache.path;
};

TEST_F(ShaderCacheTest, AnEntryIsFoundByItsWholeKeyOnly)
{
    std::string payload = "stale";
    EXPECT_FALSE(LoadShaderCacheEntry("glsl", "key", payload)) << "nothing stored yet";
    EXPECT_TRUE(payload.empty());
    StoreShaderCacheEntry("glsl", "key", std::string("void main() {}\0tail", 19));
    ASSERT_TRUE(LoadShaderCacheEntry("glsl", "key", payload));
    EXPECT_EQ(payload, std::string("void main() {}\0tail", 19));
    EXPECT_FALSE(LoadShaderCacheEntry("glsl", "key2", payload));
    EXPECT_FALSE(LoadShaderCacheEntry("hlsl", "key", payload)) << "another kind is another entry";

    // Another key's entry under this key's name (as a hash collision would
    // put it) is not this key's.
    StoreShaderCacheEntry("glsl", "other key", "other payload");
    fs::copy_file(ShaderCacheEntryPath("glsl", "other key"), ShaderCacheEntryPath("glsl", "key"),
                  fs::copy_options::overwrite_existing);
    EXPECT_FALSE(LoadShaderCacheEntry("glsl", "key", payload));

    SetShaderCacheFolder("");
    StoreShaderCacheEntry("glsl", "unkept", "payload");
    EXPECT_FALSE(LoadShaderCacheEntry("glsl", "unkept", payload)) << "no folder, no cache";
    EXPECT_EQ(ShaderCacheEntryPath("glsl", "unkept"), "");
}

TEST_F(ShaderCacheTest, ADamagedEntryIsNeverUsedAndIsRebuiltByTheNextStore)
{
    const std::string key = "key of a shader";
    const std::string payload(300, 'p');
    StoreShaderCacheEntry("hlsl", key, payload);
    const fs::path path = ShaderCacheEntryPath("hlsl", key);
    const std::string good = ReadFileText(path);
    ASSERT_FALSE(good.empty());

    const struct {
        const char* damage;
        std::function<std::string(std::string)> apply;
    } cases[] = {
        {"a payload byte changed", [](std::string b) { return Flipped(b, -20, 0x01); }},
        {"a key byte changed", [](std::string b) { return Flipped(b, 30, 0x20); }},
        {"the checksum changed", [](std::string b) { return Flipped(b, -1, 0x80); }},
        {"cut short", [](std::string b) { return b.substr(0, b.size() / 2); }},
        {"a byte added", [](std::string b) { return b + "x"; }},
        {"another magic line", [](std::string b) { return Flipped(b, 0, 0x40); }},
        {"empty", [](std::string) { return std::string(); }},
        {"a length past the end", [](std::string b) { return Flipped(Flipped(b, 27, 0x70), 28, 0x70); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        WriteAll(path, c.apply(good));
        std::string loaded = "left over";
        EXPECT_FALSE(LoadShaderCacheEntry("hlsl", key, loaded));
        EXPECT_TRUE(loaded.empty());
        StoreShaderCacheEntry("hlsl", key, payload);
        EXPECT_EQ(ReadFileText(path), good);
        EXPECT_TRUE(LoadShaderCacheEntry("hlsl", key, loaded));
        EXPECT_EQ(loaded, payload);
    }
    EXPECT_EQ(Entries(folder, "hlsl").size(), 1u) << "no temporary files are left behind";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "shaders"), fs::directory_iterator()), 1);
}

TEST_F(ShaderCacheTest, AFolderThatCannotBeMadeIsNamedOnceAndNothingIsKept)
{
    // A regular file where the cache folder should be.
    fs::create_directories(folder);
    WriteAll(folder / "shaders", "not a folder");
    testing::internal::CaptureStderr();
    StoreShaderCacheEntry("glsl", "a", "1");
    StoreShaderCacheEntry("glsl", "b", "2");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "vorlandis: " + (folder / "shaders").string() +
                        ": cannot be written (not a folder); the shaders are made afresh on every start\n");
    std::string payload;
    EXPECT_FALSE(LoadShaderCacheEntry("glsl", "a", payload));
}

TEST_F(ShaderCacheTest, ACompiledShaderComesFromTheCacheTheSameAsCompiledAfresh)
{
    TemporaryShaderFolder shaders;
    shaders.CopyFromRepository("main");
    const std::string path = (shaders.path / "main.hlsl").string();
    auto compile = [&](GfxShaderCode& code) {
        std::string diagnostics;
        ASSERT_EQ(CompileShaderFromFile(path, "VShader", "vs_4_0", code, diagnostics), S_OK_RESULT) << diagnostics;
    };
    auto same = [](const GfxShaderCode& a, const GfxShaderCode& b) {
        EXPECT_EQ(a.spirv, b.spirv);
        ASSERT_EQ(a.inputs.size(), b.inputs.size());
        for (size_t i = 0; i < a.inputs.size(); ++i) {
            EXPECT_EQ(a.inputs[i].semantic, b.inputs[i].semantic);
            EXPECT_EQ(a.inputs[i].semanticIndex, b.inputs[i].semanticIndex);
            EXPECT_EQ(a.inputs[i].location, b.inputs[i].location);
        }
    };

    GfxShaderCode fresh, cached, rebuilt;
    compile(fresh);  // a miss: compiled and stored
    ASSERT_EQ(Entries(folder, "hlsl").size(), 1u);
    const fs::path entry = Entries(folder, "hlsl")[0];
    const std::string stored = ReadFileText(entry);
    WriteAll(entry, stored);  // a hit must not write it again: its time says so
    const auto written = fs::last_write_time(entry);

    compile(cached);
    same(fresh, cached);
    EXPECT_EQ(fs::last_write_time(entry), written) << "a hit reads the entry and leaves it";

    // A damaged entry: compiled afresh, the entry made whole again.
    WriteAll(entry, Flipped(stored, static_cast<long>(stored.size() / 2), 0x10));
    compile(rebuilt);
    same(fresh, rebuilt);
    EXPECT_EQ(ReadFileText(entry), stored);

    // A changed source is another key: its own entry, its own code.
    std::ofstream(path, std::ios::app) << "\nfloat4 unusedHelper() { return float4(1, 2, 3, 4); }\n";
    GfxShaderCode changed;
    compile(changed);
    EXPECT_EQ(Entries(folder, "hlsl").size(), 2u);
}

// The device's whole path from the cache: the GLSL and the driver's linked
// programs. Pictures drawn with an empty cache, a full one, one without its
// programs and a damaged one are the same.
class CachedProgramTest : public GraphicsFixture {
protected:
    // Each device is made and released inside the test.
    void SetUp() override {}
    void TearDown() override {}

    // A device made afresh draws a tinted triangle with each program.
    std::vector<uint8_t> DrawWithNewDevice()
    {
        GraphicsFixture::SetUp();
        std::vector<uint8_t> picture;
        if (HasFatalFailure()) {
            GraphicsFixture::TearDown();
            return picture;
        }
        Clear(0.1f, 0.2f, 0.3f);
        const std::vector<Vertex> triangle = {MakeVertex(-0.9f, -0.9f, 0.5f, 1, 0, 0),
                                              MakeVertex(0.0f, 0.9f, 0.5f, 0, 1, 0),
                                              MakeVertex(0.9f, -0.9f, 0.5f, 0, 0, 1)};
        const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
        for (const ShaderProgram* program : {&graphics.mainShader, &graphics.testShader, &graphics.plainShader})
            DrawVertices(triangle, *program, GfxTopology::TriangleList, Identity(), Identity(), Identity(), tint);
        ReadBack();
        picture = pixels;
        GraphicsFixture::TearDown();
        return picture;
    }
    TemporaryCacheFolder cache;
    const fs::path& folder = cache.path;
};

TEST_F(CachedProgramTest, ProgramsFromAnEmptyAFullAndADamagedCacheDrawTheSame)
{
    const std::vector<uint8_t> cold = DrawWithNewDevice();
    ASSERT_FALSE(cold.empty());
    EXPECT_EQ(Entries(folder, "hlsl").size(), 6u) << "three files, two entry points each";
    EXPECT_EQ(Entries(folder, "glsl").size(), 9u) << "the vertex stages for both clip conventions";

    const std::vector<uint8_t> warm = DrawWithNewDevice();
    EXPECT_TRUE(warm == cold);

    std::map<fs::path, std::string> good;
    for (const auto& entry : fs::directory_iterator(folder / "shaders")) {
        std::string bytes = ReadFileText(entry.path());
        good[entry.path()] = bytes;
        WriteAll(entry.path(), Flipped(bytes, static_cast<long>(bytes.size() / 2), 0x04));
    }
    const std::vector<uint8_t> damaged = DrawWithNewDevice();
    EXPECT_TRUE(damaged == cold);
    for (const auto& [path, bytes] : good)
        EXPECT_EQ(ReadFileText(path), bytes) << path << " was not rebuilt";

    // Programs gone but the notes of compiled sources kept: the shaders
    // left uncompiled at creation are compiled when their program is linked.
    const size_t programs = Entries(folder, "program").size();
    if (programs == 0)
        GTEST_SKIP() << "the driver offers no program binaries, so no program can be taken from the cache";
    for (const fs::path& entry : Entries(folder, "program"))
        fs::remove(entry);
    const std::vector<uint8_t> relinked = DrawWithNewDevice();
    EXPECT_TRUE(relinked == cold);
    EXPECT_EQ(Entries(folder, "program").size(), programs);
}

// The start-up's shaders prepared on another thread, before any device
// exists, are handed over in memory: drawn the same, with nothing left for
// the step to compile or translate (the cache emptied after the job gets
// no front-end or translation entry back).
TEST_F(CachedProgramTest, ShadersPreparedAheadAreTheOnesTheStepTakes)
{
    PreparedShaders prepared = PrepareStartingShaders("Shaders").get();
    EXPECT_EQ(prepared.size(), 6u) << "three files, two entry points each";
    EXPECT_EQ(Entries(folder, "hlsl").size(), 6u);
    EXPECT_EQ(Entries(folder, "glsl").size(), 9u) << "the vertex stages for both clip conventions";
    fs::remove_all(folder);

    UsePreparedShaders(std::move(prepared));
    const std::vector<uint8_t> ahead = DrawWithNewDevice();
    ASSERT_FALSE(ahead.empty());
    EXPECT_TRUE(Entries(folder, "hlsl").empty());
    EXPECT_TRUE(Entries(folder, "glsl").empty());

    fs::remove_all(folder);
    EXPECT_TRUE(DrawWithNewDevice() == ahead) << "drawn the same when the step compiles itself";
}

// Without any cache a prepared shader is taken from memory, once, and only
// while its file still holds the source it was made from.
TEST(PreparedShaders, AreTakenOnceAndOnlyForTheSourceTheyWereMadeFrom)
{
    TemporaryShaderFolder shaders;
    shaders.CopyFromRepository("main");
    const std::string path = (shaders.path / "main.hlsl").string();
    auto prepare = [&] {
        PreparedShaders prepared = PrepareShaders({{path, "VShader", "vs_4_0"}, {path, "PShader", "ps_4_0"}}).get();
        EXPECT_EQ(prepared.size(), 2u);
        for (PreparedShader& shader : prepared)
            shader.code.glsl = "prepared";  // only the hand-over can give this
        UsePreparedShaders(std::move(prepared));
    };
    auto compile = [&](const char* entryPoint, const char* target) {
        GfxShaderCode code;
        std::string diagnostics;
        EXPECT_EQ(CompileShaderFromFile(path, entryPoint, target, code, diagnostics), S_OK_RESULT) << diagnostics;
        return code.glsl;
    };

    prepare();
    EXPECT_EQ(compile("VShader", "vs_4_0"), "prepared");
    EXPECT_NE(compile("VShader", "vs_4_0"), "prepared") << "taken once";
    EXPECT_EQ(compile("PShader", "ps_4_0"), "prepared");

    prepare();
    std::ofstream(path, std::ios::app) << "\nfloat4 unusedHelper() { return float4(1, 2, 3, 4); }\n";
    EXPECT_NE(compile("PShader", "ps_4_0"), "prepared") << "the file changed since";

    // A failing request is left out, for the step to find and report.
    shaders.Write("broken", "float4 VShader( : SV_POSITION");
    const std::string broken = (shaders.path / "broken.hlsl").string();
    EXPECT_TRUE(PrepareShaders({{broken, "VShader", "vs_4_0"}}).get().empty());
    UsePreparedShaders({});
}

}  // namespace
