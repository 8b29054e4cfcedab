/*
 * Reads the shared-string part piece by piece, and only as far as the highest index asked for so
 * far. A lookup feeds the parser until the wanted string has been collected or the part ends,
 * after which the reader is dropped and lookups use the strings alone. The reader, its handler and
 * the lookups share one deque held in the heap-allocated state.
 */
#include "xlsx/shared_strings.h"

#include "xlsx/text_escape.h"
#include "xlsx/xml.h"
#include "xlsx/zip_package.h"

namespace xlsx {

namespace {

// Collects each <si>: its own <t>, or the <t> of each <r> run; <rPh> runs are skipped.
class StringTableReader : public xml::Handler {
public:
    explicit StringTableReader(std::deque<std::string>& strings) : strings_(strings) {}

    // The table is depth 1 and <si> depth 2, so a plain <t> is at 3 and a run's <t> at 4. A <t> at
    // 4 outside a run, as in <rPh>, is not collected.
    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes&, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 2 && name == "si")
            raw_.clear();
        else if (name == "t" && (depth_ == 3 || (depth_ == 4 && in_run_)))
            in_text_ = true;
        else if (depth_ == 3 && name == "r")
            in_run_ = true;
    }

    // Escapes are decoded once the whole item is joined, so one split between pieces of text is
    // still recognised.
    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan) override
    {
        auto name = xml::local_name(qname);
        if (name == "t")
            in_text_ = false;
        else if (depth_ == 3 && name == "r")
            in_run_ = false;
        else if (depth_ == 2 && name == "si")
            strings_.push_back(decode_escapes(raw_));
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_text_)
            raw_.append(text);
    }

private:
    std::deque<std::string>& strings_;
    int depth_ = 0;
    bool in_run_ = false;
    bool in_text_ = false;
    std::string raw_;
};

}  // namespace

// Member order matters: the parser is built on the handler, so the handler must come first.
struct SharedStrings::Reader {
    Reader(const Package& package, const std::string& part, const std::string& label, std::deque<std::string>& strings)
        : stream(package, part), handler(strings), parser(label + ": " + part, handler)
    {
    }

    // Parses the next piece of the part; false once it is all read.
    bool advance()
    {
        std::size_t n = stream.read(buffer, sizeof buffer);
        // The empty piece at the end is fed too, since it tells the parser that the input is
        // complete.
        parser.feed(std::string_view(buffer, n), n == 0);
        return n != 0;
    }

    PartStream stream;
    StringTableReader handler;
    xml::Parser parser;
    char buffer[1 << 16];
};

// Defined here, where Reader is a complete type.
SharedStrings::State::~State() = default;

SharedStrings::SharedStrings() : state_(std::make_unique<State>()) {}
SharedStrings::~SharedStrings() = default;
SharedStrings::SharedStrings(SharedStrings&&) noexcept = default;
SharedStrings& SharedStrings::operator=(SharedStrings&&) noexcept = default;

SharedStrings::SharedStrings(const Package& package, const std::string& part, const std::string& label)
    : state_(std::make_unique<State>())
{
    state_->reader = std::make_unique<Reader>(package, part, label, state_->strings);
}

// Though const, a call may parse further and grow the table. Pointers returned earlier stay valid,
// because adding at the end of a deque moves no element. An index past the end reads the whole
// part before giving nullptr.
const std::string* SharedStrings::at(std::uint32_t index) const
{
    State& state = *state_;
    while (index >= state.strings.size() && state.reader) {
        if (!state.reader->advance())
            state.reader.reset();
    }
    return index < state.strings.size() ? &state.strings[index] : nullptr;
}

}  // namespace xlsx
