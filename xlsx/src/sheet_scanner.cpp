#include "sheet_scanner.h"

#include <array>
#include <cstring>

#include "ascii_case.h"

namespace xlsx {

namespace {

// Expat is fed at most this much at once, or as much as it was fed before: its own buffer stays
// small, and an unfinished token, which expat reads again from its start at each feed, costs no
// more in all than the text.
constexpr std::size_t expat_slice = 1 << 20;

// A prolog not read by then is left to expat: looked at afresh for every piece, a longer one
// would cost time growing with the square of its length.
constexpr std::size_t longest_prolog = 4096;

// The longest reference the scanner reads, "&#x10FFFF;" (and a decimal one with a few leading
// zeros); longer ones are left to expat.
constexpr std::size_t longest_reference = 12;

// What a byte is to the scanner.
enum : std::uint8_t {
    plain = 0,
    name_start = 1,   // also a name byte
    name_byte = 2,
    space = 4,
    // needs a look in character data: '&', '\r', '>', control bytes, bytes of multi-byte UTF-8
    text_special = 8,
    // needs a look in an attribute value: '&', '<', white space, control bytes, multi-byte UTF-8
    value_special = 16,
    // ends or needs a look in a run of character data, as expat tokenizes it: '&', '\r', '\n',
    // ']', control bytes, bytes of multi-byte UTF-8
    run_special = 32,
};

constexpr std::array<std::uint8_t, 256> make_classes()
{
    std::array<std::uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) {
        std::uint8_t k = plain;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_')
            k |= name_start | name_byte;
        if ((b >= '0' && b <= '9') || b == '.' || b == '-')
            k |= name_byte;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r')
            k |= space;
        if (b < 0x20 || b >= 0x80 || b == '&')
            k |= text_special | value_special;
        if (b == '\n' || b == '\t')
            k &= static_cast<std::uint8_t>(~text_special);
        if (b == '>')
            k |= text_special;
        if (b == '<')
            k |= value_special;
        if ((b < 0x20 && b != '\t') || b >= 0x80 || b == '&' || b == ']')
            k |= run_special;
        c[static_cast<std::size_t>(b)] = k;
    }
    return c;
}

constexpr std::array<std::uint8_t, 256> classes = make_classes();

inline std::uint8_t class_of(char c)
{
    return classes[static_cast<unsigned char>(c)];
}

// Length of the valid UTF-8 sequence of a character XML allows at `p` (its first byte
// >= 0x80); 0 when there is none before `end`.
std::size_t utf8_length(const char* p, const char* end)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    auto tail = [&](std::size_t i) { return p + i < end && (byte(i) & 0xC0) == 0x80; };
    const unsigned char b = byte(0);
    if (b >= 0xC2 && b <= 0xDF)
        return tail(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!tail(1) || !tail(2))
            return 0;
        const unsigned char b1 = byte(1);
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))
            return 0;  // overlong, or a surrogate
        if (b == 0xEF && b1 == 0xBF && byte(2) >= 0xBE)
            return 0;  // U+FFFE and U+FFFF are no characters
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3))
            return 0;
        const unsigned char b1 = byte(1);
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_xml_char(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes the reference at `p` ('&') into `out`; returns the bytes it takes, 0 when it is not a
// predefined entity or a reference to a character XML allows.
std::size_t decode_reference(const char* p, const char* end, std::string& out)
{
    const char* semicolon = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
    if (!semicolon)
        return 0;
    std::string_view name(p + 1, static_cast<std::size_t>(semicolon - p - 1));
    const std::size_t taken = name.size() + 2;
    if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "amp")
        out += '&';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        std::uint32_t value = 0;
        const bool hex = name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        for (char c : digits) {
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<std::uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return 0;
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF)
                return 0;
        }
        if (!is_xml_char(value))
            return 0;
        append_utf8(out, value);
    } else {
        return 0;
    }
    return taken;
}

// Decodes character data (or an attribute value) `raw`. Returns 0 when `raw` is its own
// decoded value, 1 when the value was appended to `out`, -1 when the scanner declines it.
int decode_special(std::string_view raw, bool attribute, std::string& out);

inline int decode(std::string_view raw, bool attribute, std::string& out)
{
    const std::uint8_t special = attribute ? value_special : text_special;
    for (char c : raw) {
        if (class_of(c) & special)
            return decode_special(raw, attribute, out);
    }
    return 0;
}

int decode_special(std::string_view raw, bool attribute, std::string& out)
{
    const std::uint8_t special = attribute ? value_special : text_special;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    // Most values need nothing: check and pass over plain bytes and valid UTF-8.
    for (;;) {
        while (p < end && !(class_of(*p) & special))
            ++p;
        if (p == end)
            return 0;
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x80) {
            std::size_t n = utf8_length(p, end);
            if (n == 0)
                return -1;
            p += n;
        } else if (b == '>' && !attribute) {
            if (p - raw.data() >= 2 && p[-1] == ']' && p[-2] == ']')
                return -1;
            ++p;
        } else {
            break;
        }
    }
    out.append(raw.data(), static_cast<std::size_t>(p - raw.data()));
    while (p < end) {
        const char c = *p;
        const auto b = static_cast<unsigned char>(c);
        if (!(class_of(c) & special)) {
            out += c;
            ++p;
        } else if (b >= 0x80) {
            std::size_t n = utf8_length(p, end);
            if (n == 0)
                return -1;
            out.append(p, n);
            p += n;
        } else if (c == '&') {
            std::size_t n = decode_reference(p, end, out);
            if (n == 0)
                return -1;
            p += n;
        } else if (c == '\r') {
            // A line break in the source is one line feed (one space in a value).
            out += attribute ? ' ' : '\n';
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
            ++p;
        } else if (c == '>' && !attribute) {
            if (p - raw.data() >= 2 && p[-1] == ']' && p[-2] == ']')
                return -1;
            out += c;
            ++p;
        } else {
            return -1;  // '<' in a value, or a control character
        }
    }
    return 1;
}

// The end of the name starting at `at`: letters, digits, '_', '.', '-', with at most one colon
// between two such parts; `at` itself when there is no name there, the end of `text` when the
// name may go on past it.
std::size_t name_end(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    for (int part = 0; part < 2; ++part) {
        if (i >= text.size())
            return text.size();
        if (!(class_of(text[i]) & name_start))
            return part == 0 ? at : i - 1;
        ++i;
        while (i < text.size() && (class_of(text[i]) & name_byte))
            ++i;
        if (part == 0 && i < text.size() && text[i] == ':')
            ++i;
        else
            break;
    }
    return i;
}

std::size_t skip_space(std::string_view text, std::size_t at)
{
    while (at < text.size() && (class_of(text[at]) & space))
        ++at;
    return at;
}

std::string_view prefix_with_colon(std::string_view qname)
{
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon + 1);
}

// `qname` has exactly `prefix` (with its colon; empty for none).
inline bool has_prefix(std::string_view qname, std::string_view prefix)
{
    // Names are short: a loop, not memchr.
    std::size_t colon = 0;
    while (colon < qname.size() && qname[colon] != ':')
        ++colon;
    if (colon == qname.size())
        return prefix.empty();
    return prefix.size() == colon + 1 && qname.substr(0, colon + 1) == prefix;
}

}  // namespace

void SheetScanner::Rest::start_element(xml::Parser& p, std::string_view qname, const xml::Attributes& attrs,
                                       xml::TagSpan tag)
{
    start_passed_ = tag.begin >= from;
    if (start_passed_)
        to_.start_element(p, qname, attrs, tag);
}

void SheetScanner::Rest::end_element(xml::Parser& p, std::string_view qname, xml::TagSpan tag)
{
    // The end of an empty element <a/> goes where its start went.
    if (tag.length == 0 ? start_passed_ : tag.begin >= from)
        to_.end_element(p, qname, tag);
}

void SheetScanner::Rest::characters(xml::Parser& p, std::string_view text)
{
    if (p.current_byte_index() >= from)
        to_.characters(p, text);
}

SheetScanner::SheetScanner(std::string part_name, xml::Handler& handler)
    : handler_(handler), rest_(handler), parser_(std::move(part_name), rest_)
{
}

bool SheetScanner::feed(std::string_view text, bool last)
{
    if (declined_)
        return feed_expat(text, last);
    if (ends_.empty() || ends_.back() != text.size())
        ends_.push_back(text.size());
    for (;;) {
        Step step = Step::done;
        switch (part_) {
        case Part::prolog: step = read_prolog(text, last); break;
        case Part::content: step = read_content(text, last); break;
        case Part::epilog: step = read_epilog(text, last); break;
        case Part::end: return true;
        }
        if (parser_.stopped())
            return false;
        if (step == Step::decline || (step == Step::more && last))
            return hand_over(text, last);
        if (step == Step::more)
            return true;
    }
}

bool SheetScanner::hand_over(std::string_view text, bool last)
{
    declined_ = true;
    rest_.from = checkpoint_;
    // In the pieces the text came in, as expat's events (and errors) depend on them.
    for (std::size_t i = 0; i + 1 < ends_.size(); ++i) {
        if (!feed_expat(text.substr(0, ends_[i]), false))
            return false;
    }
    ends_.clear();
    return feed_expat(text, last);
}

bool SheetScanner::feed_expat(std::string_view text, bool last)
{
    do {
        std::size_t n = std::min(std::max(expat_slice, expat_fed_), text.size() - expat_fed_);
        bool final_piece = last && expat_fed_ + n == text.size();
        if (!parser_.feed(text.substr(expat_fed_, n), final_piece))
            return false;
        expat_fed_ += n;
    } while (expat_fed_ < text.size());
    return true;
}

SheetScanner::Step SheetScanner::read_prolog(std::string_view text, bool)
{
    // Waits only while the text may still begin with a byte order mark or a declaration: expat
    // gives the root's events as soon as it has them, and the scanner gives them as soon too.
    constexpr std::string_view bom = "\xEF\xBB\xBF", declaration = "<?xml";
    auto begins = [&](std::size_t from, std::string_view with) {
        const std::string_view got = text.substr(std::min(from, text.size()), with.size());
        return with.substr(0, got.size()) == got;
    };
    std::size_t at = 0;
    if (begins(0, bom)) {
        if (text.size() < bom.size())
            return Step::more;
        at = bom.size();
    }
    if (begins(at, declaration)) {
        if (text.size() < at + declaration.size())
            return Step::more;
        Step step = read_declaration(text, at);
        if (step == Step::more && text.size() > longest_prolog)
            return Step::decline;
        if (step != Step::done)
            return step;
    }
    at = skip_space(text, at);
    if (at == text.size())
        return text.size() > longest_prolog ? Step::decline : Step::more;
    if (text[at] != '<')
        return Step::decline;
    checkpoint_ = searched_to_ = at;
    part_ = Part::content;
    return Step::done;
}

SheetScanner::Step SheetScanner::read_declaration(std::string_view text, std::size_t& at)
{
    std::size_t close = text.find("?>", at);
    if (close == std::string_view::npos)
        return Step::more;
    std::string_view decl = text.substr(at + 5, close - at - 5);
    std::string_view encoding;
    // version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"], nothing else.
    std::size_t i = 0;
    int seen = 0;
    while (i < decl.size()) {
        std::size_t before = i;
        i = skip_space(decl, i);
        if (i == decl.size())
            break;
        if (i == before)
            return Step::decline;
        std::size_t name_stop = name_end(decl, i);
        std::string_view name = decl.substr(i, name_stop - i);
        i = skip_space(decl, name_stop);
        if (i >= decl.size() || decl[i] != '=')
            return Step::decline;
        i = skip_space(decl, i + 1);
        if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
            return Step::decline;
        std::size_t value_end = decl.find(decl[i], i + 1);
        if (value_end == std::string_view::npos)
            return Step::decline;
        std::string_view value = decl.substr(i + 1, value_end - i - 1);
        i = value_end + 1;
        if (seen == 0 && name == "version" && value == "1.0") {
            seen = 1;
        } else if (seen == 1 && name == "encoding" && equal_ignoring_ascii_case(value, "UTF-8")) {
            encoding = value;
            seen = 2;
        } else if (seen >= 1 && seen < 3 && name == "standalone" && (value == "yes" || value == "no")) {
            seen = 3;
        } else {
            return Step::decline;
        }
    }
    if (seen == 0)
        return Step::decline;
    parser_.set_declared_encoding(encoding);
    at = close + 2;
    return Step::done;
}

SheetScanner::Step SheetScanner::read_content(std::string_view text, bool)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (;;) {
        // Text between tags is mostly short: a few bytes are looked at before memchr.
        const char* lt = begin + searched_to_;
        const char* const near_end = std::min(end, lt + 16);
        while (lt < near_end && *lt != '<')
            ++lt;
        if (lt == near_end)
            lt = lt < end ? static_cast<const char*>(std::memchr(lt, '<', static_cast<std::size_t>(end - lt))) : nullptr;
        searched_to_ = lt ? static_cast<std::size_t>(lt - begin) : text.size();
        if (searched_to_ > checkpoint_) {
            const Step step = read_characters(text, searched_to_);
            if (step != Step::done || parser_.stopped())
                return step;
        }
        if (!lt || lt + 1 >= end)
            return Step::more;
        const std::size_t at = searched_to_;
        if (!tag_may_be_complete(text, at))
            return Step::more;
        const Step step = lt[1] == '/' ? read_end_tag(text, at) : read_start_tag(text, at);
        if (step == Step::more && pending_tag_.at != at)
            pending_tag_ = {at, at + 1, 0};
        if (step != Step::done)
            return step;
        if (parser_.stopped() || open_.empty())
            return Step::done;
    }
}

SheetScanner::Step SheetScanner::read_characters(std::string_view text, std::size_t stop)
{
    // Given in the events expat gives: a run of characters up to the end of the text given so
    // far, each reference, each line break; what expat waits to see the end of (a last '\r', a
    // last ']' or "]]", a cut reference or UTF-8 sequence) waits here too.
    const char* const begin = text.data();
    const char* const data_end = begin + text.size();
    const char* const run_end = begin + stop;
    const char* p = begin + checkpoint_;
    auto give = [&](std::string_view chars, const char* next) {
        handler_.characters(parser_, chars);
        checkpoint_ = static_cast<std::size_t>(next - begin);
        p = next;
        return !parser_.stopped();
    };
    while (p < run_end) {
        const char c = *p;
        if (c == '&') {
            const std::size_t room = std::min(static_cast<std::size_t>(run_end - p), longest_reference);
            const char* semicolon = static_cast<const char*>(std::memchr(p, ';', room));
            if (!semicolon)
                return run_end == data_end && room < longest_reference ? Step::more : Step::decline;
            text_.clear();
            if (decode_reference(p, semicolon + 1, text_) == 0)
                return Step::decline;
            if (!give(text_, semicolon + 1))
                return Step::done;
        } else if (c == '\n') {
            if (!give("\n", p + 1))
                return Step::done;
        } else if (c == '\r') {
            if (p + 1 == data_end)
                return Step::more;
            if (!give("\n", p + (p[1] == '\n' ? 2 : 1)))
                return Step::done;
        } else {
            const char* q = p;
            for (;;) {
                while (q < run_end && !(class_of(*q) & run_special))
                    ++q;
                if (q == run_end || *q == '&' || *q == '\r' || *q == '\n')
                    break;
                const auto b = static_cast<unsigned char>(*q);
                if (b == ']') {
                    if (q + 1 == data_end || (q[1] == ']' && q + 2 == data_end))
                        break;  // "]]>" cannot be told apart yet
                    if (q[1] == ']' && q[2] == '>')
                        return Step::decline;
                    ++q;
                } else if (b >= 0xC0 && b < 0xF8) {
                    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                    if (static_cast<std::size_t>(data_end - q) < n)
                        break;  // the rest of the character is still to come
                    if (utf8_length(q, data_end) != n)
                        return Step::decline;
                    q += n;
                } else {
                    return Step::decline;  // a control character or a byte no character begins with
                }
            }
            if (q == p)
                return Step::more;
            if (!give(std::string_view(p, static_cast<std::size_t>(q - p)), q))
                return Step::done;
        }
    }
    return Step::done;
}

bool SheetScanner::tag_may_be_complete(std::string_view text, std::size_t at)
{
    if (pending_tag_.at != at)
        return true;
    // A '>' outside quoted values ends the tag: until one comes, the tag is looked at no further.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + pending_tag_.looked_to;
    char quote = pending_tag_.quote;
    bool complete = false;
    while (p < end && !complete) {
        if (quote) {
            p = static_cast<const char*>(std::memchr(p, quote, static_cast<std::size_t>(end - p)));
            if (!p) {
                p = end;
                break;
            }
            quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else {
            complete = *p == '>';
        }
        ++p;
    }
    pending_tag_.looked_to = static_cast<std::size_t>(p - begin);
    pending_tag_.quote = quote;
    return complete;
}

SheetScanner::Step SheetScanner::read_start_tag(std::string_view text, std::size_t at)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const std::size_t name_stop = name_end(text, at + 1);
    if (name_stop == text.size())
        return Step::more;
    if (name_stop == at + 1)
        return Step::decline;  // '<!', '<?', or no name
    const std::string_view qname(begin + at + 1, name_stop - at - 1);
    values_.clear();
    std::size_t count = 0;
    bool any_decoded = false;
    const char* p = begin + name_stop;
    bool empty = false;
    for (;;) {
        const char* const before = p;
        while (p < end && (class_of(*p) & space))
            ++p;
        if (p >= end)
            return Step::more;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p + 1 >= end)
                return Step::more;
            if (p[1] != '>')
                return Step::decline;
            p += 2;
            empty = true;
            break;
        }
        if (p == before)
            return Step::decline;  // attributes are apart
        const std::size_t name_at = static_cast<std::size_t>(p - begin);
        const std::size_t attr_stop = name_end(text, name_at);
        if (attr_stop == text.size())
            return Step::more;
        if (attr_stop == name_at)
            return Step::decline;
        const std::string_view name(p, attr_stop - name_at);
        p = begin + attr_stop;
        while (p < end && (class_of(*p) & space))
            ++p;
        if (p >= end)
            return Step::more;
        if (*p != '=')
            return Step::decline;
        ++p;
        while (p < end && (class_of(*p) & space))
            ++p;
        if (p >= end)
            return Step::more;
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            return Step::decline;
        const char* const value_begin = ++p;
        while (p < end && *p != quote)
            ++p;
        if (p >= end)
            return Step::more;
        const std::string_view raw(value_begin, static_cast<std::size_t>(p - value_begin));
        ++p;
        if (count == max_attributes)
            return Step::decline;
        for (std::size_t k = 0; k < count; ++k) {
            if (attributes_[k].name == name)
                return Step::decline;
        }
        const int decoded = decode(raw, true, values_);
        if (decoded < 0)
            return Step::decline;
        attributes_[count] = {name, raw};
        value_ends_[count] = decoded == 0 ? 0 : values_.size();
        any_decoded |= decoded != 0;
        ++count;
    }
    if (any_decoded) {
        // Decoded values live in values_, which is complete now.
        std::size_t value_begin = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (value_ends_[k] != 0) {
                attributes_[k].value = std::string_view(values_).substr(value_begin, value_ends_[k] - value_begin);
                value_begin = value_ends_[k];
            }
        }
    }
    if (open_.empty())
        root_prefix_ = prefix_with_colon(qname);
    const bool sheet_data = open_.size() == 1 && xml::local_name(qname) == "sheetData";
    if ((sheet_data || sheet_data_depth_ != 0) && !has_prefix(qname, root_prefix_))
        return Step::decline;
    if (sheet_data && !empty)
        sheet_data_depth_ = 2;
    const std::size_t tag_end = static_cast<std::size_t>(p - begin);
    checkpoint_ = searched_to_ = tag_end;
    handler_.start_element(parser_, qname, xml::Attributes(attributes_.data(), count),
                           xml::TagSpan{at, tag_end - at});
    if (empty) {
        // As expat does, even when the start's handler stopped the reading.
        handler_.end_element(parser_, qname, xml::TagSpan{tag_end, 0});
        if (open_.empty())
            part_ = Part::epilog;
    } else {
        open_.push_back({at + 1, qname.size()});
    }
    return Step::done;
}

SheetScanner::Step SheetScanner::read_end_tag(std::string_view text, std::size_t at)
{
    if (open_.empty())
        return Step::decline;
    const Open open = open_.back();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* const name = begin + at + 2;
    if (static_cast<std::size_t>(end - name) <= open.length)
        return Step::more;
    if (std::memcmp(name, begin + open.begin, open.length) != 0)
        return Step::decline;
    const char* p = name + open.length;
    while (p < end && (class_of(*p) & space))
        ++p;
    if (p >= end)
        return Step::more;
    if (*p != '>')
        return Step::decline;
    ++p;
    const std::string_view qname(name, open.length);
    open_.pop_back();
    if (sheet_data_depth_ != 0 && open_.size() < 2)
        sheet_data_depth_ = 0;
    if (open_.empty())
        part_ = Part::epilog;
    const std::size_t tag_end = static_cast<std::size_t>(p - begin);
    checkpoint_ = searched_to_ = tag_end;
    handler_.end_element(parser_, qname, xml::TagSpan{at, tag_end - at});
    return Step::done;
}

SheetScanner::Step SheetScanner::read_epilog(std::string_view text, bool last)
{
    std::size_t at = skip_space(text, checkpoint_);
    if (at < text.size())
        return Step::decline;  // anything but white space after the root
    checkpoint_ = at;  // no event comes after the root: white space is looked at once
    if (!last)
        return Step::more;
    part_ = Part::end;
    return Step::done;
}

}  // namespace xlsx
