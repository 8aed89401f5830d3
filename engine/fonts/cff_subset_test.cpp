/*
 * Tests the CFF reader and subsetter against two fixture tables, one CID-keyed and one name-keyed,
 * read from the FONTS_TESTDATA directory. Each test reads a fixture whole into a byte vector. It
 * then checks either the identifiers that read_cff_glyph_ids gives or the table that
 * build_cff_subset gives. Outline checks write the subset to a test output file and run an inline
 * python3 script with fontTools through quillon::run_command, comparing subset and original glyph
 * by glyph; that test is skipped when fontTools cannot be imported. The damage test needs no
 * python and feeds every truncation and every single-byte change of each fixture to both
 * functions.
 */
#include "cff_subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pdf_check.h"

namespace {

using bytes = std::vector<uint8_t>;

// Reads the file through stream iterators; a file that cannot be opened gives an empty vector,
// which each test stops on with ASSERT_FALSE(empty).
bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string testdata(const std::string& name) { return std::string(FONTS_TESTDATA) + "/" + name; }

// Runs python3 with an import statement alone; exit code 0 means the module imports, and any other
// exit code counts as absent.
bool have_fonttools() {
    return quillon::run_command({"/usr/bin/python3", "-c", "import fontTools"}).exit_code == 0;
}

// For each glyph of the subset (a CFF table in a file) and of the original: whether its outline
// is the original's ("same"), empty ("empty") or other; and the two charsets' agreement.
const char* kOutlines = R"PY(
import sys
from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import RecordingPen
def load(p):
    s = CFFFontSet(); s.decompile(open(p, 'rb'), None); return s[s.fontNames[0]]
a, b = load(sys.argv[1]), load(sys.argv[2])
assert a.charset == b.charset
out = []
for n in a.charset:
    pa, pb = RecordingPen(), RecordingPen()
    a.CharStrings[n].draw(pa); b.CharStrings[n].draw(pb)
    out.append('same' if pa.value == pb.value else 'empty' if not [v for v in pa.value if v[0] != 'closePath'] else 'other')
print(' '.join(out))
)PY";

// Returns the script's stdout: one word per glyph in charset order, space-separated, ending in a
// newline. The subset is argv[1] and the original argv[2]. A glyph is "same" when both drawings
// record the same commands, and "empty" when the subset's drawing holds nothing but closePath. The
// script first asserts that the charsets are equal, so a subset with renamed or reordered glyphs
// exits nonzero, and EXPECT_EQ reports the script's stderr.
std::string outlines(const bytes& subset, const std::string& original, const std::string& name) {
    std::string path = quillon::test_output_path("fonts/" + name);
    // The temporary ofstream is closed at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(subset.data()),
                                                 std::streamsize(subset.size()));
    quillon::command_result r = quillon::run_command({"/usr/bin/python3", "-c", kOutlines, path, original});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

}  // namespace

// For the CID-keyed fixture the identifiers are the charset's CIDs, which need not be consecutive;
// for the name-keyed one each glyph's identifier is its own number, 0..3.
TEST(CffSubset, GlyphIdentifiers) {
    struct row {
        const char* file;
        bool cid_keyed;
        std::vector<uint16_t> cids;
    };
    const row rows[] = {
        {"cid-keyed.cff", true, {0, 34, 35, 9544, 20035, 20036}},
        {"name-keyed.cff", false, {0, 1, 2, 3}},
    };
    for (const auto& r : rows) {
        bytes cff = read_bytes(testdata(r.file));
        ASSERT_FALSE(cff.empty()) << r.file;
        cff_glyph_ids ids;
        ASSERT_TRUE(read_cff_glyph_ids(cff.data(), cff.size(), ids)) << r.file;
        EXPECT_EQ(ids.cid_keyed, r.cid_keyed) << r.file;
        EXPECT_EQ(ids.cids, r.cids) << r.file;
    }
}

// The glyphs kept keep their outlines, through the subroutines they call; the others are
// empty; glyph 0 is always kept.
TEST(CffSubset, KeepsTheOutlinesShownAndEmptiesTheRest) {
    if (!have_fonttools())
        GTEST_SKIP() << "needs fontTools";
    struct row {
        const char* file;
        std::vector<uint16_t> keep;
        const char* expected;
    };
    // Each expected string has one word per glyph. Keeping {3} leaves glyphs 0 and 3 "same" and
    // the rest "empty". In the second row, 400 lies beyond the fixture's six glyphs; only 0, 1, 4
    // and 5 keep outlines, and the build still succeeds. An empty keep list still keeps glyph 0.
    const row rows[] = {
        {"cid-keyed.cff", {3}, "same empty empty same empty empty\n"},
        {"cid-keyed.cff", {1, 4, 5, 400}, "same same empty empty same same\n"},
        {"name-keyed.cff", {3}, "same empty empty same\n"},  // calls global and local subroutines
        {"name-keyed.cff", {}, "same empty empty empty\n"},
    };
    // Numbers the output files so that no row overwrites another row's subset file.
    int n = 0;
    for (const auto& r : rows) {
        bytes cff = read_bytes(testdata(r.file));
        bytes subset = build_cff_subset(cff.data(), cff.size(), r.keep);
        ASSERT_FALSE(subset.empty()) << r.file;
        // Emptying outlines must shrink the table in every row, including the row that keeps only
        // glyph 0.
        EXPECT_LT(subset.size(), cff.size()) << r.file;
        cff_glyph_ids a, b;
        ASSERT_TRUE(read_cff_glyph_ids(subset.data(), subset.size(), a));
        ASSERT_TRUE(read_cff_glyph_ids(cff.data(), cff.size(), b));
        // Glyph numbers and identifiers must survive: the subset's identifiers equal the
        // original's.
        EXPECT_EQ(a.cids, b.cids);
        EXPECT_EQ(outlines(subset, testdata(r.file), "cff-subset-" + std::to_string(n++) + ".cff"), r.expected)
            << r.file;
    }
}

// Damaged tables (cut short, or a byte changed anywhere) are refused or give a subset that
// reads again; nothing is read outside the table.
TEST(CffSubset, DamagedTablesAreRefusedSafely) {
    for (const char* file : {"cid-keyed.cff", "name-keyed.cff"}) {
        const bytes cff = read_bytes(testdata(file));
        ASSERT_FALSE(cff.empty());
        cff_glyph_ids ids;
        // Every prefix from 0 to size-1 bytes; any subset that is built must itself read again.
        for (size_t cut = 0; cut < cff.size(); ++cut) {
            bytes part(cff.begin(), cff.begin() + long(cut));
            bytes subset = build_cff_subset(part.data(), part.size(), {1, 2});
            if (!subset.empty()) {
                EXPECT_TRUE(read_cff_glyph_ids(subset.data(), subset.size(), ids)) << file << " cut " << cut;
            }
        }
        for (size_t at = 0; at < cff.size(); ++at) {
            // XOR with 0x55 always changes the byte, while 0x00 or 0xFF may equal the byte already
            // there.
            for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(cff[at] ^ 0x55)}) {
                bytes changed = cff;
                changed[at] = v;
                // The result is ignored here; the call only has to return on damaged input.
                read_cff_glyph_ids(changed.data(), changed.size(), ids);
                bytes subset = build_cff_subset(changed.data(), changed.size(), {1, 2, 3});
                if (!subset.empty()) {
                    EXPECT_TRUE(read_cff_glyph_ids(subset.data(), subset.size(), ids)) << file << " at " << at;
                }
            }
        }
    }
    // A null pointer with size zero must give an empty result.
    EXPECT_TRUE(build_cff_subset(nullptr, 0, {1}).empty());
}
