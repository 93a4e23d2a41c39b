/*
 * Cuts a text into certificate blocks, decodes each from Base64 and checks its outer DER
 * structure; pem_text goes the other way and writes such blocks. The first bad block ends the
 * reading and discards the certificates found before it, so a caller gets either the full list or
 * a reason. Both directions share the same markers and alphabet.
 */
#include "common/pem_certificates.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vorlo {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the six-bit value: 'A' is 0, 'a' is 26 and '/' is 63.
int sextet(char c) {
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Base64 with white space between the characters and "=" padding only at the end.
std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    // Only the lowest `held` bits still wait for output; older ones shift out of the top. For
    // "TQ==", 19 and 16 make 1232 with 12 bits held; shifting by 4 gives 77, the byte 'M', and the
    // last four bits are dropped.
    std::uint32_t bits = 0;
    int held = 0;
    int padding = 0;
    std::size_t count = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        ++count;
        if (c == '=') {
            if (++padding > 2) {
                return std::nullopt;
            }
            continue;
        }
        const int value = sextet(c);
        if (value < 0 || padding > 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // Padding counts too, so "TQ=" is refused, as is a block holding nothing but white space.
    if (count == 0 || count % 4 != 0) {
        return std::nullopt;
    }
    return out;
}

// The header and content sizes of the DER element at `at`, when its header
// fits in `der`.
struct Element {
    std::size_t header = 0;
    std::size_t length = 0;
};

// Reads only the header, so the caller must check that the content fits as well.
std::optional<Element> element_at(std::string_view der, std::size_t at) {
    if (at + 2 > der.size()) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(der[at + 1]);
    // Without the high bit, the byte is the length itself; with it, the low seven bits tell how
    // many length bytes follow.
    if ((first & 0x80) == 0) {
        return Element{2, first};
    }
    const std::size_t bytes = first & 0x7F;
    // Zero length bytes would mean an indefinite length, which DER forbids. Four is the most
    // accepted, which keeps the length within 32 bits.
    if (bytes == 0 || bytes > 4 || at + 2 + bytes > der.size()) {
        return std::nullopt;
    }
    Element e{2 + bytes, 0};
    // Most significant byte first: after 0x82, the bytes 0x01 0x0A give 256 + 10 = 266, with a
    // header of 4.
    for (std::size_t i = 0; i < bytes; ++i) {
        e.length = (e.length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
    }
    return e;
}

// A certificate is a SEQUENCE that fills the block exactly and starts with
// another SEQUENCE (the signed part); the system's reader judges the rest.
bool looks_like_certificate(std::string_view der) {
    const auto whole = element_at(der, 0);
    if (!whole || der[0] != '\x30' || whole->header + whole->length != der.size()) {
        return false;
    }
    const auto inner = element_at(der, whole->header);
    return inner && der[whole->header] == '\x30' && inner->header + inner->length <= whole->length;
}

}  // namespace

PemCertificates pem_certificates(std::string_view text) {
    PemCertificates out;
    std::size_t number = 0;
    // The body moves `at` behind the end marker, so the next search cannot find the same block
    // again.
    for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
         at = text.find(kBegin, at)) {
        ++number;
        const std::size_t body = at + kBegin.size();
        const std::size_t end = text.find(kEnd, body);
        const std::size_t next = text.find(kBegin, body);
        // Without the second test, a block lacking its end would run on to the end of the next one
        // and be reported as unreadable instead.
        if (end == std::string_view::npos || (next != std::string_view::npos && next < end)) {
            return {{}, "certificate " + std::to_string(number) + " has no end line"};
        }
        const std::optional<std::string> der = decode_base64(text.substr(body, end - body));
        if (!der || !looks_like_certificate(*der)) {
            return {{}, "certificate " + std::to_string(number) + " is not a readable certificate"};
        }
        out.der.push_back(*der);
        at = end + kEnd.size();
    }
    if (out.der.empty()) {
        out.problem = "holds no certificate";
    }
    return out;
}

std::string pem_text(const std::vector<std::string>& der) {
    std::string out;
    for (const std::string& cert : der) {
        std::string encoded;
        for (std::size_t i = 0; i < cert.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, cert.size() - i);
            std::uint32_t bits = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                // Missing bytes count as zero, so the group always has 24 bits.
                bits = (bits << 8) | (k < n ? static_cast<unsigned char>(cert[i + k]) : 0u);
            }
            for (std::size_t k = 0; k < 4; ++k) {
                // A group of n bytes gives n + 1 characters and is filled up with "=": the single
                // byte 'M' becomes "TQ==".
                encoded += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
            }
        }
        out += kBegin;
        out += '\n';
        // 100 bytes encode to 136 characters, written as lines of 64, 64 and 8.
        for (std::size_t i = 0; i < encoded.size(); i += 64) {
            out += encoded.substr(i, 64);
            out += '\n';
        }
        out += kEnd;
        out += '\n';
    }
    return out;
}

}  // namespace vorlo
