// The registry editor's answers and the notification-icon promotion over the
// current user's "Control Panel\NotifyIconSettings".
#include "win/RegistryEditor.h"
#include "win/RegistryEditorFacade.h"

#include "LogCapture.h"

#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/Registry.h>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace Nivra::NativeUtils;

const std::wstring kSettings = L"HKCU\\Control Panel\\NotifyIconSettings";

class RegistryEditorTest : public ::testing::Test {
protected:
    void SetUp() override { sim::ResetWorld(); }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }

    static void Entry(const std::wstring& name, const std::optional<sim::RegistryValue>& path) {
        sim::CreateRegistryKey(kSettings + L"\\" + name);
        if (path) {
            sim::SetRegistryValue(kSettings + L"\\" + name, L"ExecutablePath", *path);
        }
    }

    static std::optional<sim::RegistryValue> Promoted(const std::wstring& name) {
        return sim::GetRegistryValue(kSettings + L"\\" + name, L"IsPromoted");
    }

    std::uint8_t Promote(bool promoted, const std::wstring& version) {
        return facade.SetNivraIsPromotedValue(promoted, version);
    }

    RegistryEditorFacade facade{CreateRegistryEditor()};
};

TEST_F(RegistryEditorTest, EditorAnswers) {
    const std::wstring path = L"HKCU\\Software\\Editor";
    sim::SetRegistryValue(path, L"Number", sim::RegistryValue::Dword(7));
    sim::SetRegistryValue(path, L"Text", sim::RegistryValue::String(L"caf\u00e9 \U0001F600"));
    sim::SetRegistryValue(path, L"Empty", sim::RegistryValue::String(L""));
    sim::SetRegistryValue(path, L"Expand", sim::RegistryValue::String(L"x", REG_EXPAND_SZ));
    sim::SetRegistryValue(path, L"Short", sim::RegistryValue{REG_DWORD, {1, 2}});
    RegistryEditor editor(HKEY_CURRENT_USER);
    std::uint32_t number = 0;
    std::wstring text;
    EXPECT_FALSE(editor.QueryDword(L"Number", number));  // nothing open yet
    editor.SetSubKey(L"Software\\Editor");
    ASSERT_TRUE(editor.Open(IRegistryEditor::kRead));
    EXPECT_TRUE(editor.QueryDword(L"Number", number));
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(editor.QueryDword(L"Text", number));
    EXPECT_FALSE(editor.QueryDword(L"Short", number));
    EXPECT_TRUE(editor.QueryString(L"Text", text));
    EXPECT_EQ(text, L"caf\u00e9 \U0001F600");
    EXPECT_TRUE(editor.QueryString(L"Empty", text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(editor.QueryString(L"Expand", text));
    EXPECT_FALSE(editor.QueryString(L"Missing", text));
    // Opened for reading only: writes are refused.
    EXPECT_FALSE(editor.SetDword(L"Number", 8));
    ASSERT_TRUE(editor.Open(IRegistryEditor::kRead | IRegistryEditor::kWrite));
    EXPECT_TRUE(editor.SetDword(L"Number", 8));
    EXPECT_TRUE(editor.SetString(L"Text", L"new"));
    EXPECT_EQ(sim::GetRegistryValue(path, L"Number")->data, sim::RegistryValue::Dword(8).data);
    EXPECT_EQ(sim::GetRegistryValue(path, L"Text")->data, sim::RegistryValue::String(L"new").data);
    editor.SetSubKey(L"Software\\Missing");
    EXPECT_FALSE(editor.Open(IRegistryEditor::kRead));
    EXPECT_FALSE(editor.SetDword(L"Number", 9));
}

TEST_F(RegistryEditorTest, PromotionPicksTheEntryWithNameAndVersion) {
    Entry(L"1", sim::RegistryValue::String(L"C:\\Program Files\\Nivra\\1.0.0\\Nivra.exe"));
    Entry(L"2", sim::RegistryValue::String(L"C:\\Program Files\\Nivra\\2.1.0\\Nivra.exe"));
    Entry(L"3", sim::RegistryValue::String(L"C:\\NIVRA\\2.1.0\\app.exe"));
    sim::SetRegistryValue(kSettings + L"\\2", L"IsPromoted", sim::RegistryValue::String(L"old"));
    EXPECT_EQ(Promote(true, L"2.1.0"), 0);
    EXPECT_FALSE(Promoted(L"1"));
    ASSERT_TRUE(Promoted(L"2"));
    EXPECT_EQ(Promoted(L"2")->type, REG_DWORD);
    EXPECT_EQ(Promoted(L"2")->data, sim::RegistryValue::Dword(1).data);
    EXPECT_FALSE(Promoted(L"3"));
    EXPECT_EQ(Promote(false, L"2.1.0"), 0);
    EXPECT_EQ(Promoted(L"2")->data, sim::RegistryValue::Dword(0).data);
    EXPECT_EQ(sim::OpenRegistryKeys(), 1u);  // the editor keeps its last entry open
}

TEST_F(RegistryEditorTest, PromotionAnswers) {
    struct Case {
        const char* name;
        std::function<void()> world;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"no settings key", [] {}, 2},
        {"no entries", [] { sim::CreateRegistryKey(kSettings); }, 4},
        {"other case", [] { Entry(L"a", sim::RegistryValue::String(L"C:\\NIVRA\\2\\n.exe")); }, 4},
        {"path missing or not a string",
         [] {
             Entry(L"a", std::nullopt);
             Entry(L"b", sim::RegistryValue::String(L"C:\\Nivra\\2\\n.exe", REG_EXPAND_SZ));
         },
         4},
        {"empty version matches any Nivra path", [] { Entry(L"a", sim::RegistryValue::String(L"C:\\Nivra\\n.exe")); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ResetWorld();
        c.world();
        EXPECT_EQ(Promote(true, std::string(c.name).rfind("empty", 0) == 0 ? L"" : L"2"), c.result);
    }
}

TEST_F(RegistryEditorTest, AnEnumerationErrorEndsTheSearch) {
    Entry(L"a", sim::RegistryValue::String(L"C:\\Nivra\\2\\n.exe"));
    sim::FailApi("RegEnumKeyExW", ERROR_ACCESS_DENIED);
    auto result = std::async(std::launch::async, [this] { return Promote(true, L"2"); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 4);
}

}  // namespace
