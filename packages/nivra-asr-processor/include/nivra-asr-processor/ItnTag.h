#pragma once
// The neural inverse-normalisation tags: what the tagger says to do with each
// word (keep it, delete it, or write a replacement text) and the semiotic class
// it gives the word ("PLAIN" for ordinary words).
#include <string>

namespace NIVRA::ASR {

enum class TagType { KEEP = 0, DELETE = 1 };

// One class of the tagger's tag head, parsed from an "itnLabelMap" entry.
struct ItnTag {
    std::string value;
    TagType type = TagType::KEEP;
};

// The tag a stream word carries: its replacement text, keep or delete, and its class.
struct WordItnTag {
    std::string value;
    TagType type = TagType::KEEP;
    std::string semioticClass = "PLAIN";
};

}  // namespace NIVRA::ASR
