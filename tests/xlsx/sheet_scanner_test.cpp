/*
 * Holds SheetScanner to the behaviour of expat by reading the same XML through both and comparing
 * events, tag spans, declared encoding and the way the reading ended. read() feeds one of the two
 * readers piece by piece into a Recorder and sums the run up in an Outcome; expect_same_as_expat()
 * repeats that for several piece sizes. Input the scanner declines must match expat as well, so
 * declining is checked apart from the events. Other tests stop the reading part way: Recorder at
 * the end of a named element, Stopper at a numbered event, single pieces of text included.
 */
#include "sheet_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/zip_util.h"
#include "xlsx/error.h"
#include "xml.h"

namespace {

// Events in a compact form: S name [attr=value ...], E name, C text (adjacent texts joined);
// with spans, each element event also carries @begin+length.
class Recorder : public xlsx::xml::Handler {
public:
    explicit Recorder(bool spans) : spans_(spans) {}
    std::vector<std::string> events;
    std::string encoding;

    void start_element(xlsx::xml::Parser& parser, std::string_view qname, const xlsx::xml::Attributes& attrs,
                       xlsx::xml::TagSpan tag) override
    {
        // The list is empty only before the first event, so the encoding is taken once, at the
        // root's start tag, when the XML declaration has been read. It stays empty if the reading
        // fails before any element.
        if (events.empty())
            encoding = parser.declared_encoding();
        std::string e = "S " + std::string(qname) + span(tag);
        attrs.for_each([&](std::string_view name, std::string_view value) {
            e += " " + std::string(name) + "=" + std::string(value);
        });
        // Attributes are written in the order the reader gives them, so a change of order between
        // the two readers shows up as a different event.
        events.push_back(e);
    }
    void end_element(xlsx::xml::Parser& parser, std::string_view qname, xlsx::xml::TagSpan tag) override
    {
        events.push_back("E " + std::string(qname) + span(tag));
        // The end event is recorded before the stop is asked for, so it is the last one in the
        // list when the reader obeys at once.
        if (stop_at_end && qname == *stop_at_end)
            parser.stop();
    }
    void characters(xlsx::xml::Parser&, std::string_view text) override
    {
        // A reader may hand over one text in several calls; joining them lets the expected lists
        // ignore where it was cut. An element event ends the run: text, an element and text again
        // give two C events.
        if (events.empty() || events.back()[0] != 'C')
            events.push_back("C ");
        events.back().append(text);
    }
    // The qualified name, prefix included, at whose first end the reading stops. Unset, the
    // reading runs to its end.
    std::optional<std::string> stop_at_end;

private:
    std::string span(xlsx::xml::TagSpan tag) const
    {
        return spans_ ? " @" + std::to_string(tag.begin) + "+" + std::to_string(tag.length) : "";
    }
    bool spans_;
};

// What one run left behind, in a form that can be compared field by field between the two readers.
struct Outcome {
    std::vector<std::string> events;
    std::string encoding;
    std::string ending;  // "complete", "stopped" or the error's message
    // Speaks of the scanner only. In a run with expat alone the scanner is never fed, so this
    // field says nothing about that run.
    bool declined = false;
};

// Reads `xml` given in pieces of `piece` bytes, with the scanner or with expat alone.
Outcome read(const std::string& xml, bool scanner, bool spans = false, std::size_t piece = std::string::npos,
             std::optional<std::string> stop_at_end = std::nullopt)
{
    Recorder recorder(spans);
    recorder.stop_at_end = stop_at_end;
    Outcome out;
    // Both readers are bound to the one recorder, but a run feeds just one of them, so their
    // events cannot mix.
    xlsx::SheetScanner sheet_scanner("sheet1.xml", recorder);
    xlsx::xml::Parser parser("sheet1.xml", recorder);
    try {
        bool complete = true;
        std::size_t at = 0;
        // The body runs at least once because an empty document also needs a feed with `last` set.
        // With a plain while loop, "" would reach neither reader and would count as complete.
        do {
            // With npos the minimum is all that remains, so the document goes in whole. With
            // pieces of 7, a document of 10 bytes gives n = 7 and then 3, and `last` is true only
            // the second time.
            std::size_t n = std::min(piece, xml.size() - at);
            at += n;
            bool last = at == xml.size();
            // The two take their input differently: the scanner gets the document from its start
            // up to `at` each time, expat only the bytes that are new. For 10 bytes in pieces of 7
            // the scanner sees 7 and then all 10, expat 7 and then 3.
            bool going = scanner ? sheet_scanner.feed(std::string_view(xml).substr(0, at), last)
                                 : parser.feed(std::string_view(xml).substr(at - n, n), last);
            // false means the handler asked to stop; nothing more may be fed, or events after the
            // stop would be recorded.
            if (!going) {
                complete = false;
                break;
            }
        } while (at < xml.size());
        out.ending = complete ? "complete" : "stopped";
    } catch (const xlsx::Error& e) {
        out.ending = e.what();
    }
    // Copied after the try block, so the events given before an error are kept. The tests of
    // errors half-way compare exactly those.
    out.events = recorder.events;
    out.encoding = recorder.encoding;
    out.declined = sheet_scanner.declined();
    return out;
}

void expect_same_as_expat(const std::string& xml, const std::string& what)
{
    // Whole, then byte by byte, which cuts every tag, reference and multi-byte character, then in
    // sevens, whose cuts fall at varying places inside them. The spans are switched on in these
    // runs, so offsets must not depend on the cutting either.
    for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{7}}) {
        Outcome expat = read(xml, false, true, piece);
        Outcome scanned = read(xml, true, true, piece);
        EXPECT_EQ(scanned.events, expat.events) << what << ", pieces of " << piece;
        EXPECT_EQ(scanned.ending, expat.ending) << what << ", pieces of " << piece;
        EXPECT_EQ(scanned.encoding, expat.encoding) << what;
    }
}

// The line break at the end belongs to the string, so decl.size() is the offset at which a root
// element put after it begins.
const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const std::string root = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

struct Case {
    const char* what;
    std::string xml;
    std::vector<std::string> events;  // what the scanner yields; empty for a decline
    bool declined = false;
};

// The declined cases are of two sorts: well-formed XML that the scanner leaves to expat, such as
// comments and CDATA, and malformed XML, where expat supplies the error. The UTF-16 case passes
// its length because the zero bytes would otherwise end the string early: 2 bytes of byte order
// mark and 4 characters of 2 bytes make 10.
std::vector<Case> cases()
{
    // The namespace attribute of `root` as Recorder writes it, without the quotes.
    const std::string m = "xmlns=http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    return {
        {"cells as spreadsheet programs write them",
         decl + root + "<sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>2.5</v></c></row></sheetData></worksheet>",
         {"S worksheet " + m, "S sheetData", "S row r=1 spans=1:2", "S c r=A1 t=s", "S v", "C 0", "E v", "E c",
          "S c r=B1 s=1", "S v", "C 2.5", "E v", "E c", "E row", "E sheetData", "E worksheet"}},
        {"single quotes, spaces around '=' and in end tags, an empty element",
         "<worksheet><sheetData><row r = '7' ><c r='A7'\n t='inlineStr'><is><t xml:space='preserve'> a </t></is></c ></row><row r=\"8\"/></sheetData></worksheet>",
         {"S worksheet", "S sheetData", "S row r=7", "S c r=A7 t=inlineStr", "S is", "S t xml:space=preserve",
          "C  a ", "E t", "E is", "E c", "E row", "S row r=8", "E row", "E sheetData", "E worksheet"}},
        {"the predefined entities and character references",
         "<worksheet><sheetData><row><c t=\"str\"><v>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xe9;&#x1F600;</v></c></row></sheetData></worksheet>",
         {"S worksheet", "S sheetData", "S row", "S c t=str", "S v", "C <>&\"'AB\xC3\xA9\xF0\x9F\x98\x80", "E v", "E c",
          "E row", "E sheetData", "E worksheet"}},
        {"attribute values: entities, '>' and line breaks as spaces, references kept",
         "<worksheet a=\"1&amp;2 &lt; 3>\" b=\"x\r\ny\tz\nw\" c=\"&#10;&#9;&#13;\"/>",
         {"S worksheet a=1&2 < 3> b=x y z w c=\n\t\r", "E worksheet"}},
        {"line breaks in text become line feeds",
         "<worksheet>a\r\nb\rc\n</worksheet>", {"S worksheet", "C a\nb\nc\n", "E worksheet"}},
        {"UTF-8 text and a byte order mark",
         "\xEF\xBB\xBF<worksheet><v>\xE5\x90\x8D\xE7\xB0\xBF \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD</v></worksheet>",
         {"S worksheet", "S v", "C \xE5\x90\x8D\xE7\xB0\xBF \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", "E v", "E worksheet"}},
        {"a prefix bound by the root, and any attribute prefix",
         "<x:worksheet xmlns:x=\"main\"><x:sheetData><x:row x14ac:dyDescent=\"0.25\"/></x:sheetData><x:extLst><x14:ext/></x:extLst></x:worksheet>",
         {"S x:worksheet xmlns:x=main", "S x:sheetData", "S x:row x14ac:dyDescent=0.25", "E x:row", "E x:sheetData",
          "S x:extLst", "S x14:ext", "E x14:ext", "E x:extLst", "E x:worksheet"}},
        {"lower-case encoding name, no standalone", "<?xml version='1.0' encoding='utf-8'?><worksheet/>",
         {"S worksheet", "E worksheet"}},
        {"white space after the root", "<worksheet/>\r\n \t", {"S worksheet", "E worksheet"}},

        {"a document type declaration", "<!DOCTYPE worksheet [<!ENTITY e \"x\">]><worksheet>&e;</worksheet>", {}, true},
        {"a comment", "<worksheet><!-- note --></worksheet>", {}, true},
        {"a comment after the root", "<worksheet/><!-- note -->", {}, true},
        {"a processing instruction", "<worksheet><?mso-application progid=\"Excel.Sheet\"?></worksheet>", {}, true},
        {"CDATA", "<worksheet><v><![CDATA[1]]></v></worksheet>", {}, true},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet>\xE9</worksheet>", {}, true},
        {"another XML version", "<?xml version=\"1.1\"?><worksheet/>", {}, true},
        {"a declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><worksheet/>", {}, true},
        {"UTF-16", std::string("\xFF\xFE<\0w\0/\0>\0", 10), {}, true},
        {"a foreign prefix inside sheetData",
         "<x:worksheet xmlns:x=\"main\"><x:sheetData><y:row/></x:sheetData></x:worksheet>", {}, true},
        {"no prefix inside sheetData when the root has one",
         "<x:worksheet xmlns:x=\"main\"><x:sheetData><row/></x:sheetData></x:worksheet>", {}, true},
        {"a name with other than ASCII letters", "<worksheet><\xC3\xA9/></worksheet>", {}, true},
        {"mismatched tags", "<worksheet><row></c></worksheet>", {}, true},
        {"an unclosed root", "<worksheet><row/>", {}, true},
        {"an empty part", "", {}, true},
        {"text before the root", "x<worksheet/>", {}, true},
        {"text after the root", "<worksheet/>x", {}, true},
        {"two roots", "<worksheet/><worksheet/>", {}, true},
        {"a duplicate attribute", "<worksheet><row r=\"1\" r=\"2\"/></worksheet>", {}, true},
        {"attributes not apart", "<worksheet><row r=\"1\"s=\"2\"/></worksheet>", {}, true},
        {"an attribute without quotes", "<worksheet><row r=1/></worksheet>", {}, true},
        {"'<' in an attribute value", "<worksheet><row r=\"<\"/></worksheet>", {}, true},
        {"a bare '&'", "<worksheet>a & b</worksheet>", {}, true},
        {"an unknown entity", "<worksheet>&nbsp;</worksheet>", {}, true},
        {"a reference to NUL", "<worksheet>&#0;</worksheet>", {}, true},
        {"a reference to a control character", "<worksheet a=\"&#x1;\"/>", {}, true},
        {"a reference to a surrogate", "<worksheet>&#xD800;</worksheet>", {}, true},
        {"a reference to U+FFFE", "<worksheet>&#65534;</worksheet>", {}, true},
        {"a reference beyond Unicode", "<worksheet>&#x110000;</worksheet>", {}, true},
        {"a hexadecimal reference with a capital X", "<worksheet>&#X41;</worksheet>", {}, true},
        {"a control character in text", "<worksheet>\x01</worksheet>", {}, true},
        {"']]>' in text", "<worksheet>a]]>b</worksheet>", {}, true},
        {"invalid UTF-8: a lone continuation byte", "<worksheet>\x80</worksheet>", {}, true},
        {"invalid UTF-8: an overlong form", "<worksheet>\xC0\xAF</worksheet>", {}, true},
        {"invalid UTF-8: a surrogate", "<worksheet>\xED\xA0\x80</worksheet>", {}, true},
        {"invalid UTF-8: U+FFFF", "<worksheet>\xEF\xBF\xBF</worksheet>", {}, true},
        {"invalid UTF-8: a cut sequence", "<worksheet a=\"\xE5\x90\"/>", {}, true},
        {"'/' not followed by '>'", "<worksheet/ >", {}, true},
        {"white space after '<'", "< worksheet/>", {}, true},
    };
}

}  // namespace

TEST(SheetScanner, ReadsWhatSpreadsheetProgramsWriteAndDeclinesTheRest)
{
    for (const Case& c : cases()) {
        Outcome scanned = read(c.xml, true);
        EXPECT_EQ(scanned.declined, c.declined) << c.what;
        // A declined case lists no events of its own; what it must give is settled by the
        // comparison with expat below, which runs for both sorts.
        if (!c.declined) {
            EXPECT_EQ(scanned.events, c.events) << c.what;
        }
        expect_same_as_expat(c.xml, c.what);
    }
}

TEST(SheetScanner, SpansAndDeclaredEncodingAreExpats)
{
    const std::string xml = decl + "<worksheet><row r=\"1\"/><v>1</v ></worksheet>";
    Outcome scanned = read(xml, true, true);
    const std::size_t at = decl.size();
    // Offsets count bytes from the start of the document, declaration included. The root tag has
    // 11 bytes and the row 12, so the next tag starts at 11 + 12 = 23. The end of an empty element
    // has length 0 and lies just behind its tag. <v> fills 23 to 25 and the text 26, so the end
    // tag starts at 27; its 5 bytes, the space among them, put the root's end tag at 32.
    EXPECT_EQ(scanned.events,
              (std::vector<std::string>{"S worksheet @" + std::to_string(at) + "+11",
                                        "S row @" + std::to_string(at + 11) + "+12 r=1",
                                        "E row @" + std::to_string(at + 23) + "+0",
                                        "S v @" + std::to_string(at + 23) + "+3", "C 1",
                                        "E v @" + std::to_string(at + 27) + "+5",
                                        "E worksheet @" + std::to_string(at + 32) + "+12"}));
    EXPECT_EQ(scanned.encoding, "UTF-8");
    expect_same_as_expat(xml, "spans");
}

TEST(SheetScanner, DecliningHalfWayGivesOnlyTheEventsNotYetGiven)
{
    // The comment is met after two rows were given; expat reads on from there.
    const std::string xml = "<worksheet><sheetData><row r=\"1\"/><row r=\"2\">x</row><!-- c --><row r=\"3\"/></sheetData></worksheet>";
    for (std::size_t piece : {std::string::npos, std::size_t{5}}) {
        Outcome scanned = read(xml, true, true, piece);
        EXPECT_TRUE(scanned.declined);
        // If the rows already given were given again once expat takes over, they would stand twice
        // in the scanner's list and the comparison would fail.
        EXPECT_EQ(scanned.events, read(xml, false, true, piece).events);
    }
    // Malformed markup half-way gives expat's error after the same events.
    const std::string broken = "<worksheet><sheetData><row r=\"1\"/></rows></sheetData></worksheet>";
    // Here the document goes in whole, so the row before the bad tag has to come out although the
    // same feed ends in an error.
    Outcome scanned = read(broken, true);
    Outcome expat = read(broken, false);
    EXPECT_EQ(scanned.events, expat.events);
    EXPECT_EQ(scanned.ending, expat.ending);
    // Equal endings alone would also hold if both readers had accepted the document; this makes
    // sure there was an error, and which one.
    EXPECT_NE(scanned.ending.find("mismatched tag"), std::string::npos) << scanned.ending;
}

TEST(SheetScanner, StopsWhereTheHandlerStops)
{
    // The first row is an empty element, so its end, and with it the stop, comes out of the same
    // tag as its start. Four events are given: the starts of worksheet, sheetData and row, and the
    // end of row.
    const std::string xml = "<worksheet><sheetData><row r=\"1\"/><row r=\"2\"><c/></row><row r=\"3\"/></sheetData></worksheet>";
    for (std::size_t piece : {std::string::npos, std::size_t{3}}) {
        Outcome scanned = read(xml, true, true, piece, "row");
        Outcome expat = read(xml, false, true, piece, "row");
        EXPECT_EQ(scanned.ending, "stopped");
        EXPECT_EQ(scanned.events, expat.events);
        // Stopping at the handler's wish must not be taken for a decline, which would hand the
        // rest to expat.
        EXPECT_FALSE(scanned.declined);
    }
}

TEST(SheetScanner, RealSheetsReadAsExpatReadsThem)
{
    int declined = 0, sheets = 0;
    for (const auto& file : std::filesystem::directory_iterator(MEIBO_FIXTURES)) {
        if (file.path().extension() != ".xlsx")
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [name, entry] : test_support::read_zip(bytes)) {
            // rfind with position 0 matches only at the start of the name. Relationship parts are
            // ruled out separately, because a name like "_rels/sheet1.xml.rels" lies in the same
            // folder and contains ".xml" too.
            if (name.rfind("xl/worksheets/", 0) != 0 || name.find(".xml") == std::string::npos ||
                name.find("_rels") != std::string::npos)
                continue;
            ++sheets;
            expect_same_as_expat(entry.content, file.path().filename().string() + " " + name);
            // A declined sheet still gives the same events as expat, so the comparison above
            // cannot reveal it. Real sheets are expected to be read by the scanner itself, hence
            // the separate failure.
            if (read(entry.content, true).declined) {
                ++declined;
                ADD_FAILURE() << "declined: " << file.path().filename().string() << " " << name;
            }
        }
    }
    // Without this, a folder holding no sheets would let the test pass with nothing compared.
    EXPECT_GT(sheets, 0);
}

namespace {

// Every event on its own, character data included, stopping the reading at the event numbered
// `stop_at` (from 1; 0 for none).
class Stopper : public xlsx::xml::Handler {
public:
    explicit Stopper(std::size_t stop_at) : stop_at_(stop_at) {}
    std::vector<std::string> events;

    void start_element(xlsx::xml::Parser& parser, std::string_view qname, const xlsx::xml::Attributes&,
                       xlsx::xml::TagSpan) override
    {
        add(parser, "S " + std::string(qname));
    }
    void end_element(xlsx::xml::Parser& parser, std::string_view qname, xlsx::xml::TagSpan) override
    {
        add(parser, "E " + std::string(qname));
    }
    void characters(xlsx::xml::Parser& parser, std::string_view text) override { add(parser, "C " + std::string(text)); }

private:
    void add(xlsx::xml::Parser& parser, std::string event)
    {
        events.push_back(std::move(event));
        // The size after the push is the number of the event just added, so it is at least 1 and a
        // `stop_at` of 0 never matches. The event that stops the reading is itself in the list.
        if (events.size() == stop_at_)
            parser.stop();
    }
    std::size_t stop_at_;
};

std::vector<std::string> stopped_at(const std::string& xml, bool scanner, std::size_t piece, std::size_t stop_at)
{
    Stopper stopper(stop_at);
    xlsx::SheetScanner sheet_scanner("sheet1.xml", stopper);
    xlsx::xml::Parser parser("sheet1.xml", stopper);
    try {
        std::size_t at = 0;
        // Feeds as read() does: the scanner gets the growing document, expat the new bytes only,
        // and an empty document is still fed once.
        do {
            const std::size_t n = std::min(piece, xml.size() - at);
            at += n;
            const bool last = at == xml.size();
            if (!(scanner ? sheet_scanner.feed(std::string_view(xml).substr(0, at), last)
                          : parser.feed(std::string_view(xml).substr(at - n, n), last))) {
                // This mark and the error text below go into the list directly and not through
                // add(), so they can never trigger a stop, yet the way the reading ended is
                // compared along with the events.
                stopper.events.push_back("stopped");
                break;
            }
        } while (at < xml.size());
    } catch (const xlsx::Error& e) {
        stopper.events.push_back(e.what());
    }
    return stopper.events;
}

}  // namespace

// Stopped at any event, character data included, the scanner has given exactly what expat has:
// character data comes in the same pieces (each reference, each line break, what the text given
// so far holds).
TEST(SheetScanner, StopsAtAnyEventWhereExpatStops)
{
    // The runs of ']' try text that might become the forbidden "]]>". In the second text the '>'
    // comes as a reference, which is allowed; in the fourth it stands bare and is an error, and
    // the events before that error must still agree.
    const std::vector<std::string> texts = {
        "<worksheet><v>12&amp;34</v></worksheet>",
        "<worksheet><v>a\r\nb\rc\nd&#x1F600;&#65;e</v><t> x ]y]]z]]]&gt;</t></worksheet>",
        "<worksheet><t>\xE5\x90\x8D\xE7\xB0\xBF]</t><row r=\"1\"/><t>&lt;]]</t></worksheet>",
        "<worksheet><v>1]]>2</v></worksheet>",
        "<worksheet><v>a\x01</v></worksheet>",
        "<w>104</w>",  // the root's events come before eight bytes are known
    };
    for (const std::string& xml : texts) {
        for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            // A full run with expat gives the number of stops to try. For malformed text the count
            // takes in the error's message; at that last number no stop happens and both readers
            // must end in the same error.
            const std::size_t events = stopped_at(xml, false, piece, 0).size();
            for (std::size_t stop_at = 1; stop_at <= events; ++stop_at) {
                EXPECT_EQ(stopped_at(xml, true, piece, stop_at), stopped_at(xml, false, piece, stop_at))
                    << xml << ", pieces of " << piece << ", stopped at event " << stop_at;
            }
        }
    }
    // A fixed list beside the comparisons, which could not tell if both readers were wrong alike.
    // The reference is a piece of its own, so the third event is "C 12", and neither the '&' nor
    // "34" may follow it.
    EXPECT_EQ(stopped_at(texts[0], true, std::string::npos, 3),
              (std::vector<std::string>{"S worksheet", "S v", "C 12", "stopped"}));
}
