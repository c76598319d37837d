// The device tree: nodes located by instance id in any case, phantoms only on
// request, typed properties read with the size-then-data protocol in bytes of
// WCHAR text, and every endpoint's own node under its parent.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <sim/Audio.h>
#include <sim/DeviceTree.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DEVPROPKEY kCustom{{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}}, 7};

class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        // This node is present and has no parent; the next one is added as not present, which
        // makes it a phantom.
        sim::AddDevNode({L"USB\\VID_1&PID_2\\1", L"", L"USB", true, {{kCustom, UINT32{5}}}});
        sim::AddDevNode({L"USB\\VID_9&PID_9\\1", L"", L"USB", false, {}});
        auto endpoint = sim::MakeEndpoint(L"{0.0.1.00000000}.{abc}", L"Microphone", eCapture);
        // Ties the endpoint's node to the USB node above, which is what its parent property
        // reports.
        endpoint.parentDevice = L"USB\\VID_1&PID_2\\1";
        sim::AddEndpoint(endpoint);
    }
    // A test may end with an injected failure still set, so it is cleared here before the next
    // SetUp.
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }

    // Asks with no buffer first, which must fail as too small but yield the size in bytes, then
    // reads into a buffer of that size. The result is built up to the terminating null, so the
    // stored text must include one.
    std::wstring StringProperty(DEVINST node, const DEVPROPKEY& key) {
        DEVPROPTYPE type = 0;
        ULONG size = 0;
        EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0), CR_BUFFER_SMALL);
        EXPECT_EQ(size % sizeof(WCHAR), 0u);
        std::vector<WCHAR> text(size / sizeof(WCHAR));
        EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<PBYTE>(text.data()), &size, 0),
                  CR_SUCCESS);
        EXPECT_EQ(type, DEVPROP_TYPE_STRING);
        return text.data();
    }
};

TEST_F(DeviceTree, AnEndpointsNodeHangsUnderItsParent) {
    DEVINST node = 0;
    // The prefix is in lower case and the last part in upper case, both unlike the registered
    // form, to show that lookup ignores case.
    std::wstring id = L"swd\\mmdevapi\\{0.0.1.00000000}.{ABC}";
    ASSERT_EQ(CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    EXPECT_EQ(StringProperty(node, DEVPKEY_Device_EnumeratorName), L"SWD");
    std::wstring parentId = StringProperty(node, DEVPKEY_Device_Parent);
    EXPECT_EQ(parentId, L"USB\\VID_1&PID_2\\1");
    DEVINST parent = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&parent, parentId.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    EXPECT_EQ(StringProperty(parent, DEVPKEY_Device_EnumeratorName), L"USB");

    // A string of n characters takes (n + 1) WCHARs of bytes.
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    EXPECT_EQ(CM_Get_DevNode_PropertyW(parent, &DEVPKEY_Device_EnumeratorName, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    // "USB" is three characters plus the null, so 4 WCHARs.
    EXPECT_EQ(size, 4 * sizeof(WCHAR));
    UINT32 value = 0;
    // The size is both input and output: it still holds the string's byte count and must be set to
    // this buffer's capacity before the call.
    size = sizeof(value);
    ASSERT_EQ(CM_Get_DevNode_PropertyW(parent, &kCustom, &type, reinterpret_cast<PBYTE>(&value), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_UINT32);
    EXPECT_EQ(value, 5u);
    // A property the node lacks is reported as missing even with no buffer, not as a buffer that
    // is too small.
    EXPECT_EQ(CM_Get_DevNode_PropertyW(parent, &DEVPKEY_Device_Parent, &type, nullptr, &size, 0), CR_NO_SUCH_VALUE);
}

TEST_F(DeviceTree, PhantomsAreFoundOnlyOnRequestAndRemovedNodesAreGone) {
    DEVINST node = 0;
    std::wstring phantom = L"USB\\VID_9&PID_9\\1";
    EXPECT_EQ(CM_Locate_DevNodeW(&node, phantom.data(), CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);
    EXPECT_EQ(CM_Locate_DevNodeW(&node, phantom.data(), CM_LOCATE_DEVNODE_PHANTOM), CR_SUCCESS);
    std::wstring endpoint = L"SWD\\MMDEVAPI\\{0.0.1.00000000}.{abc}";
    // Unplugging the endpoint makes its node a phantom, so a normal lookup stops finding it.
    sim::SetEndpointState(L"{0.0.1.00000000}.{abc}", DEVICE_STATE_UNPLUGGED);
    EXPECT_EQ(CM_Locate_DevNodeW(&node, endpoint.data(), CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);

    std::wstring present = L"USB\\VID_1&PID_2\\1";
    // The node handle is taken before the removal, because the point is that a handle already held
    // stops working once its node is gone.
    ASSERT_EQ(CM_Locate_DevNodeW(&node, present.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    ASSERT_TRUE(sim::RemoveDevNode(present));
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_EnumeratorName, &type, nullptr, &size, 0),
              CR_NO_SUCH_DEVNODE);
    std::wstring unknown = L"PCI\\NONE";
    EXPECT_EQ(CM_Locate_DevNodeW(&node, unknown.data(), CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);
    sim::FailApi("CM_Locate_DevNodeW", 0);
    // The same phantom lookup succeeded earlier in this test, so the failure here comes from the
    // injection alone.
    EXPECT_EQ(CM_Locate_DevNodeW(&node, phantom.data(), CM_LOCATE_DEVNODE_PHANTOM), CR_FAILURE);
}

TEST_F(DeviceTree, TheWorldFileDeclaresNodesWithTypedProperties) {
    std::string error;
    // The raw string leaves escaping to JSON, where the doubled backslash becomes one in the
    // instance id.
    ASSERT_TRUE(sim::LoadWorldJson(R"json({ "devnodes": [ { "instanceId": "BTHENUM\\X", "enumerator": "BTHENUM",
        "properties": [ { "fmtid": "{a45c254e-df1c-4efd-8020-67d146a850e0}", "pid": 2, "string": "Buds" } ] } ] })json",
                                   &error))
        << error;
    DEVINST node = 0;
    std::wstring id = L"BTHENUM\\X";
    ASSERT_EQ(CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    // The format id with property number 2 is the device description key, so the value loaded from
    // JSON is found through the standard constant.
    EXPECT_EQ(StringProperty(node, DEVPKEY_Device_DeviceDesc), L"Buds");
    // "no" cannot be parsed as a GUID, and the load reports failure.
    EXPECT_FALSE(sim::LoadWorldJson(R"json({ "devnodes": [ { "instanceId": "X", "properties": [ { "fmtid": "no",
        "pid": 1, "string": "" } ] } ] })json", &error));
}

}  // namespace
