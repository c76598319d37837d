/*
 * Checks that the loaded ONNX Runtime library has the expected release, serves the API version of
 * the headers and can create an environment.
 */
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <string>

TEST(OnnxRuntimeSmokeTest, LibraryServesTheHeadersApiAndCreatesAnEnvironment) {
    const OrtApiBase* base = OrtGetApiBase();
    // The library comes from onnxruntime-node, a later release than the headers.
    EXPECT_EQ(std::string(base->GetVersionString()).rfind("1.30.", 0), 0u) << base->GetVersionString();

    // GetApi returns null when the library does not support the requested version.
    const OrtApi* api = base->GetApi(ORT_API_VERSION);
    ASSERT_NE(api, nullptr);
    OrtEnv* env = nullptr;
    OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "deps-smoke", &env);
    // A null status means success; the message is fetched only on failure.
    ASSERT_EQ(status, nullptr) << api->GetErrorMessage(status);
    api->ReleaseEnv(env);
}
