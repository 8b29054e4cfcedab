// Reads the same bytes as a worksheet part with expat and with the sheet scanner, given piece by
// piece as the worksheet does, and aborts when the events, the stop or the error differ.
// The first input byte picks the piece size, the second at which event (of any kind, 0 for
// none) the handler stops the reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xlsx/error.h"
#include "sheet_scanner.h"
#include "xml.h"

namespace {

class Recorder : public xlsx::xml::Handler {
public:
    explicit Recorder(unsigned stop_after) : stop_after_(stop_after) {}
    std::vector<std::string> events;

    void start_element(xlsx::xml::Parser& parser, std::string_view qname, const xlsx::xml::Attributes& attrs,
                       xlsx::xml::TagSpan tag) override
    {
        std::string e = "S " + std::string(qname) + " @" + std::to_string(tag.begin) + "+" + std::to_string(tag.length);
        if (events.empty())
            e += " encoding=" + parser.declared_encoding();
        attrs.for_each([&](std::string_view name, std::string_view value) {
            e += " [" + std::string(name) + "=" + std::string(value) + "]";
        });
        events.push_back(std::move(e));
        count(parser);
    }

    void end_element(xlsx::xml::Parser& parser, std::string_view qname, xlsx::xml::TagSpan tag) override
    {
        events.push_back("E " + std::string(qname) + " @" + std::to_string(tag.begin) + "+" +
                         std::to_string(tag.length));
        count(parser);
    }

    // Each piece of character data as its own event: the scanner splits them as expat does.
    void characters(xlsx::xml::Parser& parser, std::string_view text) override
    {
        events.push_back("C " + std::string(text));
        count(parser);
    }

private:
    void count(xlsx::xml::Parser& parser)
    {
        if (++events_ == stop_after_)
            parser.stop();
    }

    unsigned stop_after_;
    unsigned events_ = 0;
};

constexpr std::size_t piece_sizes[] = {1, 3, 17, 64, 1000, 1 << 16, 1 << 30};

template <class Feed>
void run(std::string_view text, std::size_t piece, Recorder& recorder, Feed feed)
{
    try {
        std::size_t at = 0;
        bool complete = true;
        do {
            std::size_t n = std::min(piece, text.size() - at);
            at += n;
            if (!feed(at - n, at, at == text.size())) {
                complete = false;
                break;
            }
        } while (at < text.size());
        recorder.events.push_back(complete ? "complete" : "stopped");
    } catch (const xlsx::Error& e) {
        recorder.events.push_back(std::string("error: ") + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = piece_sizes[data[0] % std::size(piece_sizes)];
    const unsigned stop_after = data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    Recorder by_expat(stop_after);
    {
        xlsx::xml::Parser parser("sheet1.xml", by_expat);
        run(text, piece, by_expat, [&](std::size_t from, std::size_t to, bool last) {
            return parser.feed(std::string_view(text).substr(from, to - from), last);
        });
    }
    Recorder by_scanner(stop_after);
    {
        xlsx::SheetScanner scanner("sheet1.xml", by_scanner);
        run(text, piece, by_scanner, [&](std::size_t, std::size_t to, bool last) {
            return scanner.feed(std::string_view(text).substr(0, to), last);
        });
    }
    if (by_expat.events != by_scanner.events) {
        std::size_t i = 0;
        while (i < by_expat.events.size() && i < by_scanner.events.size() && by_expat.events[i] == by_scanner.events[i])
            ++i;
        std::fprintf(stderr, "event %zu differs\n expat:   %s\n scanner: %s\n", i,
                     i < by_expat.events.size() ? by_expat.events[i].c_str() : "(none)",
                     i < by_scanner.events.size() ? by_scanner.events[i].c_str() : "(none)");
        std::abort();
    }
    return 0;
}
