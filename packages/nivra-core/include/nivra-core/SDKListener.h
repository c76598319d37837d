#pragma once

namespace NIVRA {

class SDK;

// Told when an SDK is initialised or finalised.
class SDKListener {
public:
    virtual void notify(SDK& sdk) = 0;
    virtual ~SDKListener() = default;
};

}  // namespace NIVRA
