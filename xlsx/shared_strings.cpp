#include "xlsx/shared_strings.h"

#include "xlsx/text_escape.h"
#include "xlsx/xml.h"

namespace xlsx {

namespace {

// Collects each <si>: its own <t>, or the <t> of each <r> run; <rPh> runs are skipped.
class StringTableReader : public xml::Handler {
public:
    std::vector<std::string> strings;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes&, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 2 && name == "si") {
            raw_.clear();
        } else if (depth_ == 3 && name == "t") {
            in_text_ = true;
        } else if (depth_ == 4 && name == "t" && in_run_) {
            in_text_ = true;
        } else if (depth_ == 3 && name == "r") {
            in_run_ = true;
        }
    }

    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan) override
    {
        auto name = xml::local_name(qname);
        if (name == "t")
            in_text_ = false;
        else if (depth_ == 3 && name == "r")
            in_run_ = false;
        else if (depth_ == 2 && name == "si")
            strings.push_back(decode_escapes(raw_));
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_text_)
            raw_.append(text);
    }

private:
    int depth_ = 0;
    bool in_run_ = false;
    bool in_text_ = false;
    std::string raw_;
};

}  // namespace

SharedStrings SharedStrings::parse(std::string_view xml, const std::string& part_name)
{
    StringTableReader reader;
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    SharedStrings table;
    table.strings_ = std::move(reader.strings);
    return table;
}

}  // namespace xlsx
