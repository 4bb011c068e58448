/*
 * Turns a failed start-up result into the text of an error box and shows it. CheckStartupResult
 * stores the result, and on a negative one logs its hex code and shows the message that
 * FatalErrorMessage builds. FatalErrorMessage takes a format from the code's table entry and fills
 * its "%s" with the font name and the result's description, and its "%X" with the result.
 * HresultText finds the description in its own table, or falls back to a generic text.
 */
#include "core/fatal_error.h"

#include <cwchar>
#include <initializer_list>

#include "core/log.h"
#include "core/result.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/window.h"

int32_t lastResult = 0;
// LogErrorCode formats into this buffer. "ERROR: 0x", eight hex digits and the line break fit well
// inside its 64 characters.
wchar_t messageBuffer[64] = {};
// CheckStartupResult passes this window to ShowMessageBox as the owner of every error box it
// shows.
PlatformWindow* messageBoxOwner = nullptr;

namespace {

// Characters a report can hold, terminator included; longer texts are cut.
constexpr size_t kReportBufferLength = 512;

// One table row: a start-up failure and the format of its message.
struct FatalErrorText {
    FatalError code;
    const wchar_t* text;  // "%s" takes the next text argument, "%X" the result
};

// Codes not listed here have no message: their box shows empty text.
constexpr FatalErrorText kFatalErrorTexts[] = {
    {DebugMonitorFailed, L"Debug monitor creation failed! Program will now terminate."},
    {HardwareEnumerationFailed, L"Hardware enumeration failed! Program will now terminate."},
    {DirectXInitFailed, L"DirectX11 initialization failed! Program will now terminate."},
    {HidRegistrationFailed, L"HID objects registration failed! Program will now terminate."},
    {ShadersInitFailed, L"Shaders initialization failed! Program will now terminate."},
    {FontsInitFailed, L"Fonts initialization failed! Program will now terminate."},
    {GraphicsInitFailed, L"Graphics initialization failed! Program will now terminate."},
    {PhysicsInitFailed, L"Physics initialization failed! Program will now terminate."},
    {StartingFilesFailed, L"Could not load starting files! Program will now terminate."},
    {FactoryCreationFailed, L"Unable to create DirectX graphics interface factory.\nError code: %s (0x%X)"},
    {AdapterEnumerationFailed, L"Unable to enumerate graphic adapter.\nError code: %s (0x%X)"},
    {OutputEnumerationFailed, L"Unable to enumerate output device.\nError code: %s (0x%X)"},
    {ModeCountFailed, L"Unable to enumerate output modes count.\nError code: %s (0x%X)"},
    {ModeListFailed, L"Unable to fill output modes list.\nError code: %s (0x%X)"},
    {GpuDescriptionFailed, L"Unable to get GPU description.\nError code: %s (0x%X)"},
    {MemoryInfoFailed, L"Unable to get memory info.\nError code: %s (0x%X)"},
    {SwapChainFailed, L"Unable to create swapchain.\nError code: %s (0x%X)"},
    {SurfaceBufferFailed, L"Unable to create surface buffer.\nError code: %s (0x%X)"},
    {RenderTargetFailed, L"Unable to create render target.\nError code: %s (0x%X)"},
    {DepthTextureFailed, L"Unable to create depth stencil texture.\nError code: %s (0x%X)"},
    {DepthStateFailed, L"Unable to create depth stencil state.\nError code: %s (0x%X)"},
    {DepthViewFailed, L"Unable to create depth stencil view.\nError code: %s (0x%X)"},
    {RasterizerStateFailed, L"Unable to create rasterizer state.\nError code: %s (0x%X)"},
    {BlendStateFailed, L"Unable to create alpha blending state.\nError code: %s (0x%X)"},
    {ShaderCompileFailed, L"Unable to compile shader from file.\nError code: %s (0x%X)"},
    {ShaderCreateFailed, L"Unable to create shader.\nError code: %s (0x%X)"},
    {InputLayoutFailed, L"Unable to create input layout from shader.\nError code: %s (0x%X)"},
    {FontFactoryFailed, L"Unable to create font wrapper factory.\nError code: %s (0x%X)"},
    {FontWrapperFailed, L"Unable to create font wrapper for font \"%s\".\nError code: %s (0x%X)"},
    {VertexBufferFailed, L"Unable to create vertex buffer.\nError code: %s (0x%X)"},
    {ConstantBufferFailed, L"Unable to create constant buffer.\nError code: %s (0x%X)"},
    {IndexBufferFailed, L"Unable to create index buffer.\nError code: %s (0x%X)"},
};

// One table row: a result code and its fixed description.
struct ResultText {
    int32_t result;
    const wchar_t* text;
};

// The descriptions of the result codes this program produces itself.
constexpr ResultText kResultTexts[] = {
    {S_OK_RESULT, L"The operation completed successfully."},
    {E_FAIL_RESULT, L"Unspecified error"},
    {E_NOTIMPL_RESULT, L"Not implemented"},
    {E_OUTOFMEMORY_RESULT, L"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG_RESULT, L"The parameter is incorrect."},
    {E_FILE_NOT_FOUND_RESULT, L"The system cannot find the file specified."},
    {E_FONT_FILE_FORMAT_RESULT, L"Indicates an error in an input file such as a font file."},
    {E_FONT_NOT_FOUND_RESULT, L"Indicates the specified font does not exist."},
    {ResultFromErrorNumber(static_cast<int32_t>(ERROR_DEVICE_NOT_CONNECTED_CODE)),
     L"The device is not connected."},
    {ResultFromErrorNumber(kErrorPathNotFound), L"The system cannot find the path specified."},
    {ResultFromErrorNumber(kErrorTooManyOpenFiles), L"The system cannot open the file."},
    {ResultFromErrorNumber(kErrorAccessDenied), L"Access is denied."},
    {ResultFromErrorNumber(kErrorReadFault), L"The system cannot read from the specified device."},
    {ResultFromErrorNumber(kErrorOpenFailed), L"The system cannot open the device or file specified."},
    {ResultFromErrorNumber(kErrorFilenameTooLong), L"The filename or extension is too long."},
    {ResultFromErrorNumber(kErrorDirectoryNotSupported), L"An operation is not supported on a directory."},
    {ResultFromErrorNumber(kErrorCantResolveFilename),
     L"The name of the file cannot be resolved by the system."},
};

// The value is read as unsigned 32 bits, so -1 gives "FFFFFFFF". At most eight digits are written
// into the sixteen-character buffer.
std::wstring UpperHex(int32_t value)
{
    wchar_t digits[16];
    std::swprintf(digits, sizeof digits / sizeof digits[0], L"%X",
                  static_cast<unsigned>(static_cast<uint32_t>(value)));
    return digits;
}

// Expands "%s" (the next of args; "" once they run out) and "%X" (result);
// the arguments themselves are copied verbatim, never read as formats.
std::wstring ExpandMessage(const wchar_t* format, int32_t result,
                           std::initializer_list<const std::wstring*> args)
{
    std::wstring text;
    auto nextArg = args.begin();
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        // Reading p[1] stays within the string: p[0] is '%', not the terminator, so p[1] is at
        // worst the terminator. A '%' followed by any other character is copied as it is.
        if (p[0] == L'%' && p[1] == L's') {
            if (nextArg != args.end())
                text += **nextArg++;
            // Skips the specifier letter so it is not copied. Example: "Error code: %s (0x%X)"
            // with "Access is denied." and result -1 gives "Error code: Access is denied.
            // (0xFFFFFFFF)".
            ++p;
        } else if (p[0] == L'%' && p[1] == L'X') {
            text += UpperHex(result);
            ++p;
        } else {
            text.push_back(*p);
        }
    }
    return text;
}

}  // namespace

std::wstring HresultText(int32_t result)
{
    // Exact matches in the table win. Any other result falls through to the generic texts below.
    for (const ResultText& entry : kResultTexts)
        if (entry.result == result)
            return entry.text;

    uint32_t code = static_cast<uint32_t>(result);
    wchar_t text[32];
    // Codes 0x80040201..0x8004FFFF are numbered from 0x80040200, so 0x80040205 gives "IDispatch
    // error #5". Every other code gives "Unknown error" with its hex value.
    if (code > 0x80040200u && code <= 0x8004FFFFu)
        std::swprintf(text, 32, L"IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    else
        std::swprintf(text, 32, L"Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return text;
}

std::wstring FatalErrorMessage(FatalError code, int32_t result, const std::wstring& fontName)
{
    const wchar_t* format = nullptr;
    // There is no break, so if a code were listed twice the last entry would win.
    for (const FatalErrorText& entry : kFatalErrorTexts)
        if (entry.code == code)
            format = entry.text;
    // A code without a format yields an empty message, and its box shows empty text.
    if (format == nullptr)
        return std::wstring();

    std::wstring description = HresultText(result);
    // Only FontWrapperFailed puts the font name into its first "%s", ahead of the description. For
    // every other code the description fills the first "%s" and fontName is not used.
    std::wstring text = code == FontWrapperFailed ? ExpandMessage(format, result, {&fontName, &description})
                                                  : ExpandMessage(format, result, {&description});
    // Cut to 511 characters so the text plus its terminator fits the 512-character report length.
    if (text.size() > kReportBufferLength - 1)
        text.resize(kReportBufferLength - 1);
    return text;
}

// Returns whatever WriteLog returns for the line.
int32_t LogErrorCode(int32_t result)
{
    std::swprintf(messageBuffer, sizeof messageBuffer / sizeof messageBuffer[0], L"ERROR: 0x%X\n",
                  static_cast<unsigned>(static_cast<uint32_t>(result)));
    return WriteLog(false, messageBuffer);
}

bool CheckStartupResult(int32_t& slot, FatalError code, int32_t result, const std::wstring& fontName)
{
    // The slot receives the result whether or not it is a failure.
    slot = result;
    // Any non-negative result counts as success: nothing is logged or shown.
    if (result >= 0)
        return true;
    LogErrorCode(result);
    // Logged first, then shown. Returning false lets the caller stop starting up.
    ShowMessageBox(messageBoxOwner, FatalErrorMessage(code, result, fontName), L"Error");
    return false;
}
