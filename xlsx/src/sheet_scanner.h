#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml.h"

// Reads a worksheet part in expat's place, for speed. Not part of the library's interface.
namespace xlsx {

// Reads the markup spreadsheet programs write for a worksheet (elements, attributes in either
// quote, the predefined entities, character references, white space, UTF-8) and gives a
// handler exactly the events xml::Parser would give it, scanning the bytes directly. Anything
// else (a DOCTYPE, comments, processing instructions, CDATA, another encoding, a foreign prefix
// inside sheetData, malformed markup) it declines: expat then reads the part from its start,
// and the handler is given only the events the scanner had not given it yet. So the handler
// sees the same events, errors included, on either path.
class SheetScanner {
public:
    SheetScanner(std::string part_name, xml::Handler& handler);
    SheetScanner(const SheetScanner&) = delete;
    SheetScanner& operator=(const SheetScanner&) = delete;

    // Reads on in `text`, the part as far as it is known; each call gives the text of the call
    // before and more, and `last` marks the whole part. Returns false when a handler called
    // stop(). Throws like xml::Parser::feed.
    bool feed(std::string_view text, bool last);
    bool parse(std::string_view text) { return feed(text, true); }

    // True once the markup fell outside what the scanner reads and expat took over.
    bool declined() const { return declined_; }
    // How far the scanner had read when it declined: events before this offset came from it.
    std::uint64_t declined_at() const { return checkpoint_; }

private:
    // Passes expat's events on from where the scanner stopped.
    class Rest : public xml::Handler {
    public:
        explicit Rest(xml::Handler& to) : to_(to) {}
        void start_element(xml::Parser& p, std::string_view qname, const xml::Attributes& attrs,
                           xml::TagSpan tag) override;
        void end_element(xml::Parser& p, std::string_view qname, xml::TagSpan tag) override;
        void characters(xml::Parser& p, std::string_view text) override;
        std::uint64_t from = 0;

    private:
        xml::Handler& to_;
        bool start_passed_ = false;
    };

    enum class Step { done, more, decline };

    Step read_prolog(std::string_view text, bool last);
    Step read_declaration(std::string_view text, std::size_t& at);
    Step read_content(std::string_view text, bool last);
    Step read_characters(std::string_view text, std::size_t stop);
    bool tag_may_be_complete(std::string_view text, std::size_t at);
    Step read_start_tag(std::string_view text, std::size_t at);
    Step read_end_tag(std::string_view text, std::size_t at);
    Step read_epilog(std::string_view text, bool last);
    bool hand_over(std::string_view text, bool last);
    bool feed_expat(std::string_view text, bool last);

    xml::Handler& handler_;
    Rest rest_;
    xml::Parser parser_;

    enum class Part { prolog, content, epilog, end } part_ = Part::prolog;
    bool declined_ = false;
    std::size_t checkpoint_ = 0;    // events for every byte before this were given
    std::size_t searched_to_ = 0;   // no '<' between checkpoint_ and this
    std::size_t expat_fed_ = 0;
    std::vector<std::size_t> ends_;  // where each piece given so far ended
    // A tag found unfinished: where it begins, how far it was looked at for its end since, and
    // the quote of the value that was open there (0 for none).
    struct PendingTag {
        std::size_t at = static_cast<std::size_t>(-1);
        std::size_t looked_to = 0;
        char quote = 0;
    } pending_tag_;
    std::string root_prefix_;  // with its colon; empty for none
    int sheet_data_depth_ = 0;      // depth of an open sheetData, 0 outside one
    struct Open {
        std::size_t begin, length;
    };
    std::vector<Open> open_;
    static constexpr std::size_t max_attributes = 64;  // more are left to expat
    std::array<xml::Attribute, max_attributes> attributes_;
    std::array<std::size_t, max_attributes> value_ends_;  // ends in values_ of decoded values, 0 for raw ones
    std::string values_, text_;
};

}  // namespace xlsx
