/*
 * Checks that pem_certificates finds the certificate blocks in a text, decodes them to DER and
 * reports a bad block by its number. Made-up DER from der_shape goes through pem_text and back, so
 * writer and reader are tested against each other, while fixed texts pin down the line handling
 * and the wording of the problems. A result carries either certificates or a problem: the failure
 * rows expect an empty list even when a good block came first.
 */
#include "common/pem_certificates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlo {
namespace {

// SEQUENCE { SEQUENCE { `inner` zero bytes } }, long-form lengths as needed.
std::string der_shape(std::size_t inner) {
    // Lengths below 128 take one byte; 0x81 and 0x82 announce one or two length bytes, high byte
    // first. 200 becomes 81 C8 and 700 becomes 82 02 BC; 65535 is the largest that fits.
    const auto length = [](std::size_t n) {
        std::string out;
        if (n < 0x80) {
            out += static_cast<char>(n);
        } else if (n < 0x100) {
            out += "\x81";
            out += static_cast<char>(n);
        } else {
            out += "\x82";
            out += static_cast<char>(n >> 8);
            out += static_cast<char>(n & 0xFF);
        }
        return out;
    };
    const std::string tbs = "\x30" + length(inner) + std::string(inner, '\0');
    return "\x30" + length(tbs.size()) + tbs;
}

const std::string kBegin = "-----BEGIN CERTIFICATE-----\n";
const std::string kEnd = "-----END CERTIFICATE-----\n";

TEST(PemCertificates, ReadsEveryBlockAndIgnoresTextAround) {
    const std::vector<std::string> der{der_shape(0), der_shape(1), der_shape(200), der_shape(700)};
    const PemCertificates got = pem_certificates("# a bundle\n" + pem_text(der) + "trailer\n");
    EXPECT_EQ(got.problem, "");
    EXPECT_EQ(got.der, der);
}

TEST(PemCertificates, ToleratesCarriageReturnsAndUnwrappedLines) {
    // MAQwAAUA: SEQUENCE { SEQUENCE {}, NULL }
    const PemCertificates got = pem_certificates(
        "-----BEGIN CERTIFICATE-----\r\nMAQw\r\nAAUA\r\n-----END CERTIFICATE-----\r\n");
    EXPECT_EQ(got.problem, "");
    // The size is passed because the bytes contain zeros, where a plain C string would end.
    EXPECT_EQ(got.der, (std::vector<std::string>{std::string("\x30\x04\x30\x00\x05\x00", 6)}));
}

// MAQwAAUA decodes to 30 04 30 00 05 00. MAQwAAU= leaves three content bytes where the header says
// four, and MAIwAAUA says two where four follow.
TEST(PemCertificates, SaysWhatIsWrong) {
    const std::string good = pem_text({der_shape(3)});
    const struct {
        std::string text;
        std::string problem;
    } rows[] = {
        {"", "holds no certificate"},
        {std::string(1000, '\0'), "holds no certificate"},
        {"-----BEGIN PUBLIC KEY-----\nMAQwAAUA\n-----END PUBLIC KEY-----\n",
         "holds no certificate"},
        {good + kBegin + "MAQwAAUA\n", "certificate 2 has no end line"},
        {kBegin + "MAQwAAUA\n" + good, "certificate 1 has no end line"},
        {good + kBegin + "not base64!\n" + kEnd, "certificate 2 is not a readable certificate"},
        {kBegin + kEnd, "certificate 1 is not a readable certificate"},
        {kBegin + "MAQwAAU=\n" + kEnd, "certificate 1 is not a readable certificate"},
        {kBegin + "MAQwA\n" + kEnd, "certificate 1 is not a readable certificate"},
        {kBegin + "MA=QwAAU\n" + kEnd, "certificate 1 is not a readable certificate"},
        // An INTEGER, and a SEQUENCE that does not fill its block.
        {kBegin + "AgEB\n" + kEnd, "certificate 1 is not a readable certificate"},
        {kBegin + "MAIwAAUA\n" + kEnd, "certificate 1 is not a readable certificate"},
    };
    for (const auto& row : rows) {
        const PemCertificates got = pem_certificates(row.text);
        EXPECT_EQ(got.problem, row.problem) << row.text.substr(0, 120);
        EXPECT_TRUE(got.der.empty());
    }
}

}  // namespace
}  // namespace vorlo
