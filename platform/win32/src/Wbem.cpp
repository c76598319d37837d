// WMI of the simulated machine: the locator, the services, class objects and
// their enumerator, the unsecured apartment's stubs, the tables of sim/Wmi.h and
// the process-creation subscriptions.
#include "Internal.h"
#include "System.h"
#include "Wql.h"

#include <sim/Wmi.h>
#include <wbemidl.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace sim::detail {
namespace {

// Answers WMI calls from in-memory tables and the simulated process list. A client goes from the
// locator to the services, where a query is recorded and parsed by Accept, turned into rows by Run
// and handed out by an enumerator that wraps the rows as class objects. A notification query
// instead leaves a subscription in the shared tables; a process start is matched against the
// subscriptions, and Deliver is posted on the scheduler to call the sink. One mutex guards the
// tables and is not held while a sink is called; a second one, in the subscription, orders
// delivery against cancelling.
std::wstring Text(const BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

// Shared by the table and by the deliveries already posted, so it stays alive after a cancel has
// removed it from the table.
struct Subscription {
    std::uint64_t id = 0;
    // Holds one reference, taken in ExecNotificationQueryAsync and dropped in CancelAsyncCall.
    // Nothing releases it when the struct is destroyed.
    IWbemObjectSink* sink = nullptr;
    // Tested against the whole event object, so conditions reach the process through its
    // TargetInstance property.
    std::shared_ptr<const WqlCondition> where;
    std::chrono::microseconds within{0};
    // Held while the sink is called, so that a cancel waits for the call.
    std::mutex callMutex;
    bool cancelled = false;
};

struct Tables {
    std::mutex mutex;
    std::vector<WmiObject> objects;
    std::vector<WmiAssociation> associations;
    std::vector<std::wstring> queries;
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    std::uint64_t nextId = 1;
    // Deliveries posted but not finished, those for cancelled subscriptions included.
    // DrainWmiEvents waits for this to reach zero.
    std::size_t pendingEvents = 0;
    std::condition_variable delivered;
};

Tables& State() {
    EnsureWorld();
    // Allocated once and never destroyed, so the scheduler's thread can still use the tables while
    // static objects are torn down at exit.
    static Tables& tables = *new Tables;
    return tables;
}

Scheduler& WmiScheduler() {
    static Scheduler& scheduler = *new Scheduler("wmi");
    return scheduler;
}

WqlObjectPtr FromTable(const WmiObject& object) {
    auto result = std::make_shared<WqlObject>();
    result->className = object.className;
    for (const auto& [name, value] : object.properties) {
        // A table value that is neither text nor a LONG leaves this default-constructed; the
        // property is still listed under its name.
        WqlValue converted;
        if (const auto* text = std::get_if<std::wstring>(&value)) {
            converted = *text;
        } else if (const auto* number = std::get_if<LONG>(&value)) {
            converted = *number;
        }
        result->properties.emplace_back(name, std::move(converted));
    }
    return result;
}

WqlObjectPtr FromProcess(const RunningProcess& process) {
    auto result = std::make_shared<WqlObject>();
    result->className = L"Win32_Process";
    // The name is what follows the last slash of either kind: `C:\Tools\a.exe` gives `a.exe`, and
    // an image without a slash is its own name.
    const auto slash = process.image.find_last_of(L"\\/");
    // Empty text becomes a null value, so ClassObject::Get reports VT_NULL for it and not an empty
    // string.
    const auto optional = [](const std::wstring& text) -> WqlValue {
        if (text.empty()) return std::monostate{};
        return text;
    };
    result->properties = {
        {L"ProcessId", static_cast<LONG>(process.pid)},
        {L"Name", optional(slash == std::wstring::npos ? process.image : process.image.substr(slash + 1))},
        {L"ExecutablePath", optional(process.image)},
        {L"CommandLine", optional(process.commandLine)},
    };
    return result;
}

// The classes that answer even with no object; others exist once an object of
// theirs does.
bool KnownClass(const std::wstring& name, const Tables& tables) {
    static const wchar_t* const kClasses[] = {L"Win32_Process",       L"Win32_DiskDrive",   L"Win32_DiskPartition",
                                              L"Win32_LogicalDisk",   L"Win32_BaseBoard",   L"Win32_OperatingSystem",
                                              L"Win32_DiskDriveToDiskPartition", L"Win32_LogicalDiskToPartition"};
    for (const wchar_t* known : kClasses) {
        if (WqlEqualNoCase(name, known)) return true;
    }
    // A class known only through its objects stops being known after ClearWmi. The difference
    // shows in Run: an unknown class is an error, while a known class without objects succeeds
    // with no rows.
    return std::any_of(tables.objects.begin(), tables.objects.end(),
                       [&](const auto& object) { return WqlEqualNoCase(object.className, name); });
}

std::vector<WqlObjectPtr> ClassRows(const std::wstring& className, const Tables& tables) {
    std::vector<WqlObjectPtr> rows;
    // Processes come from the running list and not from the tables, so an object of this class
    // added with AddWmiObject is never among the rows.
    if (WqlEqualNoCase(className, L"Win32_Process")) {
        for (const auto& process : RunningProcesses()) {
            rows.push_back(FromProcess(process));
        }
        return rows;
    }
    for (const auto& object : tables.objects) {
        if (WqlEqualNoCase(object.className, className)) {
            rows.push_back(FromTable(object));
        }
    }
    return rows;
}

// Class and property names are compared without regard to case, but the key value must match
// exactly: `C:` and `c:` are different objects.
bool Refers(const WmiReference& reference, const std::wstring& className, const std::wstring& key,
            const std::wstring& value) {
    return WqlEqualNoCase(reference.className, className) && WqlEqualNoCase(reference.keyProperty, key) &&
           reference.keyValue == value;
}

// The object a reference names, when there is one.
WqlObjectPtr Referred(const WmiReference& reference, const Tables& tables) {
    for (const auto& row : ClassRows(reference.className, tables)) {
        const auto* value = row->Find(reference.keyProperty);
        // Only text properties can serve as keys here. A reference by ProcessId finds nothing,
        // because that property holds a LONG.
        const auto* text = value != nullptr ? std::get_if<std::wstring>(value) : nullptr;
        if (text != nullptr && *text == reference.keyValue) {
            return row;
        }
    }
    return nullptr;
}

// Takes the tables' mutex itself, so a caller must not already hold it. Rows are appended to the
// vector, and both kinds of error return before anything has been added.
HRESULT Run(const WqlQuery& query, std::vector<WqlObjectPtr>& rows) {
    auto& tables = State();
    std::lock_guard lock(tables.mutex);
    if (query.kind == WqlQuery::Kind::Associators) {
        const auto& path = query.path;
        if (!KnownClass(path.className, tables)) {
            return WBEM_E_INVALID_CLASS;
        }
        WmiReference self{path.className, path.keyProperty, path.keyValue};
        // The starting object itself must exist. Without it the query fails, even if associations
        // mention its key.
        if (Referred(self, tables) == nullptr) {
            return WBEM_E_NOT_FOUND;
        }
        for (const auto& association : tables.associations) {
            // An empty class in the query means no filter, here and for the result class below.
            if (!query.assocClass.empty() && !WqlEqualNoCase(association.assocClass, query.assocClass)) {
                continue;
            }
            const WmiReference* other = nullptr;
            // Associations work in both directions. With one from a disk to a partition, asking
            // for the disk's associators gives the partition, and asking for the partition's gives
            // the disk.
            if (Refers(association.from, path.className, path.keyProperty, path.keyValue)) {
                other = &association.to;
            } else if (Refers(association.to, path.className, path.keyProperty, path.keyValue)) {
                other = &association.from;
            }
            if (other == nullptr ||
                (!query.resultClass.empty() && !WqlEqualNoCase(other->className, query.resultClass))) {
                continue;
            }
            // An end that names no existing object is left out silently. Two associations that
            // lead to the same object return it twice.
            if (auto row = Referred(*other, tables)) {
                rows.push_back(std::move(row));
            }
        }
        return S_OK;
    }
    if (!KnownClass(query.className, tables)) {
        return WBEM_E_INVALID_CLASS;
    }
    for (auto& row : ClassRows(query.className, tables)) {
        // The condition sees the full row, before projection, so a query may select Name and still
        // filter on ProcessId.
        if (!WqlMatches(query.where.get(), *row)) {
            continue;
        }
        if (!query.properties.empty()) {
            auto projected = std::make_shared<WqlObject>();
            projected->className = row->className;
            for (const auto& name : query.properties) {
                // A selected property that the row lacks is left out without an error; Get on the
                // result then returns WBEM_E_NOT_FOUND. Those found are listed under the query's
                // spelling of the name.
                if (const auto* value = row->Find(name)) {
                    projected->properties.emplace_back(name, *value);
                }
            }
            row = projected;
        }
        rows.push_back(std::move(row));
    }
    return S_OK;
}

// Shares ownership of its row, so it can outlive the enumerator or the event it came from, and
// several wrappers can stand on one row.
class ClassObject : public ComObject<ClassObject, IWbemClassObject> {
public:
    static constexpr const char* kName = "IWbemClassObject";
    explicit ClassObject(WqlObjectPtr object) : object(std::move(object)) {}

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
        NoteCall();
        if (auto fault = ComCallFault("IWbemClassObject::Get")) {
            return *fault;
        }
        if (name == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        const WqlValue* property = object->Find(name);
        // A property that exists but is null does not end here: it succeeds below with VT_NULL and
        // CIM_EMPTY.
        if (property == nullptr) {
            return WBEM_E_NOT_FOUND;
        }
        if (flavor != nullptr) {
            *flavor = 0;
        }
        CIMTYPE cim = CIM_EMPTY;
        VARIANT result;
        VariantInit(&result);
        if (const auto* text = std::get_if<std::wstring>(property)) {
            result.vt = VT_BSTR;
            // The length is passed explicitly, so a zero character inside the text does not cut it
            // short. The string belongs to the VARIANT, and clearing that frees it.
            result.bstrVal = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
            cim = CIM_STRING;
        } else if (const auto* number = std::get_if<LONG>(property)) {
            result.vt = VT_I4;
            result.lVal = *number;
            cim = CIM_SINT32;
        } else if (const auto* inner = std::get_if<WqlObjectPtr>(property)) {
            result.vt = VT_UNKNOWN;
            // Asking for an embedded object, such as TargetInstance, makes a new wrapper at each
            // call. Its first reference goes to the VARIANT and is released when that is cleared.
            result.punkVal = static_cast<IWbemClassObject*>(new ClassObject(*inner));
            cim = CIM_OBJECT;
        } else {
            result.vt = VT_NULL;
        }
        if (type != nullptr) {
            *type = cim;
        }
        if (value != nullptr) {
            *value = result;
        } else {
            // The caller asked for the type or flavor alone, so the string or object just made has
            // to be freed here.
            VariantClear(&result);
        }
        return WBEM_S_NO_ERROR;
    }

private:
    WqlObjectPtr object;
};

// Hands out a fixed list of rows once, front to back. The rows were gathered when the query ran,
// so later changes to the tables do not show.
class ObjectEnumerator : public ComObject<ObjectEnumerator, IEnumWbemClassObject> {
public:
    static constexpr const char* kName = "IEnumWbemClassObject";
    explicit ObjectEnumerator(std::vector<WqlObjectPtr> rows) : rows(std::move(rows)) {}

    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        NoteCall();
        if (objects == nullptr || returned == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        std::lock_guard lock(mutex);
        ULONG given = 0;
        while (given < count && next < rows.size()) {
            objects[given++] = new ClassObject(rows[next++]);
        }
        *returned = given;
        // WBEM_S_FALSE means fewer than asked for. With five rows and a count of 3, the first call
        // gives three and WBEM_S_NO_ERROR, the second gives two and WBEM_S_FALSE. When the rows
        // run out exactly at the count, the end shows at the next call, which returns none.
        return given == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    std::mutex mutex;
    std::vector<WqlObjectPtr> rows;
    std::size_t next = 0;
};

bool IsWql(BSTR language) { return WqlEqualNoCase(Text(language), L"WQL"); }

// A method's fault, then the query noted and parsed.
HRESULT Accept(const char* method, BSTR language, BSTR text, WqlQuery& query) {
    if (auto fault = ComCallFault(method)) {
        return *fault;
    }
    {
        auto& tables = State();
        std::lock_guard lock(tables.mutex);
        // Recorded before the language and the syntax are checked, so WmiQueries also lists
        // refused queries. A call stopped by an injected fault is not recorded.
        tables.queries.push_back(Text(text));
    }
    if (!IsWql(language)) {
        return WBEM_E_INVALID_QUERY_TYPE;
    }
    return ParseWql(Text(text), query);
}

// Keeps no state of its own: a subscription made through one instance can be cancelled through
// another, since both use the shared tables.
class Services : public ComObject<Services, IWbemServices> {
public:
    static constexpr const char* kName = "IWbemServices";

    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) override {
        NoteCall();
        if (sink == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        std::shared_ptr<Subscription> found;
        {
            auto& tables = State();
            std::lock_guard lock(tables.mutex);
            // The sink is found by pointer, so the caller must pass the very pointer it subscribed
            // with; a second stub for the same object does not match. If a sink was registered
            // twice, one call cancels the earlier registration.
            auto it = std::find_if(tables.subscriptions.begin(), tables.subscriptions.end(),
                                   [&](const auto& subscription) { return subscription->sink == sink; });
            if (it == tables.subscriptions.end()) {
                return WBEM_E_NOT_FOUND;
            }
            found = *it;
            // Once it is out of the table, new process starts no longer reach it, and of two
            // cancels racing for one registration the later gets WBEM_E_NOT_FOUND.
            tables.subscriptions.erase(it);
        }
        std::unique_lock call(found->callMutex, std::defer_lock);
        // A sink may cancel from inside its own Indicate. Deliver then already holds this mutex on
        // the scheduler's thread, and locking it again would deadlock. Any other thread waits, so
        // no Indicate is still running when its cancel returns.
        if (GetCurrentThreadId() != WmiScheduler().ThreadId()) {
            call.lock();
        }
        // Deliveries already in the scheduler's queue still run later, and this flag keeps them
        // from touching the sink after its release.
        found->cancelled = true;
        found->sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_CALL_CANCELLED, nullptr, nullptr);
        found->sink->Release();
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE ExecQuery(BSTR language, BSTR text, LONG, IWbemContext*,
                                        IEnumWbemClassObject** result) override {
        NoteCall();
        if (result == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        *result = nullptr;
        WqlQuery query;
        if (const HRESULT parsed = Accept("IWbemServices::ExecQuery", language, text, query); parsed != S_OK) {
            return parsed;
        }
        // Event queries have no rows to return; they go through ExecNotificationQueryAsync.
        if (query.within || WqlEqualNoCase(query.className, L"__InstanceCreationEvent")) {
            return WBEM_E_INVALID_QUERY;
        }
        std::vector<WqlObjectPtr> rows;
        if (const HRESULT ran = Run(query, rows); ran != S_OK) {
            return ran;
        }
        *result = new ObjectEnumerator(std::move(rows));
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(BSTR language, BSTR text, LONG, IWbemContext*,
                                                         IWbemObjectSink* sink) override {
        NoteCall();
        if (sink == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        WqlQuery query;
        if (const HRESULT parsed = Accept("IWbemServices::ExecNotificationQueryAsync", language, text, query);
            parsed != S_OK) {
            return parsed;
        }
        if (query.kind != WqlQuery::Kind::Select || !WqlEqualNoCase(query.className, L"__InstanceCreationEvent")) {
            return WBEM_E_NOT_SUPPORTED;
        }
        auto subscription = std::make_shared<Subscription>();
        subscription->sink = sink;
        subscription->where = query.where;
        // WITHIN is given in seconds and may be fractional: 0.5 becomes 500000 microseconds.
        // Without the clause the delay is zero.
        subscription->within = std::chrono::microseconds(
            static_cast<std::int64_t>(std::llround(query.within.value_or(0.0) * 1e6)));
        // The reference is taken before the subscription enters the table, because a process start
        // on another thread can use the sink from that moment on.
        sink->AddRef();
        auto& tables = State();
        std::lock_guard lock(tables.mutex);
        subscription->id = tables.nextId++;
        tables.subscriptions.push_back(std::move(subscription));
        return WBEM_S_NO_ERROR;
    }
};

class Locator : public ComObject<Locator, IWbemLocator> {
public:
    static constexpr const char* kName = "IWbemLocator";

    HRESULT STDMETHODCALLTYPE ConnectServer(BSTR resource, BSTR, BSTR, BSTR, LONG, BSTR, IWbemContext*,
                                            IWbemServices** services) override {
        NoteCall();
        if (services == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        *services = nullptr;
        if (auto fault = ComCallFault("IWbemLocator::ConnectServer")) {
            return *fault;
        }
        // One namespace exists; a null name reads as empty text through Text and is refused like
        // any other.
        if (!WqlEqualNoCase(Text(resource), L"ROOT\\CIMV2")) {
            return WBEM_E_INVALID_NAMESPACE;
        }
        *services = new Services();
        return WBEM_S_NO_ERROR;
    }
};

// Answers IWbemObjectSink for the object it holds.
class SinkStub : public ComObject<SinkStub, IWbemObjectSink> {
public:
    static constexpr const char* kName = "IWbemObjectSink stub";
    explicit SinkStub(IWbemObjectSink* target) : target(target) {}
    // Drops the reference that QueryInterface added in CreateObjectStub; the constructor takes it
    // over without adding one.
    ~SinkStub() override { target->Release(); }

    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override {
        return target->Indicate(count, objects);
    }
    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR text, IWbemClassObject* object) override {
        return target->SetStatus(flags, result, text, object);
    }

private:
    IWbemObjectSink* target;
};

class Apartment : public ComObject<Apartment, IUnsecuredApartment> {
public:
    static constexpr const char* kName = "IUnsecuredApartment";

    HRESULT STDMETHODCALLTYPE CreateObjectStub(IUnknown* object, IUnknown** stub) override {
        NoteCall();
        if (object == nullptr || stub == nullptr) {
            return E_POINTER;
        }
        *stub = nullptr;
        IWbemObjectSink* sink = nullptr;
        // On success the sink carries a new reference, which passes to the stub below. An object
        // that is no sink leaves the caller's pointer null.
        if (object->QueryInterface(__uuidof(IWbemObjectSink), reinterpret_cast<void**>(&sink)) != S_OK) {
            return E_NOINTERFACE;
        }
        *stub = static_cast<IWbemObjectSink*>(new SinkStub(sink));
        return S_OK;
    }
};

// Runs on the scheduler's thread, once for each posted event.
void Deliver(const std::shared_ptr<Subscription>& subscription, const WqlObjectPtr& event) {
    {
        std::lock_guard call(subscription->callMutex);
        if (!subscription->cancelled) {
            // The wrapper lives for the duration of the call. A sink that wants to keep the object
            // must add its own reference before it returns.
            IWbemClassObject* object = new ClassObject(event);
            subscription->sink->Indicate(1, &object);
            object->Release();
        }
    }
    auto& tables = State();
    std::lock_guard lock(tables.mutex);
    // Counted down after Indicate has returned, so a drained queue means the sinks have finished.
    // It also happens for a cancelled subscription, or DrainWmiEvents would wait forever.
    --tables.pendingEvents;
    tables.delivered.notify_all();
}

// Expects an array of class name, key property and key value, in that order, all strings. A
// missing element or another type throws a JSON exception.
WmiReference ReferenceFrom(const nlohmann::json& node) {
    return WmiReference{WideFromUtf8(node.at(0).get<std::string>()), WideFromUtf8(node.at(1).get<std::string>()),
                        WideFromUtf8(node.at(2).get<std::string>())};
}

}  // namespace

bool IsWbemClass(REFCLSID clsid) { return clsid == CLSID_WbemLocator || clsid == CLSID_UnsecuredApartment; }

// Any class other than the locator yields the unsecured apartment, so the caller must have checked
// with IsWbemClass first.
HRESULT CreateWbemObject(REFCLSID clsid, REFIID iid, void** object) {
    IUnknown* created = nullptr;
    if (clsid == CLSID_WbemLocator) {
        created = static_cast<IWbemLocator*>(new Locator());
    } else {
        created = static_cast<IUnsecuredApartment*>(new Apartment());
    }
    // QueryInterface adds the caller's reference and the Release drops the one from creation. If
    // the interface is not supported, that Release destroys the object.
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

void WmiProcessStarted(const RunningProcess& process) {
    auto event = std::make_shared<WqlObject>();
    event->className = L"__InstanceCreationEvent";
    event->properties.emplace_back(L"TargetInstance", FromProcess(process));
    // One event object serves all matching subscriptions; each delivery puts its own wrapper
    // around it.
    WqlObjectPtr shared = event;
    auto& tables = State();
    std::lock_guard lock(tables.mutex);
    for (const auto& subscription : tables.subscriptions) {
        if (!WqlMatches(subscription->where.get(), *shared)) {
            continue;
        }
        // Counted under the mutex that Deliver needs for its decrement, so a delivery that runs at
        // once cannot take the count below zero.
        ++tables.pendingEvents;
        // WMI polls at the subscription's interval, so the event comes that much later.
        WmiScheduler().Post([subscription, shared] { Deliver(subscription, shared); }, subscription->within);
    }
}

void LoadWmiWorld(const nlohmann::json& world) {
    // A world without a "wmi" section, or without one of its lists, loads as empty.
    const nlohmann::json wmi = world.value("wmi", nlohmann::json::object());
    for (const auto& node : wmi.value("objects", nlohmann::json::array())) {
        WmiObject object;
        object.className = WideFromUtf8(node.at("class").get<std::string>());
        for (const auto& [name, value] : node.items()) {
            if (name == "class") {
                continue;
            }
            // Values that are neither strings nor integers, such as booleans, fractions and null,
            // keep the default value, but the property still exists.
            WmiValue converted;
            if (value.is_string()) {
                converted = WideFromUtf8(value.get<std::string>());
            } else if (value.is_number_integer()) {
                converted = value.get<LONG>();
            }
            object.properties[WideFromUtf8(name)] = std::move(converted);
        }
        AddWmiObject(object);
    }
    for (const auto& node : wmi.value("associations", nlohmann::json::array())) {
        AddWmiAssociation(WmiAssociation{WideFromUtf8(node.at("class").get<std::string>()),
                                         ReferenceFrom(node.at("from")), ReferenceFrom(node.at("to"))});
    }
}

}  // namespace sim::detail

namespace sim {

void AddWmiObject(const WmiObject& object) {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    // Duplicates are not merged: an object added twice appears as two rows.
    tables.objects.push_back(object);
}

void AddWmiAssociation(const WmiAssociation& association) {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    tables.associations.push_back(association);
}

// Empties objects and associations only. Subscriptions stay active and the recorded queries
// remain, the latter until ClearWmiQueries.
void ClearWmi() {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    tables.objects.clear();
    tables.associations.clear();
}

std::vector<std::wstring> WmiQueries() {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    return tables.queries;
}

void ClearWmiQueries() {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    tables.queries.clear();
}

std::size_t WmiSubscriptions() {
    auto& tables = detail::State();
    std::lock_guard lock(tables.mutex);
    return tables.subscriptions.size();
}

void DrainWmiEvents() {
    // On the scheduler's own thread, waiting would block the very thread that has to run the
    // pending deliveries.
    if (GetCurrentThreadId() == detail::WmiScheduler().ThreadId()) {
        return;
    }
    auto& tables = detail::State();
    std::unique_lock lock(tables.mutex);
    // The wait releases the mutex, which Deliver needs to count down. Events posted meanwhile are
    // waited for as well.
    tables.delivered.wait(lock, [&] { return tables.pendingEvents == 0; });
}

}  // namespace sim

extern "C" {

HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
    if (auto fault = sim::ComCallFault("CoSetProxyBlanket")) {
        return *fault;
    }
    // Nothing is changed on the proxy; the security settings passed in are ignored.
    return proxy == nullptr ? E_INVALIDARG : S_OK;
}
}
