#pragma once
// The common base of the values of a typed value store. A value's dynamic type is
// what a typed lookup tests, so a lookup for one element type never converts a value
// of another.
namespace NIVRA::Containers {

class MapObject {
public:
    virtual ~MapObject() = default;
};

}  // namespace NIVRA::Containers
