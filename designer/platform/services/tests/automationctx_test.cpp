/*
 * Checks the text given for automation result codes and the rule that the first recorded error is
 * kept. The first two tests are plain lookups; the last works on the global g_hrAutomationError,
 * so it sets S_OK both before and after its checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/services/automationctx.h"

TEST(AutomationCodes, TextChoice)
{
    struct Case {
        // Unsigned, because the codes from 0x80000000 up would be a narrowing error in a signed
        // 32-bit field; the call casts them to HRESULT.
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0, "Operation completed successfully"},
        {1, "Error : Unknown error code"},
        {0x7FFFFFFF, "Error : Unknown error code"},
        {0x80049C40, "Error : Could not communicate with the tuning interface"},
        {0x80049C43, "Error : Zenthra is not in tuning mode"},
        {0x80049C46, "Error : invalid module class name"},
        {0x80049C52, "Error : Could not locate the tuning DLL"},
        {0x80049C56, "Error : Unable to write DSP memory "},
        {0x80049C62, "Error : The module version is too high for Zenthra Designer"},
        {0x80049C67, "Error : Failed to parse the platform file"},
        {0x80049C68, "Error : System with specified name already exists"},
        {0x80049C69, "Error : Unknown error code"},
        {0x80049C3F, "Error : Unknown error code"},
        {0x80004005, "Error : Unknown error code"},
        {0x8001010A, "Error : Zenthra is busy with a dialog or a file operation; retry the call later"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetAutomationErrorDescription(static_cast<HRESULT>(c.code)), c.text) << std::hex << c.code;
}

TEST(AutomationCodes, EveryNumberedCodeHasItsOwnText)
{
    // 41 codes, as many as the table above spans from 0x80049C40 to 0x80049C68, whose neighbours
    // on both sides get the unknown text.
    for (int k = 0; k <= 40; ++k) {
        std::string t = GetAutomationErrorDescription(ZtAutomationCode(k));
        // Searching back from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(t.rfind("Error : ", 0), 0u) << k;
        EXPECT_NE(t, "Error : Unknown error code") << k;
    }
}

TEST(AutomationState, FirstRecordedErrorWins)
{
    g_hrAutomationError = S_OK;
    RecordAutomationError(ZT_E_DSP_READ);
    RecordAutomationError(ZT_E_PORT_OPEN);
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_READ);
    g_hrAutomationError = S_OK;
}
