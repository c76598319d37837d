// The device tree of the Configuration Manager: the world's device nodes, and a
// node for every audio endpoint, located by instance id and read by typed
// property.
#include "Machine.h"
#include "System.h"

#include <devpkey.h>
#include <sim/DeviceTree.h>

#include <nlohmann/json.hpp>

#include <cwctype>
#include <stdexcept>

namespace sim::detail {
namespace {

// Answers device node queries from two sources: nodes stored in the tree, and nodes built on the
// spot from the machine's audio endpoints, which are never stored. Lookups go through NodeOf,
// which tries the tree first and then the endpoints. Handles are mapped to instance ids rather
// than to nodes, so each property query looks its node up again and sees its current state. The
// list calls build the whole list every time, once to measure it and once to copy it. The tree
// mutex and the machine mutex are taken one after the other, never nested.
constexpr const wchar_t* kEndpointPrefix = L"SWD\\MMDEVAPI\\";

// The nodes can come and go, while handles and ids only grow. The two mirror each other:
// handles[key] is the index of key in ids, and both change together under the mutex.
struct Tree {
    std::mutex mutex;
    // Keyed by the upper-case instance id: Windows compares them without case.
    std::map<std::wstring, DevNodeConfig> nodes;
    // A DEVINST stays bound to its instance id for the life of the process.
    std::map<std::wstring, DEVINST> handles;
    // Starts with a placeholder at index 0, so the first real id gets handle 1 and 0 can stand for
    // "no device".
    std::vector<std::wstring> ids{L""};
};

// Created on first use and never destroyed, so calls made during process exit still find it.
Tree& TheTree() {
    static Tree& tree = *new Tree;
    return tree;
}

// Upper-cases character by character, so the length stays the same and offsets into an id also
// hold for its key.
std::wstring Key(const std::wstring& id) {
    std::wstring key = id;
    for (auto& c : key) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return key;
}

// The node of an instance id: one of the world's, or an endpoint's own.
std::optional<DevNodeConfig> NodeOf(const std::wstring& instanceId) {
    const std::wstring key = Key(instanceId);
    {
        auto& tree = TheTree();
        std::lock_guard lock(tree.mutex);
        // A stored node wins over an endpoint with the same id. It is returned as a copy, since
        // the lock ends with this block.
        if (auto found = tree.nodes.find(key); found != tree.nodes.end()) {
            return found->second;
        }
    }
    const std::wstring prefix = kEndpointPrefix;
    // The prefix is written in upper case, so it can be compared with the key directly.
    if (key.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    for (const auto& endpoint : machine.endpoints) {
        // Compares what follows the prefix with the endpoint's id, both in upper case, so a client
        // may spell the id in any case. The node returned carries the endpoint's own spelling.
        if (Key(endpoint->config.id) == key.substr(prefix.size())) {
            DevNodeConfig node;
            node.instanceId = prefix + endpoint->config.id;
            node.parent = endpoint->config.parentDevice;
            node.enumerator = L"SWD";
            // Presence follows the endpoint's state at the time of the query. A disabled endpoint
            // still counts as present; one that is unplugged or not present does not.
            node.present = endpoint->config.state != DEVICE_STATE_NOTPRESENT &&
                           endpoint->config.state != DEVICE_STATE_UNPLUGGED;
            node.properties.push_back({DEVPKEY_NAME, endpoint->config.name});
            return node;
        }
    }
    return std::nullopt;
}

// Returns the existing handle for an id in any spelling, or the next free one. With only the
// placeholder in ids, the first id gets 1 and is pushed to ids[1]; asking again gives 1, because
// emplace leaves an existing entry alone.
DEVINST HandleOf(const std::wstring& instanceId) {
    auto& tree = TheTree();
    std::lock_guard lock(tree.mutex);
    const std::wstring key = Key(instanceId);
    auto [found, added] = tree.handles.emplace(key, static_cast<DEVINST>(tree.ids.size()));
    if (added) {
        tree.ids.push_back(key);
    }
    return found->second;
}

// Gives the upper-case key, not the original spelling, which is enough for NodeOf. An id whose
// node has been removed is still returned; the caller finds out when it looks the node up.
std::optional<std::wstring> IdOf(DEVINST devInst) {
    auto& tree = TheTree();
    std::lock_guard lock(tree.mutex);
    if (devInst == 0 || devInst >= tree.ids.size()) {
        return std::nullopt;
    }
    return tree.ids[devInst];
}

// The bytes and type of a property value; strings end in one NUL WCHAR.
std::pair<DEVPROPTYPE, std::vector<BYTE>> EncodeProperty(const decltype(DevNodeProperty::value)& value) {
    std::vector<BYTE> bytes;
    // Each string gets its own NUL and the list one more: {"A", "BC"} becomes 6 WCHARs, and an
    // empty list becomes a single NUL.
    if (const auto* texts = std::get_if<std::vector<std::wstring>>(&value)) {
        std::wstring list;
        for (const auto& text : *texts) {
            list += text;
            list.push_back(L'\0');
        }
        list.push_back(L'\0');
        const auto* begin = reinterpret_cast<const BYTE*>(list.data());
        bytes.assign(begin, begin + list.size() * sizeof(WCHAR));
        return {DEVPROP_TYPE_STRING_LIST, bytes};
    }
    if (const auto* text = std::get_if<std::wstring>(&value)) {
        const auto* begin = reinterpret_cast<const BYTE*>(text->c_str());
        // c_str() guarantees a NUL behind the text, so copying size() + 1 characters stays within
        // the string.
        bytes.assign(begin, begin + (text->size() + 1) * sizeof(WCHAR));
        return {DEVPROP_TYPE_STRING, bytes};
    }
    if (const auto* number = std::get_if<UINT32>(&value)) {
        const auto* begin = reinterpret_cast<const BYTE*>(number);
        bytes.assign(begin, begin + sizeof(UINT32));
        return {DEVPROP_TYPE_UINT32, bytes};
    }
    // The last alternative: std::get throws if the value holds a type not handled above, so a new
    // property type needs its own branch before this one.
    const auto& guid = std::get<GUID>(value);
    const auto* begin = reinterpret_cast<const BYTE*>(&guid);
    bytes.assign(begin, begin + sizeof(GUID));
    return {DEVPROP_TYPE_GUID, bytes};
}

// Both members are required; at() throws when one is missing.
DEVPROPKEY KeyFrom(const nlohmann::json& node) {
    return DEVPROPKEY{GuidFromText(node.at("fmtid").get<std::string>()), node.at("pid").get<DEVPROPID>()};
}

// Measures first, then converts. The length is passed explicitly, so no NUL is counted. Empty text
// or a failed measurement gives 0 or less, which the max turns into an empty string.
std::wstring WideFrom(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

// Builds a node from its JSON description. Only instanceId is required; parent and enumerator
// default to empty, present to true and the properties to none. Throws when a member is missing or
// of the wrong type, so a caller gets a complete node or an exception.
DevNodeConfig DevNodeFrom(const nlohmann::json& node) {
    DevNodeConfig config;
    config.instanceId = WideFrom(node.at("instanceId").get<std::string>());
    config.parent = WideFrom(node.value("parent", std::string()));
    config.enumerator = WideFrom(node.value("enumerator", std::string()));
    config.present = node.value("present", true);
    for (const auto& entry : node.value("properties", nlohmann::json::array())) {
        DevNodeProperty property;
        property.key = KeyFrom(entry);
        // The first of string, uint32, guid and strings that is there decides the type; others in
        // the same entry are ignored.
        if (entry.contains("string")) {
            property.value = WideFrom(entry.at("string").get<std::string>());
        } else if (entry.contains("uint32")) {
            property.value = entry.at("uint32").get<UINT32>();
        } else if (entry.contains("guid")) {
            property.value = GuidFromText(entry.at("guid").get<std::string>());
        } else if (entry.contains("strings")) {
            std::vector<std::wstring> texts;
            for (const auto& text : entry.at("strings")) {
                texts.push_back(WideFrom(text.get<std::string>()));
            }
            property.value = std::move(texts);
        } else {
            throw std::runtime_error("a device property needs a \"string\", \"uint32\", \"guid\" or \"strings\" value");
        }
        config.properties.push_back(std::move(property));
    }
    // A missing instanceId has already thrown at the top; this catches one that is there but
    // empty, which CM_Locate_DevNodeW could never find.
    if (config.instanceId.empty()) {
        throw std::runtime_error("a device node needs an instanceId");
    }
    return config;
}

// Lists the stored nodes in the order of their upper-case ids, then the endpoints in the machine's
// order.
std::vector<DevNodeConfig> DevNodes() {
    std::vector<DevNodeConfig> nodes;
    std::vector<std::wstring> endpointIds;
    {
        auto& tree = TheTree();
        std::lock_guard lock(tree.mutex);
        for (const auto& [key, node] : tree.nodes) {
            nodes.push_back(node);
        }
    }
    {
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        for (const auto& endpoint : machine.endpoints) {
            endpointIds.push_back(kEndpointPrefix + endpoint->config.id);
        }
    }
    // Runs with both locks released, because NodeOf takes them itself. An endpoint that vanished
    // since its id was collected gives no node and is skipped.
    for (const auto& id : endpointIds) {
        if (auto node = NodeOf(id)) {
            nodes.push_back(std::move(*node));
        }
    }
    return nodes;
}

std::optional<DevNodeConfig> DevNodeOf(const std::wstring& instanceId) { return NodeOf(instanceId); }

// Clears the nodes only. Handles stay bound, so a DEVINST from before the reset works again once a
// node with the same id is added.
void ResetDeviceTree() {
    auto& tree = TheTree();
    std::lock_guard lock(tree.mutex);
    tree.nodes.clear();
}

}  // namespace sim::detail

namespace sim {

// A node whose id differs only in case is replaced as a whole, not merged.
void AddDevNode(const DevNodeConfig& node) {
    auto& tree = detail::TheTree();
    std::lock_guard lock(tree.mutex);
    tree.nodes[detail::Key(node.instanceId)] = node;
}

bool RemoveDevNode(const std::wstring& instanceId) {
    auto& tree = detail::TheTree();
    std::lock_guard lock(tree.mutex);
    return tree.nodes.erase(detail::Key(instanceId)) != 0;
}

// Reaches stored nodes only. For an endpoint without a stored node it returns false, as that
// presence comes from the endpoint's state.
bool SetDevNodePresent(const std::wstring& instanceId, bool present) {
    auto& tree = detail::TheTree();
    std::lock_guard lock(tree.mutex);
    auto found = tree.nodes.find(detail::Key(instanceId));
    if (found == tree.nodes.end()) {
        return false;
    }
    found->second.present = present;
    return true;
}

}  // namespace sim

extern "C" {

// Clears the output before the remaining checks, so a failed call leaves 0, which IdOf rejects.
CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
    if (devInst == nullptr) {
        return CR_INVALID_POINTER;
    }
    *devInst = 0;
    if ((flags & ~CM_LOCATE_DEVNODE_PHANTOM) != 0) {
        return CR_INVALID_FLAG;
    }
    if (sim::ApiShouldFail("CM_Locate_DevNodeW")) {
        return CR_FAILURE;
    }
    // A null or empty id is answered as not found; there is no root node to stand in for it.
    if (deviceId == nullptr || *deviceId == L'\0') {
        return CR_NO_SUCH_DEVNODE;
    }
    const auto node = sim::detail::NodeOf(deviceId);
    // A node that is not present is found only with CM_LOCATE_DEVNODE_PHANTOM, which is how a
    // client reaches a device that has been unplugged.
    if (!node || (!node->present && (flags & CM_LOCATE_DEVNODE_PHANTOM) == 0)) {
        return CR_NO_SUCH_DEVNODE;
    }
    *devInst = sim::detail::HandleOf(node->instanceId);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_PropertyW(DEVINST devInst, const DEVPROPKEY* propertyKey, DEVPROPTYPE* propertyType,
                                          PBYTE propertyBuffer, PULONG propertyBufferSize, ULONG flags) {
    if (propertyKey == nullptr || propertyType == nullptr || propertyBufferSize == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (flags != 0) {
        return CR_INVALID_FLAG;
    }
    if (sim::ApiShouldFail("CM_Get_DevNode_PropertyW")) {
        return CR_FAILURE;
    }
    // Two lookups, as the handle may outlive its node: an unknown handle gives no id, and a
    // removed node gives an id without a node. Both end as CR_NO_SUCH_DEVNODE. Presence is not
    // checked, so a phantom's properties can be read.
    const auto id = sim::detail::IdOf(devInst);
    const auto node = id ? sim::detail::NodeOf(*id) : std::nullopt;
    if (!node) {
        return CR_NO_SUCH_DEVNODE;
    }
    std::optional<decltype(sim::DevNodeProperty::value)> value;
    // Enumerator and parent come from the node's own fields when these are set. When a field is
    // empty, the search falls through to the property list.
    if (*propertyKey == DEVPKEY_Device_EnumeratorName && !node->enumerator.empty()) {
        value = node->enumerator;
    } else if (*propertyKey == DEVPKEY_Device_Parent && !node->parent.empty()) {
        value = node->parent;
    } else {
        // Runs to the end without stopping at a match, so the last entry with the key wins.
        // ReportDeviceArrived relies on this to let driver properties replace reported ones.
        for (const auto& property : node->properties) {
            if (property.key == *propertyKey) {
                value = property.value;
            }
        }
    }
    if (!value) {
        *propertyType = DEVPROP_TYPE_EMPTY;
        *propertyBufferSize = 0;
        return CR_NO_SUCH_VALUE;
    }
    const auto [type, bytes] = sim::detail::EncodeProperty(*value);
    *propertyType = type;
    const ULONG needed = static_cast<ULONG>(bytes.size());
    // Read before the next statement overwrites it with the needed size. A client can thus call
    // with a null buffer, get type and size along with CR_BUFFER_SMALL, and call again. The size
    // is in bytes: "USB" needs 4 WCHARs.
    const ULONG capacity = *propertyBufferSize;
    *propertyBufferSize = needed;
    if (propertyBuffer == nullptr || capacity < needed) {
        return CR_BUFFER_SMALL;
    }
    std::memcpy(propertyBuffer, bytes.data(), bytes.size());
    return CR_SUCCESS;
}

// The instance ids that a device id list's filter picks.
static std::wstring IdList(const wchar_t* filter, ULONG flags) {
    const std::wstring text = filter != nullptr ? filter : L"";
    std::wstring list;
    for (const auto& node : sim::detail::DevNodes()) {
        if ((flags & CM_GETIDLIST_FILTER_PRESENT) != 0 && !node.present) {
            continue;
        }
        if ((flags & CM_GETIDLIST_FILTER_ENUMERATOR) != 0 && !text.empty()) {
            const std::wstring key = sim::detail::Key(node.instanceId);
            // The backslash closes the enumerator name, so "USB" picks USB\VID_1\5 but not
            // USBSTOR\DISK\1.
            const std::wstring prefix = sim::detail::Key(text) + L"\\";
            if (key.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
        }
        if ((flags & CM_GETIDLIST_FILTER_SERVICE) != 0) {
            bool ofService = false;
            for (const auto& property : node.properties) {
                const auto* service = std::get_if<std::wstring>(&property.value);
                // Service names are compared without case. A node without a service property, or
                // with one that is not a string, is left out.
                ofService = ofService || (property.key == DEVPKEY_Device_Service && service != nullptr &&
                                          sim::detail::Key(*service) == sim::detail::Key(text));
            }
            if (!ofService) {
                continue;
            }
        }
        list += node.instanceId;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    return list;
}

static CONFIGRET CheckIdListFlags(const char* name, ULONG flags) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail(name)) {
        return CR_FAILURE;
    }
    constexpr ULONG known = CM_GETIDLIST_FILTER_ENUMERATOR | CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT;
    // Enumerator and service exclude each other because both read the single filter text. The
    // present flag may go with either.
    if ((flags & ~known) != 0 ||
        ((flags & CM_GETIDLIST_FILTER_ENUMERATOR) != 0 && (flags & CM_GETIDLIST_FILTER_SERVICE) != 0)) {
        return CR_INVALID_FLAG;
    }
    return CR_SUCCESS;
}

// Gives the number of characters with the closing NUL, so it is 1 when no node passes the filter.
CONFIGRET WINAPI CM_Get_Device_ID_List_SizeW(PULONG length, PCWSTR filter, ULONG flags) {
    if (length == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (CONFIGRET result = CheckIdListFlags("CM_Get_Device_ID_List_SizeW", flags)) {
        return result;
    }
    *length = static_cast<ULONG>(IdList(filter, flags).size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_ID_ListW(PCWSTR filter, PZZWSTR buffer, ULONG bufferLength, ULONG flags) {
    if (buffer == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (CONFIGRET result = CheckIdListFlags("CM_Get_Device_ID_ListW", flags)) {
        return result;
    }
    const std::wstring list = IdList(filter, flags);
    // Equal sizes fit. The list is built anew here, so it may have outgrown the size reported
    // earlier; the buffer is then left untouched.
    if (list.size() > bufferLength) {
        return CR_BUFFER_SMALL;
    }
    std::copy(list.begin(), list.end(), buffer);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_ID_List_SizeA(PULONG length, LPCSTR filter, ULONG flags) {
    const std::wstring wide = filter != nullptr ? sim::detail::WideFromUtf8(filter) : std::wstring();
    // The wide count serves for the narrow list too, since CM_Get_Device_ID_ListA writes one char
    // for each wide character. A null length is caught in the wide call.
    return CM_Get_Device_ID_List_SizeW(length, filter != nullptr ? wide.c_str() : nullptr, flags);
}

CONFIGRET WINAPI CM_Get_Device_ID_ListA(LPCSTR filter, PZZSTR buffer, ULONG bufferLength, ULONG flags) {
    // Has to be checked here: the wide call gets the temporary list's pointer and would not notice
    // that the client's buffer is null.
    if (buffer == nullptr) {
        return CR_INVALID_POINTER;
    }
    const std::wstring wide = filter != nullptr ? sim::detail::WideFromUtf8(filter) : std::wstring();
    // Filled with NULs up to the full buffer length, so on success the client's buffer is written
    // to its end, with NULs after the list. A length of 0 ends as CR_BUFFER_SMALL, since even an
    // empty list takes one character.
    std::wstring list(bufferLength, L'\0');
    const CONFIGRET result =
        CM_Get_Device_ID_ListW(filter != nullptr ? wide.c_str() : nullptr, list.data(), bufferLength, flags);
    if (result == CR_SUCCESS) {
        for (ULONG i = 0; i < bufferLength; ++i) {
            buffer[i] = static_cast<unsigned>(list[i]) < 0x80 ? static_cast<char>(list[i]) : '?';
        }
    }
    return result;
}
}
