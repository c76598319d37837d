/*
 * Maps an OpenVINO element type to a tensor-record code through a fixed table.
 */
#include "openvino/OpenVinoElementType.h"

#include <map>

namespace NIVRA::INFER::OPENVINO {

InferElementType toInferElementType(const ov::element::Type& type) {
    using ov::element::Type_t;
    // Built on the first call and only read afterwards; the language makes that first construction
    // thread-safe.
    static const std::map<Type_t, InferElementType> table{
        {Type_t::f16, InferElementType::FP16}, {Type_t::f32, InferElementType::FP32},
        {Type_t::f64, InferElementType::FP64}, {Type_t::i4, InferElementType::I4},
        {Type_t::i8, InferElementType::I8},    {Type_t::i16, InferElementType::I16},
        {Type_t::i32, InferElementType::I32},  {Type_t::i64, InferElementType::I64},
        {Type_t::u4, InferElementType::U4},    {Type_t::u8, InferElementType::U8},
        {Type_t::u16, InferElementType::U16},  {Type_t::u32, InferElementType::U32},
        {Type_t::u64, InferElementType::U64},
    };
    // The table is keyed by the plain enumeration, hence the cast. at is used because operator[]
    // would need a mutable map and would insert a code for an unknown type.
    return table.at(static_cast<Type_t>(type));
}

}  // namespace NIVRA::INFER::OPENVINO
