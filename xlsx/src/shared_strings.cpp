#include "shared_strings.h"

#include <algorithm>

#include "xlsx/decimal.h"
#include "text_escape.h"
#include "xml.h"
#include "zip_package.h"

namespace xlsx {

namespace {

// Collects each <si>: its own <t>, or the <t> of each <r> run; <rPh> runs are skipped.
class StringTableReader : public xml::Handler {
public:
    StringTableReader(std::deque<std::string>& strings, std::optional<std::uint64_t>& declared)
        : strings_(strings), declared_(declared)
    {
    }

    bool root_seen = false;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 1) {
            root_seen = true;
            if (auto count = attrs.get("uniqueCount")) {
                if (auto value = parse_decimal(*count))
                    declared_ = *value;
            }
        } else if (depth_ == 2 && name == "si")
            raw_.clear();
        else if (name == "t" && (depth_ == 3 || (depth_ == 4 && in_run_)))
            in_text_ = true;
        else if (depth_ == 3 && name == "r")
            in_run_ = true;
    }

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
    std::optional<std::uint64_t>& declared_;
    int depth_ = 0;
    bool in_run_ = false;
    bool in_text_ = false;
    std::string raw_;
};

}  // namespace

struct SharedStrings::Reader {
    Reader(const Package& package, const std::string& part, const std::string& label, std::deque<std::string>& strings,
           std::optional<std::uint64_t>& declared)
        : stream(package, part), handler(strings, declared), parser(label + ": " + part, handler)
    {
    }

    // Parses the next piece of the part, of at most `size` bytes; false once it is all read.
    bool advance(std::size_t size = sizeof buffer)
    {
        std::size_t n = stream.read(buffer, std::min(size, sizeof buffer));
        parser.feed(std::string_view(buffer, n), n == 0);
        return n != 0;
    }

    PartStream stream;
    StringTableReader handler;
    xml::Parser parser;
    char buffer[1 << 16];
};

SharedStrings::State::~State() = default;

SharedStrings::SharedStrings() : state_(std::make_unique<State>()) {}
SharedStrings::~SharedStrings() = default;
SharedStrings::SharedStrings(SharedStrings&&) noexcept = default;
SharedStrings& SharedStrings::operator=(SharedStrings&&) noexcept = default;

SharedStrings::SharedStrings(const Package& package, const std::string& part, const std::string& label)
    : state_(std::make_unique<State>())
{
    state_->reader = std::make_unique<Reader>(package, part, label, state_->strings, state_->declared);
}

const std::string* SharedStrings::at(std::uint32_t index) const
{
    State& state = *state_;
    // Pieces that grow from small ones: a look at the first strings (a header row's) inflates
    // little more than they take.
    std::size_t piece = 1 << 12;
    while (index >= state.strings.size() && state.reader) {
        if (!state.reader->advance(piece))
            state.reader.reset();
        piece = std::min<std::size_t>(piece * 2, 1 << 16);
    }
    return index < state.strings.size() ? &state.strings[index] : nullptr;
}

bool SharedStrings::has(std::uint32_t index) const
{
    State& state = *state_;
    // Small pieces until the root element shows its declared size.
    constexpr std::size_t look_ahead = 512;
    while (state.reader && !state.reader->handler.root_seen) {
        if (!state.reader->advance(look_ahead))
            state.reader.reset();
    }
    // Below the declared count the entry is taken to be there; beyond it the table itself
    // decides, as a table may hold more entries than it declares.
    if (state.declared && state.reader && index < *state.declared)
        return true;
    return at(index) != nullptr;
}

}  // namespace xlsx
