/*
 * Pins down the INI dialect through IniFile: text goes in through parse() or, from disk, read(),
 * and values come out through get(). Failures fall into two stages. A malformed structure makes
 * parse() throw an IniError, while a bad "%" reference lets the file load and throws only when a
 * value that needs it is read. Most tests are tables whose rows compare the whole value or the
 * whole message, so a change of wording or line counting shows up here. The later tests cover the
 * bounds on expansion, truncated input and files on disk.
 */
#include "common/ini.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace vorlo {
namespace {

// value is what get() must return. nullopt means the key is absent, which differs from an empty
// string: "key =" is present and empty.
struct ValueCase {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value;
};

TEST(IniFile, ReadsValuesByTheDialectRules) {
    // A reference is expanded recursively: with b = %(a)s, a = %(c)s-%% and c = deep, reading b
    // expands a, which expands c, and gives "deep-%". Indentation decides between a continuation
    // and a new key: "  two" after "k = one" continues k, but "  j = two" after "  k = one" is no
    // deeper than its key and starts j. Blank lines inside a continued value are kept, those after
    // it are dropped.
    const ValueCase cases[] = {
        {"[s]\nkey=value\n", "s", "key", "value"},
        {"[s]\nkey: value\n", "s", "key", "value"},
        // first "=" or ":" separates; the rest belongs to the value
        {"[s]\nurl = http://a:b=c\n", "s", "url", "http://a:b=c"},
        {"[s]\nk : a = b\n", "s", "k", "a = b"},
        // key and value trimmed
        {"[s]\n   key   =   spaced value \t \n", "s", "key", "spaced value"},
        {"[s]\nkey =\n", "s", "key", ""},
        // key names case-insensitive, section names not
        {"[s]\nSSID = net\n", "s", "ssid", "net"},
        {"[s]\nssid = net\n", "s", "SsId", "net"},
        {"[S]\nk = v\n", "s", "k", std::nullopt},
        {"[s]\nk = v\n", "t", "k", std::nullopt},
        {"[s]\nk = v\n", "s", "other", std::nullopt},
        // only whole lines are comments
        {"[s]\n# k = no\n  ; j = no\nk = v # kept ; kept\n", "s", "k", "v # kept ; kept"},
        {"[s]\n# k = no\n", "s", "k", std::nullopt},
        // interpolation
        {"[s]\np = 100%%\n", "s", "p", "100%"},
        {"[s]\na = x\nb = [%(a)s]\n", "s", "b", "[x]"},
        {"[s]\nA = x\nb = %(A)s%(a)s\n", "s", "b", "xx"},
        {"[s]\na = %%(a)s\n", "s", "a", "%(a)s"},
        {"[s]\nb = %(a)s\na = %(c)s-%%\nc = deep\n", "s", "b", "deep-%"},
        // DEFAULT serves every section that lacks a key
        {"[DEFAULT]\nk = d\n[s]\nj = v\n", "s", "k", "d"},
        {"[DEFAULT]\nk = d\n[s]\nk = own\n", "s", "k", "own"},
        {"[s]\nj = v\n[DEFAULT]\nk = d\n", "s", "k", "d"},
        // a DEFAULT value is interpolated in the asking section
        {"[DEFAULT]\nk = <%(n)s>\nn = d\n[s]\nn = own\n", "s", "k", "<own>"},
        {"[DEFAULT]\nhost = h\n[s]\nurl = %(host)s/x\n", "s", "url", "h/x"},
        // continuation lines, joined by a line feed
        {"[s]\nk = one\n  two\n\tthree\nj = v\n", "s", "k", "one\ntwo\nthree"},
        {"[s]\nk =\n  one\n  two\n", "s", "k", "\none\ntwo"},
        {"[s]\nk = one\n\n  two\n\n\n", "s", "k", "one\n\ntwo"},
        {"[s]\nk = one\n# note\n  two\n", "s", "k", "one\ntwo"},
        {"[s]\n  k = one\n  j = two\n", "s", "j", "two"},
        {"[s]\nk = one\n  [t]\n", "s", "k", "one\n[t]"},
        // byte-order mark, CR LF and CR line ends
        {"\xEF\xBB\xBF[s]\r\nk = v\r\n", "s", "k", "v"},
        {"[s]\rk = v\r  w\r", "s", "k", "v\nw"},
        // header with blanks around it and inside the brackets
        {"  [ s ]  \nk = v", "s", "k", "v"},
        // UTF-8 passes through
        {"[s]\nk = Caf\xC3\xA9 \xE2\x82\xAC\n", "s", "k", "Caf\xC3\xA9 \xE2\x82\xAC"},
        // text that is not UTF-8 is Windows-1252: a Latin-1 comment keeps every key
        {"# r\xE9glages\n[s]\nk = v\n", "s", "k", "v"},
        {"[s]\nk = caf\xE9 \x80\n", "s", "k", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"[caf\xE9]\nk = v\n", "caf\xC3\xA9", "k", "v"},
        // with a byte-order mark, a stray byte among UTF-8 is its Windows-1252 character
        {"\xEF\xBB\xBF[s]\nk = \xC3\xA9\xE9\n", "s", "k", "\xC3\xA9\xC3\xA9"},
        // Unicode white space is trimmed around keys, values and section names
        {"[s]\nssid = \xC2\xA0home net\xC2\xA0\n", "s", "ssid", "home net"},
        {"[s]\n\xE3\x80\x80k\xE2\x80\x83= v\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80\n", "s", "k", "v"},
        {"[s]\nk = \xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xC2\x85v\xC2\xA0w\xC2\xA0\n",
         "s", "k", "v\xC2\xA0w"},
        {"[\xC2\xA0s\xC2\xA0]\nk = v\n", "s", "k", "v"},
        // a no-break space in Windows-1252 text is white space too
        {"[s]\nk = \xA0v\xA0\n", "s", "k", "v"},
        // zero-width space and BOM are not white space
        {"[s]\nk = \xE2\x80\x8Bv\n", "s", "k", "\xE2\x80\x8Bv"},
        // a comment line may start after Unicode white space
        {"[s]\n\xC2\xA0# k = no\n", "s", "k", std::nullopt},
        // text after a header's closing bracket is ignored; the first "]" ends the name
        {"[s] ; main settings\nk = v\n", "s", "k", "v"},
        {"[s]x\nk = v\n", "s", "k", "v"},
        {"[ s ] ; see [t]\nk = v\n", "s", "k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const IniFile ini = IniFile::parse(c.text, "t.ini");
        // An unknown section or key gives nullopt, not an exception.
        EXPECT_EQ(ini.get(c.section, c.key), c.value);
        // has_key() must agree with get(), also for values inherited from DEFAULT.
        EXPECT_EQ(ini.has_key(c.section, c.key), c.value.has_value());
    }
}

TEST(IniFile, ListsSectionsInFileOrderWithoutDefault) {
    // [a] has no keys of its own, so "X" is found through DEFAULT and without regard to case. [b]
    // and [B] are two sections, not a duplicate.
    const IniFile ini = IniFile::parse("[b]\n[DEFAULT]\nx=1\n[a]\n[B]\n", "t.ini");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"b", "a", "B"}));
    EXPECT_TRUE(ini.has_section("a"));
    EXPECT_FALSE(ini.has_section("A"));
    EXPECT_FALSE(ini.has_section("DEFAULT"));
    EXPECT_TRUE(ini.has_key("a", "X"));
    // DEFAULT serves only sections that exist in the file, so the missing [c] does not inherit x.
    EXPECT_FALSE(ini.has_key("c", "x"));
}

TEST(IniFile, EmptyAndBlankTextReadAsEmpty) {
    // The last text is a lone byte-order mark, which must be dropped and not taken for a line
    // without a key.
    for (const char* text : {"", "\n\n", "# only a comment\n; and another\n", "\xEF\xBB\xBF"}) {
        const IniFile ini = IniFile::parse(text, "t.ini");
        EXPECT_TRUE(ini.sections().empty()) << text;
    }
}

// message is the complete what(). text is a whole file in the parse test, but the name of the key
// to read in the interpolation test.
struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(IniFile, RejectsMalformedFilesNamingFileAndLine) {
    const ErrorCase cases[] = {
        {"k = v\n", "t.ini, line 1: key 'k' before any section header"},
        {"# c\n\n  indented = v\n[s]\n", "t.ini, line 3: key 'indented' before any section header"},
        {"[s]\njust text\n",
         "t.ini, line 2: line 'just text' is neither a section header, a comment nor key = value"},
        {"[s]\n= v\n", "t.ini, line 2: key with an empty name"},
        {"[s]\n  : v\n", "t.ini, line 2: key with an empty name"},
        {"[s]\nk = 1\n[t]\n[s]\n", "t.ini, line 4: section [s] given twice"},
        {"[DEFAULT]\n[DEFAULT]\n", "t.ini, line 2: section [DEFAULT] given twice"},
        {"[s]\nk = 1\nK = 2\n", "t.ini, line 3: key 'K' given twice in section [s]"},
        {"[DEFAULT]\nk = 1\n k2 = x\nk = 2\n",
         "t.ini, line 4: key 'k' given twice in section [DEFAULT]"},
        {"[s\nk = v\n", "t.ini, line 1: section header '[s' lacks its closing ']'"},
        {"[ ]\n", "t.ini, line 1: section header without a name"},
        {"[\xE3\x80\x80] ; x\n", "t.ini, line 1: section header without a name"},
        {"[s]\n\xC2\xA0= v\n", "t.ini, line 2: key with an empty name"},
        {"[s\n[t] ]\n", "t.ini, line 1: section header '[s' lacks its closing ']'"},
        {"[s]\r\nk = v\r\nk = w\r\n", "t.ini, line 3: key 'k' given twice in section [s]"},
        {"\xEF\xBB\xBF\nk = v", "t.ini, line 2: key 'k' before any section header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            IniFile::parse(c.text, "t.ini");
            // Reached only when parse() accepts the text. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const IniError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(IniFile, BadInterpolationFailsOnReadNamingLineAndKey) {
    const char* text =
        "[s]\n"
        "lone = 50%\n"          // 2
        "word = 5%d\n"          // 3
        "open = %(name\n"       // 4
        "nos = %(a)x\n"         // 5
        "empty = %()s\n"        // 6
        "unknown = %(nope)s\n"  // 7
        "self = %(self)s\n"     // 8
        "ping = %(pong)s\n"     // 9
        "pong = %(ping)s\n"     // 10
        "uses = x%(lone)s\n"    // 11
        "a = v\n"
        "fine = ok\n";
    // Must not throw: faulty references are found on read, so one bad value leaves the other keys
    // usable.
    const IniFile ini = IniFile::parse(text, "w.ini");
    const ErrorCase cases[] = {
        {"lone",
         "w.ini, line 2: key 'lone' in section [s]: a \"%\" must be written \"%%\" or "
         "\"%(name)s\""},
        {"word",
         "w.ini, line 3: key 'word' in section [s]: a \"%\" must be written \"%%\" or "
         "\"%(name)s\""},
        {"open",
         "w.ini, line 4: key 'open' in section [s]: a \"%\" must be written \"%%\" or "
         "\"%(name)s\""},
        {"nos",
         "w.ini, line 5: key 'nos' in section [s]: a \"%\" must be written \"%%\" or \"%(name)s\""},
        {"empty",
         "w.ini, line 6: key 'empty' in section [s]: a \"%\" must be written \"%%\" or "
         "\"%(name)s\""},
        {"unknown",
         "w.ini, line 7: key 'unknown' in section [s]: \"%(nope)s\" names no key of the section"},
        {"self",
         "w.ini, line 8: key 'self' in section [s]: \"%(...)s\" references nest deeper than 10 "
         "levels (does a key refer to itself?)"},
        // the fault is reported where it lies, also when reached through a reference
        {"uses",
         "w.ini, line 2: key 'lone' in section [s]: a \"%\" must be written \"%%\" or "
         "\"%(name)s\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)ini.get("s", c.text);
            ADD_FAILURE() << "no error";
        } catch (const IniError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The two keys refer to each other, so the depth bound must end the read. Just the exception
    // type is checked, not which of the two keys is named.
    EXPECT_THROW((void)ini.get("s", "ping"), IniError);
    EXPECT_EQ(ini.get("s", "fine"), "ok");
}

TEST(IniFile, InterpolationChainAtTheDepthBoundStillReads) {
    // k0 -> k1 -> ... : ten levels in all read, eleven do not.
    std::string text = "[s]\n";
    // Writes k0 to k10, each referring to the next; k11 below is the plain value that ends the
    // chain.
    for (int i = 0; i < 11; ++i) {
        text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
    }
    text += "k11 = end\n";
    const IniFile ini = IniFile::parse(text, "t.ini");
    EXPECT_EQ(ini.get("s", "k2"), "end");  // k2 .. k11: 10 values
    // k1 to k11 are 11 values, one past the bound.
    EXPECT_THROW((void)ini.get("s", "k1"), IniError);
}

// "k<i> = %(k<i+1>)s" repeated `fan_out` times, for levels 0 .. levels-1;
// the last level holds `leaf`.
std::string fan_out_file(int levels, int fan_out, const std::string& leaf) {
    // Key k<i> stands on line i + 2, after the header, which is how the line numbers in the
    // expected messages come about. Reading k0 yields the leaf fan_out to the power of levels
    // times: 2 levels with a fan-out of 8 give 64 copies.
    std::string text = "[s]\n";
    for (int i = 0; i < levels; ++i) {
        text += "k" + std::to_string(i) + " = ";
        for (int j = 0; j < fan_out; ++j) {
            text += "%(k" + std::to_string(i + 1) + ")s";
        }
        text += "\n";
    }
    text += "k" + std::to_string(levels) + " = " + leaf + "\n";
    return text;
}

TEST(IniFile, ExpandedValuesAreBoundedInLengthAndReferences) {
    const std::string sixty_four(64, 'x');
    struct Case {
        std::string text;
        const char* key;
        std::optional<std::string> value;  // nullopt: `error` is expected
        std::string error;
    } cases[] = {
        // 64 times 64 bytes: exactly at the bound
        {fan_out_file(2, 8, sixty_four), "k0", std::string(4096, 'x'), ""},
        {fan_out_file(2, 8, sixty_four + "y"), "k0", std::nullopt,
         "t.ini, line 2: key 'k0' in section [s]: the value with its \"%(...)s\" references is "
         "longer than 4096 bytes"},
        // eight-fold fan-out over nine levels: stops at the first value past a bound
        {fan_out_file(9, 8, std::string(512, 'x')), "k0", std::nullopt,
         "t.ini, line 9: key 'k7' in section [s]: the value with its \"%(...)s\" references is "
         "longer than 4096 bytes"},
        {fan_out_file(9, 8, "abcdefgh"), "k0", std::nullopt,
         "t.ini, line 2: key 'k0' in section [s]: the value needs more than 1024 \"%(...)s\" "
         "references"},
        // a long value without references is bounded the same way
        {"[s]\n\nk = " + std::string(4097, 'z') + "\n", "k", std::nullopt,
         "t.ini, line 3: key 'k' in section [s]: the value with its \"%(...)s\" references is "
         "longer than 4096 bytes"},
        {"[s]\nk = " + std::string(4096, 'z') + "\n", "k", std::string(4096, 'z'), ""},
        {"[s]\nk = " + std::string(4095, 'z') + "%%\n", "k", std::string(4095, 'z') + "%", ""},
        // references to empty values cost no length but are counted
        {fan_out_file(9, 8, ""), "k0", std::nullopt,
         "t.ini, line 2: key 'k0' in section [s]: the value needs more than 1024 \"%(...)s\" "
         "references"},
        // 32 + 32 * 32 = 1056 references; 31 + 31 * 31 = 992; 1024 in one value
        {fan_out_file(2, 32, ""), "k0", std::nullopt,
         "t.ini, line 2: key 'k0' in section [s]: the value needs more than 1024 \"%(...)s\" "
         "references"},
        {fan_out_file(2, 31, ""), "k0", std::string(), ""},
        {fan_out_file(1, 1024, ""), "k0", std::string(), ""},
    };
    for (const auto& c : cases) {
        // Some of these texts run to several thousand bytes, so the trace shows only their start.
        SCOPED_TRACE(c.text.substr(0, 80));
        const IniFile ini = IniFile::parse(c.text, "t.ini");
        try {
            EXPECT_EQ(ini.get("s", c.key), c.value);
            // Needed beside the comparison above: a get() that wrongly returned nullopt would
            // equal the nullopt that marks an expected error.
            EXPECT_TRUE(c.value.has_value()) << "no error";
        } catch (const IniError& e) {
            EXPECT_FALSE(c.value.has_value());
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// The text mixes line ends, a byte-order mark, a two-byte character, a continuation and a
// reference loop between base and K, so the cuts fall inside each of them. The loop runs to n ==
// size and so includes the whole text.
TEST(IniFile, EveryPrefixOfATrickyFileParsesOrFailsCleanly) {
    const std::string text =
        "\xEF\xBB\xBF[DEFAULT]\r\nbase = %(k)s/%%\r\n[wifi]\nk = a\n  b\n\n; c\n[x] y\n"
        "[cr\xC3\xA9]\rK:%(base)s%(\n= \n[";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        try {
            const IniFile ini = IniFile::parse(std::string_view(text).substr(0, n), "t.ini");
            for (const auto& s : ini.sections()) {
                // k and base are the two that refer to each other. Reading them may fail, but only
                // with an IniError; anything else escapes and fails the test.
                for (const char* key : {"k", "base"}) {
                    try {
                        (void)ini.get(s, key);
                    } catch (const IniError&) {
                    }
                }
            }
        } catch (const IniError& e) {
            // rfind with position 0 tests for a prefix: wherever the text is cut, a parse error
            // must name the file and a line.
            EXPECT_EQ(std::string(e.what()).rfind("t.ini, line ", 0), 0u) << e.what();
        }
    }
}

class IniFileOnDisk : public ::testing::Test {
  protected:
    // Must stay declared before dir_, which is initialised from it; members are initialised in the
    // order of their declaration.
    testing::TempDir temp_;
    const std::filesystem::path dir_ = temp_.path();
};

// A file that does not exist is a normal case and gives an empty IniFile, so callers see absent
// keys instead of an exception.
TEST_F(IniFileOnDisk, MissingFileReadsAsEmpty) {
    const IniFile ini = IniFile::read(dir_ / "absent.ini");
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_EQ(ini.get("wifi", "ssid"), std::nullopt);
}

TEST_F(IniFileOnDisk, ReadsFileAndNamesItInErrors) {
    const auto good = dir_ / "good.ini";
    // Binary mode keeps the line ends as written; in text mode Windows would turn "\r\n" into
    // "\r\r\n". The temporary stream is closed at the end of the statement, so the content is on
    // disk before read() opens it.
    std::ofstream(good, std::ios::binary) << "[wifi]\r\nssid = home\r\n";
    EXPECT_EQ(IniFile::read(good).get("wifi", "ssid"), "home");

    const auto bad = dir_ / "bad.ini";
    std::ofstream(bad, std::ios::binary) << "[wifi]\nssid\n";
    try {
        IniFile::read(bad);
        ADD_FAILURE() << "no error";
    } catch (const IniError& e) {
        // From disk the message starts with the path as given to read(), where parse() uses the
        // name passed to it.
        EXPECT_EQ(std::string(e.what()).rfind(bad.string() + ", line 2: ", 0), 0u) << e.what();
    }
}

// The directory exists, so it must not be treated like a missing file and read as empty. There is
// no line to name, so the message holds the path and the reason alone.
TEST_F(IniFileOnDisk, UnreadablePathIsAnError) {
    try {
        IniFile::read(dir_);
        ADD_FAILURE() << "no error";
    } catch (const IniError& e) {
        EXPECT_EQ(std::string(e.what()), dir_.string() + ": cannot read: is a directory");
    }
}

}  // namespace
}  // namespace vorlo
