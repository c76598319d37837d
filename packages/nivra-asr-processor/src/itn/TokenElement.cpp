/*
 * Tagged value of a parsed token: each constructor sets m_kind together with the one member it
 * fills, and the accessors test that kind before they hand the value out, so a mismatch throws
 * instead of reading a member that was not filled.
 */
#include "nivra-asr-processor/TokenElement.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

TokenElement::TokenElement(std::string text) : m_kind(Kind::String), m_string(std::move(text)) {}

TokenElement::TokenElement(TokenDict dict) : m_kind(Kind::Dict), m_dict(std::move(dict)) {}

TokenElement::TokenElement(bool flag) : m_kind(Kind::Bool), m_bool(flag) {}

const std::string& TokenElement::asString() const {
    if (!isString())
        throw COMMON::VmsRuntimeErrorException("Element is not a string");
    return m_string;
}

const TokenDict& TokenElement::asDict() const {
    if (!isDict())
        throw COMMON::VmsRuntimeErrorException("Element is not a dict");
    return m_dict;
}

// Changes made through this reference alter the element itself.
TokenDict& TokenElement::asDict() {
    if (!isDict())
        throw COMMON::VmsRuntimeErrorException("Element is not a dict");
    return m_dict;
}

bool TokenElement::asBool() const {
    if (!isBool())
        throw COMMON::VmsRuntimeErrorException("Element is not a bool");
    return m_bool;
}

}  // namespace NIVRA::ASR
