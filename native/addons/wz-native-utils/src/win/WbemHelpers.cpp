#include "win/WbemHelpers.h"

namespace Nivra::NativeUtils::Win {

std::vector<ScopedCom<IWbemClassObject>> ExecWql(IWbemServices& services, const std::wstring& query, LONG flags) {
    std::vector<ScopedCom<IWbemClassObject>> objects;
    const ScopedBstr language(L"WQL");
    const ScopedBstr text(query);
    IEnumWbemClassObject* rawEnumerator = nullptr;
    if (FAILED(services.ExecQuery(language.get(), text.get(), flags, nullptr, &rawEnumerator))) {
        return objects;
    }
    const ScopedCom<IEnumWbemClassObject> enumerator(rawEnumerator);
    while (true) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
        if (returned == 0) {
            return objects;
        }
        objects.emplace_back(object);
    }
}

}  // namespace Nivra::NativeUtils::Win
