/*
 * Tests binding the Zmx function table from an ordinal lookup, loading the library that provides
 * it, and the naming and classification of result codes. Table stands in for a library's symbol
 * lookup, answering each ordinal from 301 to 396 with one function except the one held in
 * g_missing.
 */
#include <gtest/gtest.h>

#include "camjob/binding.h"
#include "camjob/results.h"

namespace zq::camjob {
namespace {

// Every bound slot points here, so a test can check binding by comparing addresses.
uint32_t Stand(ZmxSession) {
    return 0;
}

// Every filled ordinal answers with the same function; slots named in
// `missing` (and the interface's own empty slots) are empty.
int g_missing = 0;
// With g_missing at 0 no ordinal in range is excluded, so every slot from 301 to 396 is filled.
void* Table(uint32_t ordinal) {
    if (ordinal < 301 || ordinal > 396 || static_cast<int>(ordinal) == g_missing) return nullptr;
    return reinterpret_cast<void*>(&Stand);
}

TEST(Binding, BindsEveryOperationOrNamesTheEmptyOrdinal) {
    ZmxApi api;
    std::string error;
    g_missing = 0;
    ASSERT_TRUE(BindZmx(Table, &api, &error)) << error;
    EXPECT_EQ(reinterpret_cast<void*>(api.ZmxOpenCommPort), reinterpret_cast<void*>(&Stand));
    EXPECT_EQ(reinterpret_cast<void*>(api.ZmxExtReceiveFile), reinterpret_cast<void*>(&Stand));

    // With ordinal 376 empty the binding must fail, name that ordinal with its operation, and
    // clear slots that were already bound.
    g_missing = 376;
    EXPECT_FALSE(BindZmx(Table, &api, &error));
    EXPECT_NE(error.find("376 (ZmxReceiveDscFile)"), std::string::npos) << error;
    EXPECT_EQ(api.ZmxOpenCommPort, nullptr) << "a failed binding leaves nothing half bound";
    EXPECT_FALSE(BindZmx(nullptr, &api, &error));
}

TEST(Binding, MissingLibraryIsReportedAndNothingStaysLoaded) {
    ZmxLibrary library;
    std::string error;
    EXPECT_FALSE(library.Load("/nonexistent/libzmxcmd.so", &error));
    EXPECT_NE(error.find("/nonexistent/libzmxcmd.so"), std::string::npos) << error;
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.api().ZmxCloseCommPort, nullptr);
}

// The table checks both classifiers on bare low halves and on the same low half with an upper
// part: 0xFEFF counts as a refusal with 0x0021 above it, but not alone or with 0x4400 above it.
TEST(Results, NamesTextsAndRefusals) {
    EXPECT_EQ(ResultText(0xFFFF), "0xFFFF (the camera server zmxhost could not be reached or did not answer)");
    EXPECT_EQ(ResultText(5).substr(0, 6), "0x0005");
    EXPECT_STREQ(ResultName(result::kPortInUse), "port already in use");
    struct Case {
        uint32_t value;
        bool refusal, fieldRefusal;
    } cases[] = {
        {0xFE07, true, true},   {0x2A00FE0F, true, true}, {0xFF46, true, true},  {0xFF4A, true, true},
        {0xFF4F, false, true},  {0xFF68, false, false},   {0xFEFF, false, false}, {0xFF61, false, false},
        {0xFFFF, false, false}, {0x0021FEFF, true, true}, {0x4400FEFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRefusal(c.value), c.refusal) << std::hex << c.value;
        EXPECT_EQ(IsFieldRefusal(c.value), c.fieldRefusal) << std::hex << c.value;
    }
}

}  // namespace
}  // namespace zq::camjob
