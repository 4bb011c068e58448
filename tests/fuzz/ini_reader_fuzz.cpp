// Fuzz target: the INI reader on arbitrary bytes. The input is parsed as a
// whole config.ini, every key found is looked up again through each reader,
// and the input is read as the text of one integer, key code and float, as
// bytes and as wide characters. Besides crashes and sanitizer reports, a
// broken promise of the reader (a value longer than 31 characters, a float
// that is not finite, a number that ends past the text) stops the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ini_reader.h"

namespace {

void Require(bool promiseKept)
{
    if (!promiseKept)
        std::abort();
}

size_t Utf8Characters(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    return count;
}

template <typename Char>
void CheckNumberParsers(std::basic_string_view<Char> text)
{
    size_t consumed = 0;
    ParseKeyCode(text, &consumed);
    Require(consumed <= text.size());
    const float value = ParseFloatText(text, &consumed);
    Require(consumed <= text.size());
    Require(std::isfinite(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const IniFile ini = ParseIni(text);
    for (const IniSection& section : ini.sections) {
        for (const IniEntry& entry : section.entries) {
            std::string value;
            if (FindIniValue(ini, section.name, entry.key, value))
                Require(Utf8Characters(value) <= kIniValueMaxLength);
            Require(Utf8Characters(ReadIniString(ini, section.name, entry.key, "")) <= kIniValueMaxLength);
            Require(std::isfinite(ReadIniFloat(ini, section.name, entry.key, "1")));
            ReadIniInt(ini, section.name, entry.key, 7);
            ReadIniKeyCode(ini, section.name, entry.key, "0x20");
        }
    }

    ParseProfileInt(text);
    CheckNumberParsers(text);
    std::wstring wide(size / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckNumberParsers(std::wstring_view(wide));
    return 0;
}
