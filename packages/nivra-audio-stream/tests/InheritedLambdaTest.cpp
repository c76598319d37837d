/*
 * Checks the adapters that put a callable behind an interface with a virtual call operator, one
 * for handlers that take an argument and one for suppliers that return a value. An empty
 * std::function is skipped by the handler adapter but throws from the supplier adapter, which has
 * no value to return.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"

namespace {

struct Result {
    int level = 0;
    std::vector<float> frame;
};

// Interfaces of the shape the processors declare: the call first, then the destructor.
class ResultHandler {
public:
    virtual void operator()(Result& result) = 0;
    virtual ~ResultHandler() = default;
};

class ScoreHandler {
public:
    virtual void operator()(float score) = 0;
    virtual ~ScoreHandler() = default;
};

class Supplier {
public:
    struct value_type {
        bool bypass;
        float level;
    };
    virtual value_type operator()() = 0;
    virtual ~Supplier() = default;
};

TEST(InheritedLambdaTest, HandlerPassesTheRecordByReference) {
    auto lambda = [](Result& result) {
        result.level = 42;
        result.frame.push_back(1.0f);
    };
    // The argument type is Result&, as in the interface, so the lambda's writes must show up in
    // the caller's record.
    std::shared_ptr<ResultHandler> handler =
        std::make_shared<NIVRA::InheritedLambdaForHandler<ResultHandler, Result&, decltype(lambda)>>(lambda);
    Result result;
    (*handler)(result);
    EXPECT_EQ(result.level, 42);
    EXPECT_EQ(result.frame, std::vector<float>{1.0f});
}

TEST(InheritedLambdaTest, HandlerWithEmptyCallableDoesNothing) {
    using Callable = std::function<void(float)>;
    // Calling an empty std::function directly would throw std::bad_function_call, so the adapter
    // has to test it first.
    NIVRA::InheritedLambdaForHandler<ScoreHandler, float, Callable> empty{Callable{}};
    EXPECT_NO_THROW(empty(0.5f));

    float seen = 0.0f;
    NIVRA::InheritedLambdaForHandler<ScoreHandler, float, Callable> set{[&seen](float score) { seen = score; }};
    // The cast makes the call go through the interface rather than the adapter's own type.
    static_cast<ScoreHandler&>(set)(0.75f);
    EXPECT_EQ(seen, 0.75f);
}

TEST(InheritedLambdaTest, SupplierReturnsTheCallablesValue) {
    int calls = 0;
    // The adapter holds a copy of this lambda, and the capture by reference lets that copy count
    // in the local variable.
    auto lambda = [&calls]() mutable {
        ++calls;
        return Supplier::value_type{true, 37.5f};
    };
    std::shared_ptr<Supplier> supplier =
        std::make_shared<NIVRA::InheritedLambdaForSupplier<Supplier, decltype(lambda)>>(lambda);
    const Supplier::value_type value = (*supplier)();
    EXPECT_TRUE(value.bypass);
    EXPECT_EQ(value.level, 37.5f);
    EXPECT_EQ(calls, 1);
}

TEST(InheritedLambdaTest, SupplierWithEmptyFunctionThrows) {
    using Callable = std::function<Supplier::value_type()>;
    NIVRA::InheritedLambdaForSupplier<Supplier, Callable> empty{Callable{}};
    EXPECT_THROW(empty(), std::bad_function_call);
}

}  // namespace
