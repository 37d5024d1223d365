// The window's settings in the registry, read back through the registry's
// own interface: the key the operators' support notes name, one subkey per
// backslash, Chinese folder names kept.

#include "ui/Settings.h"

#include "UiTestApp.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Checks both directions of the settings store: one test writes through Lp::openSettings and reads
// with the Windows registry calls, the other writes with those calls and reads through
// Lp::openSettings. Both go through settingsKey, so a changed storage location fails them. The
// fixture empties the tree around each test, so neither sees values left by the other.
const wchar_t* const settingsKey = L"Software\\Norvale\\AI\\Lumaproof";

struct RegistrySettings : UiTest::WithApp, ::testing::Test {
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Norvale"); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Norvale"); }
};

// RRF_RT_REG_SZ admits only string values, so a number under this name also gives "(missing)", as
// does text that does not fit the 512 characters with its terminator.
std::wstring readString(const wchar_t* name)
{
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"(missing)";
    return buffer;
}

TEST_F(RegistrySettings, StoredUnderTheCurrentUsersNorvaleAIKey)
{
    const QString folder = QStringLiteral("C:\\客户\\印刷样稿");
    {
        // The inner scope lets go of the settings before the registry is read.
        const auto settings = Lp::openSettings();
        settings->setValue(QStringLiteral("Exact"), true);
        settings->setValue(QStringLiteral("Pixels"), 4000);
        settings->setValue(QStringLiteral("LastDir"), folder);
    }
    EXPECT_EQ(readString(L"Exact"), L"true");
    EXPECT_EQ(readString(L"LastDir"), folder.toStdWString());
    DWORD pixels = 0;
    DWORD size = sizeof pixels;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, settingsKey, L"Pixels", RRF_RT_REG_DWORD, nullptr, &pixels, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(pixels, 4000u);

    HKEY slashKey = nullptr;
    // A slash is legal inside a key name, so "AI/Lumaproof" would be a single key beneath Norvale
    // rather than two levels.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Norvale\\AI/Lumaproof", 0, KEY_READ, &slashKey),
              ERROR_SUCCESS)
        << "no key named with a slash";
    if (slashKey)
        RegCloseKey(slashKey);
}

// What an installer or an administrator put there is what the window reads.
TEST_F(RegistrySettings, ReadsWhatOthersWroteThere)
{
    HKEY key = nullptr;
    // Creates the missing parent keys too, which SetUp has just deleted.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD pixels = 8000;
    RegSetValueExW(key, L"Pixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pixels), sizeof pixels);
    const std::wstring folder = L"D:\\样稿";
    // The size is in bytes and includes the terminator: five characters plus one, times two, gives
    // 12.
    RegSetValueExW(key, L"LastDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    const auto settings = Lp::openSettings();
    EXPECT_EQ(settings->value(QStringLiteral("Pixels")).toInt(), 8000);
    EXPECT_EQ(settings->value(QStringLiteral("LastDir")).toString().toStdWString(), folder);
}

} // namespace
