#pragma once
// The JSON text of a container's configuration, read strictly: no comments, no
// byte-order mark and no NUL byte. The library would skip a leading mark and take a
// NUL for the end of the text, so whatever follows a NUL would be dropped unseen.
//
// Threading: stateless.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace NIVRA::COMMON {

// Throws std::runtime_error for a mark or a NUL, and the library's parse errors
// (and whatever the callback throws) for the rest.
inline nlohmann::json parseStrictJson(const unsigned char* first, std::size_t length,
                                      const nlohmann::json::parser_callback_t& callback = nullptr) {
    if (length >= 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) {
        throw std::runtime_error("the JSON text starts with a byte-order mark");
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (first[i] == 0) {
            throw std::runtime_error("the JSON text holds a NUL byte at offset " + std::to_string(i));
        }
    }
    return nlohmann::json::parse(first, first + length, callback, true, false);
}

}  // namespace NIVRA::COMMON
