/*
 * Checks how startup failures turn into text, log lines and message boxes. HresultText names a
 * result code or falls back to a generic form, and FatalErrorMessage builds the box text from a
 * failure code, a result and a font name. CheckStartupResult stores the result; when the result is
 * a failure it logs an error line and shows a box. The fixture sends boxes to a recorder that
 * collects them in a list, and sets an environment variable and an owner before each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fatal_error.h"
#include "core/result.h"
#include "core_test_support.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

struct RecordedBox {
    PlatformWindow* owner;
    std::wstring text;
    std::wstring caption;
};

// A function-local static, so the list exists before its first use and lasts across tests; SetUp
// empties it.
std::vector<RecordedBox>& RecordedBoxes()
{
    static std::vector<RecordedBox> boxes;
    return boxes;
}

void RecordBox(PlatformWindow* owner, const std::wstring& text, const std::wstring& caption)
{
    RecordedBoxes().push_back(RecordedBox{owner, text, caption});
}

class FatalErrorTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // The last argument, 0, keeps any value already set in the environment.
        setenv("VORLANDIS_NO_MESSAGE_BOXES", "1", 0);
        RecordedBoxes().clear();
        SetMessageBoxRecorder(RecordBox);
        messageBoxOwner = nullptr;
        // No case expects this value, so a store by CheckStartupResult is visible in lastResult.
        lastResult = 12345;
    }
    void TearDown() override
    {
        // The recorder is removed before the log fixture tears down, so later tests see no
        // leftover hook.
        SetMessageBoxRecorder(nullptr);
        messageBoxOwner = nullptr;
        LogFixture::TearDown();
    }
};

TEST(HresultText, KnownCodesAndFallbacks)
{
    struct Case {
        uint32_t code;
        const wchar_t* text;
    } cases[] = {
        {0x80004005u, L"Unspecified error"},
        {0x80004001u, L"Not implemented"},
        {0x8007000Eu, L"Not enough memory resources are available to complete this operation."},
        {0x80070057u, L"The parameter is incorrect."},
        {0x80070002u, L"The system cannot find the file specified."},
        {0x80070003u, L"The system cannot find the path specified."},
        {0x80070004u, L"The system cannot open the file."},
        {0x80070005u, L"Access is denied."},
        {0x8007001Eu, L"The system cannot read from the specified device."},
        {0x8007006Eu, L"The system cannot open the device or file specified."},
        {0x800700CEu, L"The filename or extension is too long."},
        {0x80070150u, L"An operation is not supported on a directory."},
        {0x80070781u, L"The name of the file cannot be resolved by the system."},
        {0x80040201u, L"IDispatch error #1"},
        {0x80040200u, L"Unknown error 0x80040200"},
        {0x8004FFFFu, L"IDispatch error #65023"},
        {0x80050000u, L"Unknown error 0x80050000"},
        {0x887A0001u, L"Unknown error 0x887A0001"},
        {0x8007001Cu, L"Unknown error 0x8007001C"},
        {1u, L"Unknown error 0x1"},
    };
    // Codes from 0x80040201 up give "IDispatch error #n" with n = code − 0x80040200, so 0x8004FFFF
    // gives 65535 − 512 = 65023; 0x80040200 itself falls back. The fallback prints the code in hex
    // with no zero padding, as in 0x1.
    for (const Case& c : cases)
        EXPECT_EQ(HresultText(ResultCode(c.code)), c.text) << std::hex << c.code;
}

TEST(FatalErrorMessage, EveryCodeHasItsTextAndOthersNone)
{
    // Codes from 0 to 8 stand alone. Every listed code from 0x10 up ends with the error-code line
    // checked below.
    const uint32_t withText[] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    0x10, 0x12,
                                 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                 0x26, 0x27, 0x30, 0x31, 0x32, 0x40, 0x41, 0x50, 0x51, 0x52};
    // Every code up to 0x60 is tried, so the unlisted codes in the gaps must give empty text.
    for (uint32_t code = 0; code <= 0x60; ++code) {
        bool listed = std::find(std::begin(withText), std::end(withText), code) != std::end(withText);
        std::wstring text = FatalErrorMessage(static_cast<FatalError>(code), E_FAIL_RESULT, L"Arial");
        EXPECT_EQ(!text.empty(), listed) << "code 0x" << std::hex << code;
        if (code >= 0x10 && listed) {
            const std::wstring tail = L"\nError code: Unspecified error (0x80004005)";
            ASSERT_GE(text.size(), tail.size());
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "code 0x" << std::hex << code;
        }
    }
    EXPECT_EQ(FatalErrorMessage(static_cast<FatalError>(0xFFFFFFFFu), E_FAIL_RESULT, L""), L"");
}

TEST(FatalErrorMessage, ExactTexts)
{
    struct Case {
        FatalError code;
        uint32_t result;
        const wchar_t* font;
        const wchar_t* text;
    } cases[] = {
        {DirectXInitFailed, 0x80004005u, L"",
         L"DirectX11 initialization failed! Program will now terminate."},
        {StartingFilesFailed, 0x80004005u, L"",
         L"Could not load starting files! Program will now terminate."},
        {SwapChainFailed, 0x80004005u, L"",
         L"Unable to create swapchain.\nError code: Unspecified error (0x80004005)"},
        {ModeListFailed, 0x80040201u, L"",
         L"Unable to fill output modes list.\nError code: IDispatch error #1 (0x80040201)"},
        {FontWrapperFailed, 0x80004001u, L"Consolas",
         L"Unable to create font wrapper for font \"Consolas\".\nError code: Not implemented (0x80004001)"},
        // A font name is text, never a format.
        {FontWrapperFailed, 0x80004005u, L"%s%X%n",
         L"Unable to create font wrapper for font \"%s%X%n\".\nError code: Unspecified error (0x80004005)"},
    };
    // The font name is copied as text, so "%s%X%n" shows up unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(FatalErrorMessage(c.code, ResultCode(c.result), c.font), c.text);
}

TEST(FatalErrorMessage, LongTextIsCutToTheReportBuffer)
{
    // A 2000-character font name makes the text cut to 511 characters, with its opening words
    // intact.
    std::wstring longName(2000, L'F');
    std::wstring text = FatalErrorMessage(FontWrapperFailed, E_FAIL_RESULT, longName);
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.substr(0, 39), L"Unable to create font wrapper for font ");
}

TEST_F(FatalErrorTest, FailureInsideAStepGivesTwoErrorLinesAndTwoBoxes)
{
    // A timestamped line is left open. The first failure's error code finishes that line, and the
    // second failure writes a line of its own.
    WriteLog(true, L"Initializing D3D11... ");
    EXPECT_FALSE(CheckStartupResult(lastResult, SwapChainFailed, E_FAIL_RESULT));
    EXPECT_EQ(lastResult, E_FAIL_RESULT);
    EXPECT_FALSE(CheckStartupResult(lastResult, DirectXInitFailed, E_FAIL_RESULT));

    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_EQ(RecordedBoxes()[0].owner, nullptr);
    EXPECT_EQ(RecordedBoxes()[0].caption, L"Error");
    EXPECT_EQ(RecordedBoxes()[0].text,
              L"Unable to create swapchain.\nError code: Unspecified error (0x80004005)");
    EXPECT_EQ(RecordedBoxes()[1].caption, L"Error");
    EXPECT_EQ(RecordedBoxes()[1].text, L"DirectX11 initialization failed! Program will now terminate.");

    // The log file ends lines with \r\n, while messageBuffer holds the last line with \n alone.
    EXPECT_TRUE(
        MatchesWhole(LogText(), std::string(kTimestampPattern) +
                                    "Initializing D3D11\\.\\.\\. ERROR: 0x80004005\r\nERROR: 0x80004005\r\n"))
        << LogText();
    EXPECT_EQ(std::wstring(messageBuffer), L"ERROR: 0x80004005\n");
}

TEST_F(FatalErrorTest, SuccessResultsAreStoredAndNotReported)
{
    // 0, 1 and the largest int32 are all non-negative and count as success: each one is stored,
    // and nothing is logged or shown.
    for (int32_t result : {0, 1, 0x7FFFFFFF}) {
        EXPECT_TRUE(CheckStartupResult(lastResult, FontWrapperFailed, result, L"Arial"));
        EXPECT_EQ(lastResult, result);
    }
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(MirroredPieces().empty());
}

TEST_F(FatalErrorTest, FontFailureNamesTheFontAndUsesTheWindowAsOwner)
{
    // Any distinct non-null address works, since the test only compares the box's owner with it.
    PlatformWindow* fakeWindow = reinterpret_cast<PlatformWindow*>(&RecordedBoxes());
    messageBoxOwner = fakeWindow;
    EXPECT_FALSE(CheckStartupResult(lastResult, FontWrapperFailed, E_NOTIMPL_RESULT, L"Consolas"));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].owner, fakeWindow);
    EXPECT_EQ(
        RecordedBoxes()[0].text,
        L"Unable to create font wrapper for font \"Consolas\".\nError code: Not implemented (0x80004001)");
    EXPECT_EQ(LogText(), "ERROR: 0x80004001\r\n");
}

TEST_F(FatalErrorTest, CodeWithoutMessageShowsAnEmptyBox)
{
    // 17 is 0x11, which is not in the list of codes with text, so the box is shown with empty text
    // and the error is still logged.
    EXPECT_FALSE(CheckStartupResult(lastResult, static_cast<FatalError>(17), ResultCode(0x887A0001u)));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text, L"");
    EXPECT_EQ(LogText(), "ERROR: 0x887A0001\r\n");
}

TEST_F(FatalErrorTest, LogErrorCodeContinuesTheLineWithoutTimestamp)
{
    LogErrorCode(ResultCode(0x80070002u));
    // -1 is printed as its 32-bit pattern, 0xFFFFFFFF, on a new line with no timestamp.
    LogErrorCode(-1);
    EXPECT_EQ(LogText(), "ERROR: 0x80070002\r\nERROR: 0xFFFFFFFF\r\n");
    EXPECT_EQ(MirroredPieces(), (std::vector<std::wstring>{L"ERROR: 0x80070002\n", L"ERROR: 0xFFFFFFFF\n"}));
}

}  // namespace
