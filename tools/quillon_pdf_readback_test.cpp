// quillon-pdf append, split and merge keep what readers show of a file beyond its pages: links
// through names held every way, forms, layers that are off, page labels, repeated keys and
// pages, objects of any generation or away from their recorded offsets. Each output is checked
// with qpdf, poppler and mupdf, and read back with pikepdf and poppler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/commands/pdf_fixtures.h"
#include "pdf_check.h"

namespace {

quillon::command_result run(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLON_PDF_PROGRAM);
    return quillon::run_command(args);
}

std::string folder_for(const std::string& name) {
    std::string folder = quillon::test_output_path("quillon-pdf-readback/" + name + "/x");
    folder.resize(folder.size() - 2);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// What pikepdf reads of a file, a line each: "pages N", and when there are any "labels a,b",
// "links 1>2 2>1" (each link: its page > the page it leads to, 0 nowhere), "fields name:pages",
// "layers groups off:groups", "info Title=... Tag=...".
const char* const DESCRIBE = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root
pages = list(pdf.pages)
number = {p.obj.objgen: i + 1 for i, p in enumerate(pages)}
print("pages", len(pages))
if "/PageLabels" in root:
    print("labels", ",".join(p.label for p in pages))
def named(name):
    if isinstance(name, pikepdf.Name):
        dests = root.get("/Dests")
        return dests.get(name) if dests is not None else None
    names = root.get("/Names")
    if names is None or "/Dests" not in names:
        return None
    return pikepdf.NameTree(names.Dests).get(bytes(name).decode("latin-1"))
def target(dest):
    if isinstance(dest, (pikepdf.Name, pikepdf.String)):
        dest = named(dest)
    if isinstance(dest, pikepdf.Dictionary):
        dest = dest.get("/D")
    if isinstance(dest, pikepdf.Array) and len(dest) > 0 and isinstance(dest[0], pikepdf.Dictionary):
        return str(number.get(dest[0].objgen, 0))
    return "0"
links, widgets = [], {}
for i, page in enumerate(pages):
    for annot in page.obj.get("/Annots", []):
        if annot.get("/Subtype") == "/Link":
            dest = annot.get("/Dest")
            action = annot.get("/A")
            if dest is None and action is not None and action.get("/S") == "/GoTo":
                dest = action.get("/D")
            links.append("%d>%s" % (i + 1, target(dest)))
        if annot.get("/Subtype") == "/Widget":
            widgets.setdefault(annot.objgen, []).append(str(i + 1))
if links:
    print("links", " ".join(links))
form = root.get("/AcroForm")
if form is not None:
    fields = []
    def walk(field, prefix, depth):
        name = prefix + str(field.get("/T", ""))
        kids = list(field.get("/Kids", []))
        on = widgets.get(field.objgen, []) + [p for k in kids if "/T" not in k for p in widgets.get(k.objgen, ["?"])]
        if on or not kids:
            fields.append("%s:%s" % (name, ",".join(on) or "-"))
        for k in kids:
            if "/T" in k and depth < 20:
                walk(k, name + ".", depth + 1)
    for field in form.get("/Fields", []):
        walk(field, "", 0)
    print("fields", " ".join(sorted(fields)))
layers = root.get("/OCProperties")
if layers is not None:
    names = lambda groups: ",".join(sorted(str(g.Name) for g in groups))
    print("layers", names(layers.OCGs), "off:" + names(layers.D.get("/OFF", [])))
info = pdf.trailer.get("/Info")
if info is not None:
    keys = [k for k in sorted(info.keys()) if k in ("/Title", "/Tag")]
    if keys:
        print("info", " ".join("%s=%s" % (k[1:], info[k]) for k in keys))
)";

std::string describe(const std::string& path) {
    quillon::command_result r = quillon::run_command({"/usr/bin/python3", "-c", DESCRIBE, path});
    EXPECT_EQ(r.exit_code, 0) << path << "\n" << r.err;
    return r.out;
}

// The text poppler reads on each page, pages separated by "|", blanks squeezed.
std::string page_texts(const std::string& path) {
    std::string text = quillon::pdf_text(path), out, word;
    bool blank = false;
    for (char c : text) {
        if (c == '\f') {
            out += '|';
            blank = false;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            blank = !out.empty() && out.back() != '|';
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    if (!out.empty() && out.back() == '|') out.pop_back();
    return out;
}

std::string content(const std::string& drawing) {
    return "<</Length " + std::to_string(drawing.size()) + ">>\nstream\n" + drawing + "\nendstream";
}

std::string shows(const std::string& text, int y = 100) {
    return "BT /F1 18 Tf 20 " + std::to_string(y) + " Td (" + text + ") Tj ET";
}

const std::string FONT = "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>";

// A page object: its box and font, `rest` (annotations, more resources) added.
std::string page(int parent, int contents, const std::string& rest = "", const std::string& resources = "") {
    return "<</Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 300 200] /Resources <</Font <</F1 " +
           "FONT 0 R>>" + resources + ">> /Contents " + std::to_string(contents) + " 0 R" + rest + ">>";
}

// The bodies with "FONT" standing for the number of the font object, added last.
std::vector<std::string> with_font(std::vector<std::string> bodies) {
    bodies.push_back(FONT);
    const std::string number = std::to_string(bodies.size());
    for (std::string& body : bodies)
        for (size_t at = body.find("FONT"); at != std::string::npos; at = body.find("FONT", at)) body.replace(at, 4, number);
    return bodies;
}

std::string link(const std::string& target) {
    return "<</Type /Annot /Subtype /Link /Rect [10 10 100 40] /Border [0 0 0] " + target + ">>";
}

// What the first of two_pages holds besides its box and font.
struct first_page {
    first_page(std::string rest = "", std::string resources = "", std::string drawing = shows("Page 1"))
        : rest(std::move(rest)), resources(std::move(resources)), drawing(std::move(drawing)) {}
    std::string rest;       // entries of the page
    std::string resources;  // entries of its resources
    std::string drawing;    // its content
};

// Two pages (objects 3 to 6), the first `first`, the second showing "Page 2" with `second`
// more; `catalog` more in the catalog (before its /Pages), `more` objects from 7 on, the
// page-tree root's kids and count `tree`, and `trailer` more in the trailer.
std::string two_pages(const std::string& catalog, const first_page& first, const std::string& second,
                      const std::vector<std::string>& more, const std::string& tree = "[3 0 R 5 0 R] /Count 2",
                      const std::string& trailer = "") {
    std::vector<std::string> bodies = {"<</Type /Catalog " + catalog + " /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids " + tree + ">>",
                                       page(2, 4, first.rest, first.resources),
                                       content(first.drawing),
                                       page(2, 6, second),
                                       content(shows("Page 2"))};
    bodies.insert(bodies.end(), more.begin(), more.end());
    quillon::fixture_options options;
    options.trailer = trailer;
    return quillon::build_pdf(with_font(bodies), options);
}

// Two pages whose links go by name from each to the other, the names in the catalog's own
// /Dests dictionary.
std::string direct_dests() {
    return two_pages("/Dests <</one [3 0 R /Fit] /two 8 0 R>>", {" /Annots [7 0 R]"}, " /Annots [9 0 R]",
                     {link("/Dest /two"), "<</D [5 0 R /Fit]>>", link("/A <</S /GoTo /D /one>>")});
}

// The same with names in a /Names tree whose root is held in the catalog, and its first leaf in
// the root when `direct_kid` (mutool reads no more than the root held so).
std::string direct_name_tree(bool direct_kid = true) {
    const std::string first_leaf = "<</Limits [(a) (a)] /Names [(a) [3 0 R /Fit]]>>";
    return two_pages("/Names <</Dests <</Kids [" + (direct_kid ? first_leaf : "10 0 R") + " 8 0 R]>>>>",
                     {" /Annots [7 0 R]"}, " /Annots [9 0 R]",
                     {link("/Dest (b)"), "<</Limits [(b) (b)] /Names [(b) [5 0 R /XYZ 0 200 null]]>>",
                      link("/A <</S /GoTo /D (a)>>"), first_leaf});
}

// Two pages with a form: "name" on page 1 (field and widget in one), "note" with a widget on each.
std::string two_page_form() {
    return two_pages("/AcroForm <</Fields [7 0 R 8 0 R] /DR <</Font <</Helv FONT 0 R>>>> /DA (/Helv 0 Tf 0 g) "
                     "/NeedAppearances true>>",
                     {" /Annots [7 0 R 9 0 R]"}, " /Annots [10 0 R]",
                     {"<</Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [20 150 200 170] /P 3 0 R /F 4>>",
                      "<</FT /Tx /T (note) /V (seen) /Kids [9 0 R 10 0 R]>>",
                      "<</Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [20 120 200 140] /P 3 0 R /F 4>>",
                      "<</Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [20 120 200 140] /P 5 0 R /F 4>>"});
}

// A page that draws "LENS" in a layer that is on and "RAYS" in one that is off, then a page
// without layers.
std::string layer_off() {
    return two_pages("/OCProperties <</OCGs [7 0 R 8 0 R] /D <</Order [7 0 R 8 0 R] /OFF [8 0 R]>>>>",
                     {"", " /Properties <</L 7 0 R /R 8 0 R>>",
                      "/OC /L BDC " + shows("LENS") + " EMC /OC /R BDC " + shows("RAYS", 60) + " EMC"},
                     "", {"<</Type /OCG /Name (lens)>>", "<</Type /OCG /Name (rays)>>"});
}

// Four pages labelled i, ii, 1, A-4.
std::string labelled() {
    std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R /PageLabels <</Nums [0 <</S /r>> 2 <</S /D>> 3 <</S /D /P (A-) /St 4>>]>>>>",
        "<</Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4>>"};
    for (int p = 1; p <= 4; ++p) {
        bodies.push_back(page(2, 2 + 2 * p));
        bodies.push_back(content(shows("Page " + std::to_string(p))));
    }
    return quillon::build_pdf(with_font(bodies));
}

// Information with /Title and /Tag given twice, a catalog with /Pages twice: readers take the
// second of each (two pages, "Last", "b").
std::string repeated_keys() {
    return two_pages("/Pages 7 0 R", {}, "",
                     {"<</Type /Pages /Kids [3 0 R] /Count 1>>", "<</Title (First) /Tag (a) /Title (Last) /Tag (b)>>"},
                     "[3 0 R 5 0 R] /Count 2", "/Info 8 0 R");
}

// Page 1 named twice in the tree: three pages.
std::string repeated_page() { return two_pages("", {}, "", {}, "[3 0 R 5 0 R 3 0 R] /Count 3"); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// Two pages whose catalog and page-tree root are of generation 1.
std::string generation_one() {
    std::string bytes = quillon::build_pdf(quillon::text_page_bodies(2));
    for (const char* head : {"\n1 0 obj", "\n2 0 obj"}) {
        size_t at = bytes.find(head) + 1;
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n", at);
        bytes = replace_all(bytes, entry, std::string(entry).replace(11, 5, "00001"));
    }
    bytes = replace_all(replace_all(bytes, "\n1 0 obj", "\n1 1 obj"), "\n2 0 obj", "\n2 1 obj");
    return replace_all(replace_all(replace_all(bytes, "/Root 1 0 R", "/Root 1 1 R"), "/Pages 2 0 R", "/Pages 2 1 R"),
                       "/Parent 2 0 R", "/Parent 2 1 R");
}

// Two pages; object `number` (3: page 1, 4: its content) recorded 3 bytes before where it stands.
std::string three_bytes_off(int number) {
    return quillon::misplace_object(quillon::build_pdf(quillon::text_page_bodies(2)), number, -3);
}

// Two pages; page 1's content is nowhere (its head is damaged): the page is blank.
std::string content_lost() {
    return replace_all(three_bytes_off(4), "\n4 0 obj", "\n4 0 xxx");
}

// One case of a table: a fixture, the command, and what the output shows.
struct readback_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;  // after the command and before the fixture's path; "IN" is the fixture's path
    int exit_code;
    std::string checked;            // the output file read back (a split piece, in the folder)
    std::string lines;              // lines of `describe` expected, each in full
    std::string texts;              // page_texts of the output
    std::string error = "";         // a part of stderr
};

void run_table(const std::string& command, const std::vector<readback_case>& cases) {
    for (const readback_case& c : cases) {
        SCOPED_TRACE(command + ": " + c.name);
        const std::string folder = folder_for(command + "/" + c.name);
        const std::string in = quillon::write_test_file("quillon-pdf-readback/" + command + "/" + c.name + "/in.pdf", c.bytes);
        std::vector<std::string> args{command};
        for (const std::string& a : c.args) args.push_back(a == "IN" ? in : (a.rfind("OUT", 0) == 0 ? folder + "/" + a.substr(3) : a));
        quillon::command_result r = run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        if (c.error.empty()) {
            EXPECT_EQ(r.err, "");
        }
        const std::string out = c.checked == "IN" ? in : folder + "/" + c.checked;
        const std::string described = describe(out);
        if (described.rfind("pages ", 0) != 0) continue;  // not read (the failure is told)
        int pages = std::stoi(described.substr(6));
        quillon::expect_valid_pdf(out, pages);
        size_t from = 0;
        for (size_t end; from < c.lines.size(); from = end + 1) {
            end = c.lines.find('\n', from);
            if (end == std::string::npos) end = c.lines.size();
            const std::string line = c.lines.substr(from, end - from);
            EXPECT_NE(("\n" + described).find("\n" + line + "\n"), std::string::npos) << line << "\nread back:\n" << described;
        }
        EXPECT_EQ(page_texts(out), c.texts);
    }
}

}  // namespace

TEST(QuillonPdfReadback, AppendKeepsWhatReadersShow) {
    const std::vector<std::string> append = {"IN", "--text", "Added"};
    run_table("append", {
        {"direct dests", direct_dests(), append, 0, "IN", "pages 3\nlinks 1>2 2>1", "Page 1|Page 2|Added"},
        // mutool warns of leaves held directly, which an update keeps as the file has them: here only the root is.
        {"direct name tree", direct_name_tree(false), append, 0, "IN", "pages 3\nlinks 1>2 2>1", "Page 1|Page 2|Added"},
        {"two-page form", two_page_form(), append, 0, "IN", "fields name:1 note:1,2", "Ann seen Page 1|seen Page 2|Added"},
        {"layer off", layer_off(), append, 0, "IN", "layers lens,rays off:rays", "LENS|Page 2|Added"},
        {"labels", labelled(), append, 0, "IN", "labels i,ii,1,A-4,A-5", "Page 1|Page 2|Page 3|Page 4|Added"},
        {"repeated keys", repeated_keys(), append, 0, "IN", "pages 3\ninfo Tag=b Title=Last", "Page 1|Page 2|Added"},
        {"repeated page", repeated_page(), append, 0, "IN", "pages 4", "Page 1|Page 2|Page 1|Added"},
        {"generation 1", generation_one(), append, 0, "IN", "pages 3", "Page 1|Page 2|Added"},
        {"page object 3 bytes off", three_bytes_off(3), append, 0, "IN", "pages 3", "Page 1|Page 2|Added"},
    });
}

TEST(QuillonPdfReadback, SplitKeepsWhatReadersShow) {
    auto split = [](const char* ranges) {
        std::vector<std::string> args = {"IN", "--prefix", "OUTp"};
        if (*ranges) args.insert(args.end(), {"--ranges", ranges});
        return args;
    };
    run_table("split", {
        {"direct dests", direct_dests(), split("2,1"), 0, "p1.pdf", "pages 2\nlinks 1>2 2>1", "Page 2|Page 1"},
        {"direct name tree", direct_name_tree(), split("1-2"), 0, "p1.pdf", "pages 2\nlinks 1>2 2>1", "Page 1|Page 2"},
        {"two-page form", two_page_form(), split(""), 0, "p2.pdf", "fields note:1", "seen Page 2"},
        {"two-page form whole", two_page_form(), split("1-2"), 0, "p1.pdf", "fields name:1 note:1,2", "Ann seen Page 1|seen Page 2"},
        {"layer off", layer_off(), split(""), 0, "p1.pdf", "layers lens,rays off:rays", "LENS"},
        {"labels", labelled(), split("2-4"), 0, "p1.pdf", "labels ii,1,A-4", "Page 2|Page 3|Page 4"},
        {"repeated keys", repeated_keys(), split(""), 0, "p2.pdf", "pages 1\ninfo Tag=b Title=Last", "Page 2"},
        {"repeated page", repeated_page(), split("3"), 0, "p1.pdf", "pages 1", "Page 1"},
        {"generation 1", generation_one(), split(""), 0, "p2.pdf", "pages 1", "Page 2"},
        {"content 3 bytes off", three_bytes_off(4), split(""), 0, "p1.pdf", "pages 1", "Page 1"},
        {"content lost", content_lost(), split("1-2"), 3, "p1.pdf", "pages 2", "|Page 2",
         "p1.pdf: object 4 of "},
    });
}

TEST(QuillonPdfReadback, MergeKeepsWhatReadersShow) {
    auto merge = [](const char* ranges) {
        std::vector<std::string> args = {"OUTm.pdf", "IN"};
        if (*ranges) args.insert(args.end(), {"--ranges", ranges});
        return args;
    };
    std::vector<std::string> form_twice = {"OUTm.pdf", "IN", "IN", "--ranges", "2"};
    std::vector<std::string> labels_twice = {"OUTm.pdf", "IN", "IN", "--ranges", "4,1"};
    run_table("merge", {
        {"direct dests", direct_dests(), merge(""), 0, "m.pdf", "pages 2\nlinks 1>2 2>1", "Page 1|Page 2"},
        {"direct name tree", direct_name_tree(), merge("2,1"), 0, "m.pdf", "pages 2\nlinks 1>2 2>1", "Page 2|Page 1"},
        {"two-page form", two_page_form(), form_twice, 0, "m.pdf", "fields name:1 note:1,2 note_2:3", "Ann seen Page 1|seen Page 2|seen Page 2"},
        {"layer off", layer_off(), merge(""), 0, "m.pdf", "layers lens,rays off:rays", "LENS|Page 2"},
        {"labels", labelled(), labels_twice, 0, "m.pdf", "labels i,ii,1,A-4,A-4,i", "Page 1|Page 2|Page 3|Page 4|Page 4|Page 1"},
        {"repeated keys", repeated_keys(), merge(""), 0, "m.pdf", "pages 2", "Page 1|Page 2"},
        {"repeated page", repeated_page(), merge(""), 0, "m.pdf", "pages 3", "Page 1|Page 2|Page 1"},
        {"generation 1", generation_one(), merge(""), 0, "m.pdf", "pages 2", "Page 1|Page 2"},
        {"content 3 bytes off", three_bytes_off(4), merge(""), 0, "m.pdf", "pages 2", "Page 1|Page 2"},
        {"content lost", content_lost(), merge(""), 3, "m.pdf", "pages 2", "|Page 2", "object 4 of "},
    });
}

namespace {

// The line of `describe` that begins with `key`, or "".
std::string described_line(const std::string& described, const std::string& key) {
    size_t at = ("\n" + described).find("\n" + key + " ");
    return at == std::string::npos ? "" : described.substr(at, described.find('\n', at) - at);
}

// "to pages N, nowhere M" of a `links` line.
std::string link_summary(const std::string& links) {
    int to_pages = 0, nowhere = 0;
    for (size_t at = links.find('>'); at != std::string::npos; at = links.find('>', at + 1)) {
        bool zero = at + 1 < links.size() && links[at + 1] == '0' && (at + 2 == links.size() || links[at + 2] == ' ');
        ++(zero ? nowhere : to_pages);
    }
    return "to pages " + std::to_string(to_pages) + ", nowhere " + std::to_string(nowhere);
}

}  // namespace

// Manuals of other makers (pdfTeX's, with page labels and links by name): merged and split, their
// pages carry the labels qpdf gives them, and every link that leads to a page in them still does.
TEST(QuillonPdfReadback, ManualsKeepTheirLabelsAsQpdfKeepsThemAndTheirLinks) {
    const std::string folder = folder_for("manuals");
    const std::string bzip2 = folder + "/bzip2.pdf", tasn = folder + "/libtasn1.pdf";
    if (quillon::run_command({"sh", "-c", "gzip -dc /usr/share/doc/bzip2/manual.pdf.gz > '" + bzip2 + "'"}).exit_code != 0 ||
        !std::filesystem::exists("/usr/share/doc/libtasn1-doc/libtasn1.pdf"))
        GTEST_SKIP() << "the bzip2 and libtasn1 manuals are not installed (scripts/setup installs them)";
    std::filesystem::copy_file("/usr/share/doc/libtasn1-doc/libtasn1.pdf", tasn);
    struct row {
        const char* name;
        std::vector<std::string> ours;  // quillon-pdf's arguments
        std::vector<std::string> qpdf;  // qpdf's
        std::string out;                // what quillon-pdf writes
    } rows[] = {
        {"merge", {"merge", folder + "/merged.pdf", bzip2, tasn, "--ranges", "3-8"},
         {"qpdf", "--empty", "--pages", bzip2, tasn, "3-8", "--", folder + "/qpdf-merged.pdf"}, folder + "/merged.pdf"},
        {"split", {"split", tasn, "--ranges", "2-7;30", "--prefix", folder + "/part"},
         {"qpdf", "--empty", "--pages", tasn, "2-7", "--", folder + "/qpdf-part.pdf"}, folder + "/part01.pdf"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        quillon::command_result ours = run(r.ours);
        ASSERT_EQ(ours.exit_code, 0) << ours.err;
        ASSERT_EQ(quillon::run_command(r.qpdf).exit_code, 0);
        const std::string described = describe(r.out);
        quillon::expect_valid_pdf(r.out);
        EXPECT_EQ(described_line(described, "labels"), described_line(describe(r.qpdf.back()), "labels"));
        EXPECT_NE(described_line(described, "labels"), "");
    }
    // Whole files merged: every link keeps leading where it led.
    quillon::command_result whole = run({"merge", folder + "/whole.pdf", bzip2, tasn});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const std::string before = described_line(describe(bzip2), "links") + " " + described_line(describe(tasn), "links");
    EXPECT_EQ(link_summary(described_line(describe(folder + "/whole.pdf"), "links")), link_summary(before));
    EXPECT_EQ(link_summary(before).rfind("to pages 2", 0), 0u) << link_summary(before);  // hundreds of them
}
