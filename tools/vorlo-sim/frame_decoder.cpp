/*
 * Splits a byte stream into display frames and decodes each into named fields. scan_frame picks a
 * reader by the first one or two bytes, and the reader walks the text with a Cursor that fills the
 * DecodedFrame. Positions count characters, not bytes, because the layouts have fixed character
 * widths; they are turned into bytes only when a frame's length is reported. Two thrown types end
 * a reader early: NeedMore when the buffer stops inside a frame, Broken when the text does not
 * fit. No state is kept between calls, so an unfinished frame is decoded again from its first byte
 * once more has arrived. decode_frame uses the same path for a text that should be exactly one
 * frame.
 */
#include "tools/vorlo-sim/frame_decoder.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/protocol.hpp"
#include "common/version.hpp"

namespace vorlo::sim {
namespace {

// The buffer as characters: the byte offset where each one starts. A UTF-8 sequence cut
// off at the end of the buffer is left out (its bytes have not all arrived); a byte that
// starts no valid sequence counts as one character.
class Chars {
  public:
    // The lead byte gives the length and the following bytes must have the form 10xxxxxx, else the
    // lead counts alone. The bytes 61 C3 A9 give starts 0 and 1 and the end mark 3, so two
    // characters.
    explicit Chars(std::string_view bytes) : bytes_(bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto b = static_cast<unsigned char>(bytes[i]);
            std::size_t len = b < 0x80           ? 1
                              : (b >> 5) == 0x6  ? 2
                              : (b >> 4) == 0xE  ? 3
                              : (b >> 3) == 0x1E ? 4
                                                 : 1;
            if (i + len > bytes.size()) {
                break;
            }
            for (std::size_t k = 1; k < len; ++k) {
                if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                    len = 1;
                    break;
                }
            }
            starts_.push_back(i);
            i += len;
        }
        // An end mark behind the last character: it lets starts_[i + 1] serve for each character,
        // gives size() its "- 1", and makes byte_offset(size()) valid. After a cut-off sequence it
        // points at that sequence's first byte.
        starts_.push_back(i);
    }
    std::size_t size() const { return starts_.size() - 1; }
    // The character at `i` when it is one byte (ASCII), else 0.
    char ascii(std::size_t i) const {
        std::size_t b = starts_[i];
        // Characters of several bytes give 0, so they never compare equal to a separator. The
        // index must be below size().
        return starts_[i + 1] - b == 1 ? bytes_[b] : '\0';
    }
    std::string_view text(std::size_t from, std::size_t to) const {
        // The view points into the caller's buffer and is valid only as long as that buffer is.
        return bytes_.substr(starts_[from], starts_[to] - starts_[from]);
    }
    std::size_t byte_offset(std::size_t i) const { return starts_[i]; }

  private:
    std::string_view bytes_;
    std::vector<std::size_t> starts_;
};

// Neither type derives from std::exception; scan_frame catches both, so they do not leave this
// code.
struct NeedMore {};
struct Broken {
    std::string why;
};

std::string rtrim_spaces(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') {
        --end;
    }
    return std::string(text.substr(0, end));
}

// Pad spaces are ignored, so "net==   " counts as ending in the mark.
bool ends_with_marker(std::string_view field) {
    std::string t = rtrim_spaces(field);
    return t.size() >= 2 && t.compare(t.size() - 2, 2, "==") == 0;
}

// Walks a frame's layout; throws NeedMore when the buffer ends inside the frame and
// Broken when the text does not fit the layout.
class Cursor {
  public:
    Cursor(const Chars& chars, DecodedFrame& out) : c_(chars), out_(out) {}

    // Counted in characters. The readers set it past the frame's prefix themselves, and scan_frame
    // reads it afterwards to find the frame's end.
    std::size_t pos = 0;

    char peek() const {
        if (pos >= c_.size()) {
            throw NeedMore{};
        }
        return c_.ascii(pos);
    }
    void expect(char ch, std::string_view before) {
        // A mismatch leaves pos on the offending character, from which scan_frame then searches
        // for the "@" that closes the broken frame.
        if (peek() != ch) {
            throw Broken{std::string("expected '") + ch + "' before " + std::string(before)};
        }
        ++pos;
    }
    // Takes n characters whatever they are, so a padded name may contain "#" or "@" without ending
    // its field.
    std::string_view fixed(std::size_t n) {
        if (pos + n > c_.size()) {
            throw NeedMore{};
        }
        auto t = c_.text(pos, pos + n);
        pos += n;
        return t;
    }
    // The text up to (not including) the next "#" or "@".
    std::string_view to_separator() {
        // The separator itself is not consumed: the caller checks it with expect, which is how a
        // "@" in place of a "#" is noticed. The result can be empty.
        std::size_t end = pos;
        for (;; ++end) {
            if (end >= c_.size()) {
                throw NeedMore{};
            }
            char ch = c_.ascii(end);
            if (ch == '#' || ch == '@') {
                break;
            }
        }
        auto t = c_.text(pos, end);
        pos = end;
        return t;
    }

    void number(nlohmann::ordered_json& into, const std::string& name, std::string_view text) {
        // Text with a tab or line end is refused even if parse_whole yields a value for it.
        if (auto v = parse_whole(text);
            v && text.find_first_of("\t\r\n") == std::string_view::npos) {
            into[name] = *v;
        } else {
            // A bad number is not Broken: the raw text is stored and the walk goes on, so the
            // other fields are still decoded. Only the first such fault is kept.
            into[name] = std::string(text);
            if (out_.error.empty()) {
                out_.error = "field " + name + " is not a number: \"" + std::string(text) + "\"";
            }
        }
    }
    void number(const std::string& name, std::string_view text) { number(out_.fields, name, text); }
    void text(nlohmann::ordered_json& into, const std::string& name, std::string_view t) {
        into[name] = rtrim_spaces(t);
    }
    void text(const std::string& name, std::string_view t) { text(out_.fields, name, t); }

  private:
    const Chars& c_;
    DecodedFrame& out_;
};

// Number and Text run to the next separator; Name15 and Name25 have a fixed width and are cut by
// count.
enum class Form { Number, Name15, Name25, Text };
struct FieldSpec {
    const char* name;
    Form form;
};

// Fields 1 to 23, shared by every status variant (the older frame has 1 to 10).
constexpr FieldSpec kStatusHead[] = {
    {"currentmode", Form::Number},
    {"currentdisplaymode", Form::Number},
    {"cardtype", Form::Number},
    {"cpuload", Form::Number},
    {"ramusage", Form::Number},
    {"gpuload", Form::Number},
    {"gpumem_free", Form::Number},
    {"gputemp", Form::Number},
    {"gpuname", Form::Name15},
    {"datetime", Form::Text},
    {"cputype", Form::Number},
    {"cpucore", Form::Number},
    {"cputhread", Form::Number},
    {"cpucurrentfreq", Form::Number},
    {"cpucurrentfreq2", Form::Number},
    {"cpuname", Form::Name25},
    {"cputemp", Form::Number},
    {"mb_recv", Form::Number},
    {"mb_sent", Form::Number},
    {"dl_rate", Form::Number},
    {"ul_rate", Form::Number},
    {"networktype", Form::Number},
    {"myip", Form::Text},
};

// Reads the first count entries of kStatusHead, so count may be at most 23. The "#" is expected
// before each field but the first; the one after the last is left to the caller, since what
// follows depends on the frame.
void head_fields(Cursor& cur, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const FieldSpec& f = kStatusHead[i];
        if (i > 0) {
            cur.expect('#', f.name);
        }
        switch (f.form) {
            case Form::Number:
                cur.number(f.name, cur.to_separator());
                break;
            case Form::Name15:
                cur.text(f.name, cur.fixed(15));
                break;
            case Form::Name25:
                cur.text(f.name, cur.fixed(25));
                break;
            case Form::Text:
                cur.text(f.name, cur.to_separator());
                break;
        }
    }
}

// Fields 24 to 39 of device 1's frame, up to and including the final "@".
void device1_tail(Cursor& cur) {
    cur.number("currentdisplaytemp", cur.to_separator());
    cur.expect('#', "disk1name");
    cur.text("disk1name", cur.fixed(12));
    cur.number("disk1read", cur.to_separator());
    cur.expect('#', "disk1readunit");
    cur.number("disk1readunit", cur.to_separator());
    cur.expect('#', "disk1write");
    cur.number("disk1write", cur.to_separator());
    cur.expect('#', "disk1writeunit");
    // From here to disk2name there are no separators and only widths divide the fields: "1250"
    // followed by the name is unit 1 and free 250.
    cur.number("disk1writeunit", cur.fixed(1));
    cur.number("disk1free", cur.fixed(3));
    cur.text("disk2name", cur.fixed(12));
    cur.number("disk2read", cur.to_separator());
    cur.expect('#', "disk2readunit");
    cur.number("disk2readunit", cur.to_separator());
    cur.expect('#', "disk2write");
    cur.number("disk2write", cur.to_separator());
    cur.expect('#', "disk2writeunit");
    // Fields 35 to 39 run together up to the "@": 1, 3, 1, 3 and 5 characters. Only the
    // storage count (37) is read from what is left, so a two-digit count decodes right.
    std::string_view group = cur.to_separator();
    // Indexed anew so that the positions below count characters within the group.
    Chars g(group);
    // 13 is 1 + 3 + 1 + 3 + 5. A shorter group would make the ranges below overlap or run
    // backwards.
    if (g.size() < 13) {
        throw Broken{"fields 35 to 39 are " + std::to_string(g.size()) + " characters, not 13"};
    }
    std::size_t n = g.size();
    cur.number("disk2writeunit", g.text(0, 1));
    cur.number("disk2free", g.text(1, 4));
    // The last 8 characters belong to the time zone and showfps, so the count gets what lies
    // between. With 13 characters that is position 4 alone, with 14 positions 4 and 5.
    cur.number("hddcount", g.text(4, n - 8));
    cur.number("mytimezone", g.text(n - 8, n - 5));
    cur.number("showfps", g.text(n - 5, n));
    cur.expect('@', "the end");
}

void status_frame(Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Status;
    // Skips the "!" and the kind byte.
    cur.pos = 2;
    head_fields(cur, 23);
    cur.expect('#', "the variant's tail");
    std::size_t tail = cur.pos;
    // The three variants share the 23 head fields and are told apart by what follows: "@" at once,
    // 30 spaces and "@", or the disk fields.
    if (cur.peek() == '@') {
        out.variant = "device3_4";
        ++cur.pos;
        return;
    }
    if (cur.peek() == ' ') {
        // Waits until 31 characters are there. This does not hold up a complete device1 tail,
        // which is longer: its two disk names and closing group alone take 37.
        std::string_view rest = cur.fixed(31);
        if (rest == std::string(30, ' ') + "@") {
            out.variant = "device2";
            return;
        }
        // A device1 tail may also begin with a space, so the walk goes back to where the tail
        // started.
        cur.pos = tail;
    }
    out.variant = "device1";
    device1_tail(cur);
}

void older_frame(Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Older;
    out.variant = "older";
    // The prefix is the single "%"; this form has no kind byte.
    cur.pos = 1;
    head_fields(cur, 10);
    cur.expect('@', "the end");
}

void core_frame(Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Core;
    cur.pos = 2;
    auto cores = nlohmann::ordered_json::array();
    // Each round takes one core as "#load#clock#temperature", so "#12#3400#55@" is one core. A "@"
    // right after the prefix gives an empty list.
    while (cur.peek() != '@') {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        cur.expect('#', "a core's load");
        cur.number(entry, "load", cur.to_separator());
        cur.expect('#', "a core's clock");
        cur.number(entry, "freq", cur.to_separator());
        cur.expect('#', "a core's temperature");
        cur.number(entry, "temp", cur.to_separator());
        cores.push_back(std::move(entry));
    }
    ++cur.pos;
    // Stored only after the "@" was reached; a broken frame therefore reports no cores at all.
    out.fields["cores"] = std::move(cores);
}

void gpu_frame(Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Gpu;
    cur.pos = 2;
    // The count is reported as sent; the loop runs to the "@" and does not use it.
    cur.number("count", cur.to_separator());
    auto gpus = nlohmann::ordered_json::array();
    while (cur.peek() != '@') {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        cur.expect('#', "a GPU's name");
        // Cut by width, so a "#" or "@" inside a GPU's name does not end the entry.
        cur.text(entry, "name", cur.fixed(15));
        cur.expect('#', "a GPU's type");
        cur.number(entry, "type", cur.to_separator());
        cur.expect('#', "a GPU's load");
        cur.number(entry, "load", cur.to_separator());
        cur.expect('#', "a GPU's clock");
        cur.number(entry, "freq", cur.to_separator());
        cur.expect('#', "a GPU's temperature");
        cur.number(entry, "temp", cur.to_separator());
        gpus.push_back(std::move(entry));
    }
    ++cur.pos;
    out.fields["gpus"] = std::move(gpus);
}

// "!/", SSID + "==" padded to 40 (or wider), "#", password + "==" padded to 40 (or
// wider), six short values (3, 3, 5, 3, 3, 2), "@". No value is escaped, so the
// separators are found by the "==" marks: the SSID field ends at the first "#" from
// offset 42 on whose field ends in "==" (pad spaces aside), the frame at the first "@"
// that leaves at least 59 characters after that "#" with a password field ending in "==".
void settings_frame(const Chars& c, Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Settings;
    // 42 is the two prefix characters plus the 40 of a padded SSID field; 19 is the sum of the six
    // widths, 3 + 3 + 5 + 3 + 3 + 2.
    constexpr std::size_t kSsidEnd = 42;
    constexpr std::size_t kTail = 19;
    std::size_t hash = kSsidEnd;
    for (;; ++hash) {
        if (hash >= c.size()) {
            throw NeedMore{};
        }
        // A 39-character SSID with its "==" takes 41 characters, so its "#" stands at 43, which is
        // why the search goes on past 42.
        if (c.ascii(hash) == '#' && ends_with_marker(c.text(2, hash))) {
            break;
        }
    }
    std::size_t pw = hash + 1;
    // The first place a closing "@" can stand: with the "#" at 42, pw is 43 and the search starts
    // at 102. An earlier "@" must belong to the password.
    for (std::size_t at = pw + 40 + kTail;; ++at) {
        if (at >= c.size()) {
            throw NeedMore{};
        }
        if (c.ascii(at) != '@') {
            continue;
        }
        // The password field ends after its last "==" that leaves room for the tail.
        std::size_t mark = 0;
        // The last mark wins, so a password that ends in "==" itself survives: "a====" gives
        // "a==".
        for (std::size_t e = pw + 2; e + kTail <= at; ++e) {
            if (c.text(e - 2, e) == "==") {
                mark = e;
            }
        }
        if (mark == 0) {
            continue;
        }
        // A short field ends at its padded width of 40, a longer one right after its mark.
        std::size_t field_end = std::max(mark, pw + 40);
        // Anything but spaces between the mark and the field's end shows that this "@" is not the
        // closing one, so the next is tried.
        if (rtrim_spaces(c.text(mark, field_end)).size() != 0) {
            continue;
        }
        std::string ssid = rtrim_spaces(c.text(2, hash));
        // Only the two mark characters are dropped; spaces the SSID had before the mark remain.
        out.fields["ssid"] = ssid.substr(0, ssid.size() - 2);
        out.fields["password"] = std::string(c.text(pw, mark - 2));
        static constexpr const char* kNames[] = {"clock_waittime", "slideshow_rotation",
                                                 "timezone",       "default_idle_screen",
                                                 "random_image",   "clock_color"};
        static constexpr std::size_t kWidths[] = {3, 3, 5, 3, 3, 2};
        std::vector<std::string> values;
        // With exactly 19 characters the widths decide, which works even where full values touch.
        // A longer tail has a value wider than its slot, so the widths no longer hold and spaces
        // must divide the values.
        if (at - field_end == kTail) {
            std::size_t p = field_end;
            for (std::size_t w : kWidths) {
                values.push_back(rtrim_spaces(c.text(p, p + w)));
                p += w;
            }
        } else {
            std::string tail(c.text(field_end, at));
            std::size_t i = 0;
            while (i < tail.size()) {
                std::size_t s = tail.find_first_not_of(' ', i);
                if (s == std::string::npos) {
                    break;
                }
                std::size_t e = tail.find(' ', s);
                if (e == std::string::npos) {
                    e = tail.size();
                }
                values.push_back(tail.substr(s, e - s));
                i = e;
            }
            // A value wider than its slot can touch the next: "1234" and then "5" read as "12345",
            // which leaves five values instead of six.
            if (values.size() != 6) {
                out.error = "the six short settings values cannot be told apart: \"" + tail + "\"";
                // Fills up with empty strings or drops the surplus, so that the loop below can
                // index six values.
                values.resize(6);
            }
        }
        for (std::size_t i = 0; i < 6; ++i) {
            out.fields[kNames[i]] = values[i];
        }
        cur.pos = at + 1;
        return;
    }
}

void version_frame(Cursor& cur, DecodedFrame& out) {
    out.kind = FrameKind::Version;
    // After the prefix the request consists of "@#@" alone, so its first "@" is not the end.
    cur.pos = 2;
    cur.expect('@', "the version request's end");
    cur.expect('#', "the version request's end");
    cur.expect('@', "the version request's end");
}

// Bytes up to the next possible frame start ("!" or "%") after the first one.
std::size_t junk_length(std::string_view buffer) {
    // Starting at 1 makes the length at least 1 for a buffer that is not empty, so a scan gets
    // past a start byte that led to nothing. "ab!x" gives 2.
    std::size_t next = buffer.find_first_of("!%", 1);
    return next == std::string_view::npos ? buffer.size() : next;
}

}  // namespace

std::string_view kind_name(FrameKind kind) {
    switch (kind) {
        case FrameKind::Version:
            return "version";
        case FrameKind::Status:
            return "status";
        case FrameKind::Older:
            return "older";
        case FrameKind::Core:
            return "core";
        case FrameKind::Gpu:
            return "gpu";
        case FrameKind::Settings:
            return "settings";
        // There is no default branch, so a compiler can warn when a new kind is not named here.
        case FrameKind::Unknown:
            break;
    }
    return "unknown";
}

// Reports the frame at the start of the buffer and how many bytes it took; the caller removes
// those and calls again. Junk and broken frames are reported as frames too, so the stream keeps
// moving.
ScanResult scan_frame(std::string_view buffer) {
    ScanResult result;
    if (buffer.empty()) {
        return result;
    }
    DecodedFrame& out = result.frame;
    // Must run after the reader, because it returns a copy of result with the fields filled so
    // far. consumed counts bytes and length counts characters, so they differ for non-ASCII text.
    auto finish = [&](std::size_t bytes) {
        result.status = ScanResult::Status::Frame;
        result.consumed = bytes;
        out.raw = std::string(buffer.substr(0, bytes));
        out.length = Chars(out.raw).size();
        return result;
    };
    if (buffer[0] != '!' && buffer[0] != '%') {
        return finish(junk_length(buffer));
    }
    // A lone "!" does not tell the kind yet, so the answer is to wait for the next byte.
    if (buffer[0] == '!' && buffer.size() < 2) {
        return result;
    }
    Chars chars(buffer);
    Cursor cur(chars, out);
    try {
        if (buffer[0] == '%') {
            older_frame(cur, out);
        } else {
            switch (buffer[1]) {
                case kKindVersion:
                    version_frame(cur, out);
                    break;
                case kKindStatus:
                    status_frame(cur, out);
                    break;
                case kKindCore:
                    core_frame(cur, out);
                    break;
                case kKindGpu:
                    gpu_frame(cur, out);
                    break;
                case kKindSettings:
                    settings_frame(chars, cur, out);
                    break;
                default:
                    // A "!" before an unknown kind byte is junk up to the next possible start, not
                    // a frame to wait for.
                    return finish(junk_length(buffer));
            }
        }
        return finish(chars.byte_offset(cur.pos));
    } catch (const NeedMore&) {
        // A fresh result drops the fields read so far, so the caller never sees half a frame.
        return ScanResult{};
    } catch (const Broken& b) {
        // Answered like its kind, reported with the fault; it ends at the next "@".
        std::size_t from = chars.byte_offset(std::min(cur.pos, chars.size()));
        std::size_t at = buffer.find('@', from);
        // Replaces an earlier note about a bad number, since the broken layout is the graver
        // fault.
        out.error = b.why;
        // Without a "@" in the buffer all of it is given up; bytes that arrive later are scanned
        // as a new start.
        return finish(at == std::string_view::npos ? buffer.size() : at + 1);
    }
}

// For a text that is already whole, so waiting is no option: an unfinished frame, or an empty
// text, becomes an error that carries the raw text.
DecodedFrame decode_frame(std::string_view text) {
    ScanResult r = scan_frame(text);
    if (r.status == ScanResult::Status::NeedMore) {
        DecodedFrame f;
        f.raw = std::string(text);
        f.length = Chars(text).size();
        f.error = "incomplete frame";
        return f;
    }
    if (r.consumed != text.size()) {
        // Text left over makes the whole Unknown, though the fields decoded from its first frame
        // stay in the result.
        r.frame.kind = FrameKind::Unknown;
        r.frame.error = "text after the frame's end";
    }
    return r.frame;
}

}  // namespace vorlo::sim
