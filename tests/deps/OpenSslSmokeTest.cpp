/*
 * Runs AES-128-CBC through OpenSSL's EVP interface, once against a published vector without
 * padding and once as a padded round trip. One helper serves both directions.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Runs AES-128-CBC over `in` in one go.
Bytes Aes128Cbc(bool encrypt, bool padding, const Bytes& key, const Bytes& iv, const Bytes& in) {
    // The deleter frees the context on every way out of the function.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt), 1);
    // Padding is a setting of the initialised context, so it follows the init call. Without it the
    // final call fails unless the input is a whole number of 16-byte blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding);
    // Padding adds at most one block, hence the 16 spare bytes; the resize below cuts the buffer
    // to what was written.
    Bytes out(in.size() + 16);
    int length = 0, tail = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail), 1);
    out.resize(length + tail);
    return out;
}

}  // namespace

TEST(OpenSslSmokeTest, Aes128CbcMatchesTheStandardVectorAndRoundTrips) {
    // First block of the CBC-AES128 example of NIST SP 800-38A, F.2.1.
    const Bytes key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const Bytes iv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const Bytes plain = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                         0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    const Bytes cipher = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                          0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};
    EXPECT_EQ(Aes128Cbc(true, false, key, iv, plain), cipher);

    // With padding, a message that is not a whole number of blocks comes back.
    const Bytes message(37, 0x5a);
    const Bytes sealed = Aes128Cbc(true, true, key, iv, message);
    // 37 bytes are padded with 11 more to reach three blocks, 48 bytes.
    EXPECT_EQ(sealed.size(), 48u);
    EXPECT_EQ(Aes128Cbc(false, true, key, iv, sealed), message);
}
